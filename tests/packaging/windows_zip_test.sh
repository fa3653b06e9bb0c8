#!/bin/sh
# Makes the Windows zip, unpacks it and builds small hosts against the
# unpacked headers and import libraries only, then runs them under wine with
# the unpacked folders as the only place to find DLLs: the example hosts
# (math layer through the MinGW import library, detector layer through the
# MSVC one), and windows_smoke_host.c (every MSVC name of framecalc.lib, a
# detector opened through the simulator found on PATH); and the tree a plain
# `cmake --install` makes, with the simulator away from the layer DLLs.
# usage: windows_zip_test.sh BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER OBJCOPY WINE_LOADER WINEARCH
set -eu
build=$1 source=$2 work=$3 cc=$4 objcopy=$5 loader=$6 arch=$7
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/make_packages.sh" "$build" "$work" ZIP
mkdir "$work/unpacked" "$work/programs"
(cd "$work/unpacked" && cmake -E tar xf "$work"/packages/kx-*-win*.zip)
zip=$(ls -d "$work"/unpacked/kx-*)
for file in README.txt framecalc.dll sensorlink.dll sensorlink.ini simulator/ARC_Instrument.dll \
            simulator/arc_simulator.ini include/kx_common.h include/framecalc.h include/sensorlink.h \
            lib/mingw/framecalc.dll.a lib/mingw/sensorlink.dll.a lib/msvc/framecalc.lib lib/msvc/sensorlink.lib \
            lib/msvc/framecalc.def lib/msvc/sensorlink.def; do
  [ -f "$zip/$file" ] || { echo "not in the zip: $file"; exit 1; }
done
[ ! -e "$zip/ARC_Instrument.dll" ] || { echo "the simulator is beside the layer, not in its folder"; exit 1; }

cd "$work/programs"
build_host() {  # build_host OUTPUT SOURCE IMPORT_LIBRARY [CFLAGS...]
  out=$1 src=$2 lib=$3
  shift 3
  "$cc" -Wall -Wextra -Werror -static-libgcc "$@" -I"$zip/include" -o "$out" "$src" "$zip/$lib"
}
build_host math_mingw.exe "$source/examples/minimal_host/minimal_math_host.c" lib/mingw/framecalc.dll.a
build_host detector_msvc.exe "$source/examples/minimal_host/minimal_detector_host.c" lib/msvc/sensorlink.lib
build_host smoke_detector_mingw.exe "$here/windows_smoke_host.c" lib/mingw/sensorlink.dll.a -DKX_SMOKE_DETECTOR

# The MSVC names from the zip's own framecalc.def: msvc_NAME -> ?NAME@@...
# (C symbols carry a leading underscore on 32-bit Windows).
case $("$cc" -dumpmachine) in i686*) prefix=_ ;; *) prefix= ;; esac
sed -n 's/^ *\(?\([A-Za-z0-9_]*\)@@.*\)$/'"$prefix"'msvc_\2 \1/p' "$zip/lib/msvc/framecalc.def" >msvc_names.txt
[ "$(wc -l <msvc_names.txt)" -eq 8 ] || { echo "framecalc.def lacks the MSVC Bayer names"; cat msvc_names.txt; exit 1; }
"$cc" -Wall -Wextra -Werror -DKX_SMOKE_MATH -I"$zip/include" -c -o smoke_math.o "$here/windows_smoke_host.c"
"$objcopy" --redefine-syms=msvc_names.txt smoke_math.o
"$cc" -static-libgcc -o smoke_math_msvc.exe smoke_math.o "$zip/lib/msvc/framecalc.lib"

# shellcheck disable=SC1003 # a lone backslash, quoted
to_windows() { printf 'Z:%s' "$1" | tr / '\\'; }
winepath="$(to_windows "$zip");$(to_windows "$zip/simulator")"
run() {  # run PROGRAM EXPECTED_OUTPUT
  if ! sh "$source/cmake/run-under-wine.sh" "$loader" "$arch" "$build/wine-prefix" "$winepath" "./$1" >"$1.txt" 2>&1 ||
     ! grep -q "$2" "$1.txt"; then
    echo "$1 failed:"; cat "$1.txt"; exit 1
  fi
  cat "$1.txt"
}
run math_mingw.exe "General and Online Math"
run detector_msvc.exe '"Simulated readout SIM-1001"'
run smoke_math_msvc.exe "C and MSVC names resolve"
run smoke_detector_mingw.exe "opened through the simulator"
# A plain `cmake --install`, as a developer building on Windows gets it: the
# simulator below bin\ (in kx\simulator), where only kxhost looks, not beside
# the DLLs where a host would load it under the vendor's name.
cmake --install "$build" --prefix "$work/installed" >"$work/install.log"
installed="$work/installed/bin"
[ -f "$installed/sensorlink.dll" ] && [ -f "$installed/kx/simulator/ARC_Instrument.dll" ] &&
  [ -f "$installed/kx/simulator/arc_simulator.ini" ] ||
  { find "$work/installed"; echo "the install tree lacks the layer or the simulator in bin/kx/simulator"; exit 1; }
[ ! -e "$installed/ARC_Instrument.dll" ] || { echo "cmake --install put the simulator beside the layer DLLs"; exit 1; }
# The installed kxhost hands it to the layer, with nothing but its own folder to find DLLs in.
if ! (cd "$work" && sh "$source/cmake/run-under-wine.sh" "$loader" "$arch" "$build/wine-prefix" "" \
        "$installed/kxhost.exe" detector --reads 1 >installed-detector.txt 2>&1) ||
   ! grep -q "driving the instrument simulator .*kx.simulator.ARC_Instrument.dll" "$work/installed-detector.txt"; then
  cat "$work/installed-detector.txt"; echo "the installed kxhost.exe does not drive the installed simulator"; exit 1
fi
echo "windows zip test passed"
