#!/usr/bin/env bash
# The package step of scripts/demo.sh, scripts/test.sh and .ci/run against
# stubbed dpkg-query, dpkg, apt-get and id: what it installs, what it asks a
# user without root to run, and that it does nothing when all is there.
set -uo pipefail
lib=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)/packages.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kx_packages_test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
stubs=$scratch/bin
mkdir -p "$stubs"

# The stubs read the machine's state from files in the scratch directory and
# log every call that would change it.
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
shift 2 # -W -f=...
for name in "$@"; do
  grep -qxF -- "$name" "$KX_STUB_DIR/installed" && echo "$name ii " && continue
  # A name dpkg never heard of: reported on stderr, not listed.
  echo "dpkg-query: no packages found matching $name" >&2
done
STUB
cat >"$stubs/dpkg" <<'STUB'
#!/usr/bin/env bash
[ "$1" = --print-foreign-architectures ] && { cat "$KX_STUB_DIR/foreign"; exit 0; }
echo "dpkg $*" >>"$KX_STUB_DIR/calls"
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >>"$KX_STUB_DIR/calls"
STUB
cat >"$stubs/id" <<'STUB'
#!/usr/bin/env bash
cat "$KX_STUB_DIR/uid"
STUB
chmod +x "$stubs"/*
export KX_STUB_DIR=$scratch

cat >"$scratch/demo.txt" <<'EOF2'
# comment line
g++
cmake   # trailing comment

ninja-build
EOF2
cat >"$scratch/test.txt" <<'EOF2'
cmake
wine32
valgrind
EOF2

failures=0
# check NAME UID INSTALLED FOREIGN-ARCHES LISTS EXPECTED-STATUS EXPECTED-CALLS EXPECTED-OUTPUT-PATTERN
check() {
  local name=$1 uid=$2 installed=$3 foreign=$4 lists=$5 want_status=$6 want_calls=$7 want_output=$8
  echo "$uid" >"$scratch/uid"
  tr ' ' '\n' <<<"$installed" >"$scratch/installed"
  echo "$foreign" >"$scratch/foreign"
  : >"$scratch/calls"
  local -a files=()
  local list
  for list in $lists; do files+=("$scratch/$list.txt"); done
  local output status
  output=$(PATH="$stubs:$PATH" bash -c 'source "$1"; shift; kx_ensure_packages "$@"' _ "$lib" "${files[@]}" 2>&1)
  status=$?
  local calls
  calls=$(cat "$scratch/calls")
  if [ "$status" != "$want_status" ] || [ "$calls" != "$want_calls" ] || ! grep -qE -- "$want_output" <<<"${output:-<none>}"; then
    echo "FAIL $name: status $status (want $want_status)"
    echo "  calls: ${calls:-<none>}"
    echo "  want:  ${want_calls:-<none>}"
    echo "  output: ${output:-<none>} (want /$want_output/)"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

all="g++ cmake ninja-build wine32 valgrind"
nl=$'\n'
inst="-y --no-install-recommends"
fe="(DEBIAN_FRONTEND=noninteractive)"

check "all present as root: nothing run, nothing said" 0 "$all" "i386" "demo test" 0 "" "^<none>$"
check "all present as a user: nothing asked" 1000 "$all" "" "demo test" 0 "" "^<none>$"
check "demo list only: test packages not asked for" 0 "g++ cmake ninja-build" "" "demo" 0 "" "^<none>$"
check "missing as root: update, then only the missing ones" 0 "cmake wine32" "i386" "demo test" 0 \
  "apt-get update $fe${nl}apt-get install $inst g++ ninja-build valgrind $fe" "installing"
check "wine32 missing without i386: architecture added before the update" 0 "g++ cmake ninja-build" "" "demo test" 0 \
  "dpkg --add-architecture i386${nl}apt-get update $fe${nl}apt-get install $inst wine32 valgrind $fe" "wine32"
check "wine32 present: no architecture added" 0 "g++ cmake wine32" "" "demo test" 0 \
  "apt-get update $fe${nl}apt-get install $inst ninja-build valgrind $fe" "installing"
check "missing as a user: the exact sudo line, status 2, nothing run" 1000 "g++ cmake" "i386" "demo test" 2 "" \
  "^  sudo apt-get install $inst ninja-build wine32 valgrind$"
check "missing as a user without i386: the architecture line first" 1000 "g++ cmake ninja-build valgrind" "" "demo test" 2 "" \
  "^  sudo dpkg --add-architecture i386 && sudo apt-get update$"
check "a list that is not there: an error, nothing run" 0 "$all" "" "demo absent" 1 "" "absent.txt not found"

# The README's commands to copy name exactly the packages of each list: the
# `sudo apt-get install` command (with its continuation lines) that follows
# the comment naming the list.
root=$(cd "$(dirname "$0")/../.." && pwd)
readme_list() {
  awk -v list="$1" '
    index($0, "# ") == 1 && index($0, list) { found = 1; next }
    found && /apt-get install/ { taking = 1 }
    taking { line = $0; sub(/\\$/, "", line); print line; if ($0 !~ /\\$/) exit }' "$root/README.md" |
    sed 's/.*--no-install-recommends//' | tr -s ' ' '\n' | sed '/^$/d' | sort
}
for list in demo test; do
  listed=$(source "$lib" && kx_read_package_lists "$root/scripts/packages/$list.txt" | sort)
  shown=$(readme_list "scripts/packages/$list.txt")
  if [ -z "$shown" ] || [ "$listed" != "$shown" ]; then
    echo "FAIL README command for scripts/packages/$list.txt differs from the list:"
    diff <(echo "$listed") <(echo "$shown") | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok   README names scripts/packages/$list.txt exactly"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
