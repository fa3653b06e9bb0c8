#!/bin/sh
# Compares the export table of a Windows DLL with the names of its interface,
# and checks that it imports only the system's DLLs.
# usage: check_exports_win.sh OBJDUMP DLL INTERFACE_LIST [BAYER_NAMES COLUMN]
#   INTERFACE_LIST   the names as on Linux, one a line; "-" checks the imports only
#   BAYER_NAMES      table of GCC name, MSVC x64 name, MSVC x86 name: each GCC
#                    name in the interface is also expected under the MSVC name
#                    of COLUMN (2 for x64, 3 for x86)
set -eu
objdump=$1 dll=$2 list=$3
name=$(basename "$dll")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$objdump" -p "$dll" > "$work/headers"
# The names follow "[Ordinal/Name Pointer] Table" up to the next blank line.
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/headers" \
  | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort > "$work/actual"

if [ "$list" = "-" ]; then
  cp "$work/actual" "$work/interface"
else
  grep -v '^#' "$list" | sed '/^$/d' > "$work/interface"
fi
cp "$work/interface" "$work/expected"
if [ $# -ge 5 ]; then
  grep -v '^#' "$4" | awk -v column="$5" 'NR == FNR { wanted[$1] = 1; next } ($1 in wanted) { print $column }' \
    "$work/interface" - >> "$work/expected"
fi
sort -o "$work/expected" "$work/expected"

status=0
if grep -E '@[0-9]+$' "$work/actual" > "$work/decorated"; then
  echo "$name exports stdcall-decorated names:"
  cat "$work/decorated"
  status=1
fi
if ! cmp -s "$work/actual" "$work/expected"; then
  echo "exports of $name differ from the interface (< exported, > expected):"
  diff "$work/actual" "$work/expected" || true
  status=1
fi

# Only system DLLs: the C and C++ runtimes and winpthread must be linked in.
sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers" | sort -u > "$work/imports"
if grep -viE '^(kernel32|msvcrt|user32|advapi32)\.dll$' "$work/imports" > "$work/foreign"; then
  echo "$name needs DLLs that Windows does not provide:"
  cat "$work/foreign"
  status=1
fi

if [ "$status" -eq 0 ]; then
  [ "$list" = "-" ] || echo "exports of $name match the interface ($(wc -l < "$work/actual") names)"
  echo "$name imports only system DLLs: $(tr '\n' ' ' < "$work/imports")"
fi
exit "$status"
