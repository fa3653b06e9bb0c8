#!/bin/sh
# Installs the build into a fresh prefix, then builds the example host
# against the installed package twice, with CMake (find_package) and with
# pkg-config, and runs it; the installed kxhost must find the installed layers.
# usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER "C_FLAGS"
set -eu
build=$1 source=$2 work=$3 cc=$4 cflags=$5
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(dirname "$(ls -d "$prefix"/lib*/libframecalc.so.3.1.1)")
for file in "$libdir/libframecalc.so.3" "$libdir/libframecalc.so" "$prefix/include/kx/framecalc.h" \
            "$prefix/include/kx/kx_common.h" "$libdir/pkgconfig/framecalc.pc" "$libdir/cmake/kx/kxConfig.cmake" \
            "$prefix/bin/kxhost"; do
  [ -e "$file" ] || { echo "not installed: $file"; exit 1; }
done
[ "$(readlink "$libdir/libframecalc.so.3")" = libframecalc.so.3.1.1 ] || { echo "soname link wrong"; exit 1; }
[ "$(readlink "$libdir/libframecalc.so")" = libframecalc.so.3 ] || { echo "development link wrong"; exit 1; }
# The detector layer, when built, with its configuration beside it, and the
# instrument simulator apart, where no library search finds it under the
# vendor's name.
if [ -e "$libdir/libsensorlink.so" ]; then
  for file in "$libdir/libsensorlink.so.3.0.10" "$libdir/kx/simulator/libARC_Instrument.so" "$libdir/sensorlink.ini" \
              "$libdir/kx/simulator/arc_simulator.ini" "$prefix/include/kx/sensorlink.h" \
              "$libdir/pkgconfig/sensorlink.pc"; do
    [ -e "$file" ] || { echo "not installed: $file"; exit 1; }
  done
  [ ! -e "$libdir/libARC_Instrument.so" ] || { echo "the simulator is installed beside the layer"; exit 1; }
  [ "$(readlink "$libdir/libsensorlink.so.3")" = libsensorlink.so.3.0.10 ] || { echo "soname link wrong"; exit 1; }
fi

echo "== find_package(kx CONFIG)"
cmake -S "$source/examples/minimal_host" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >"$work/example.log"
cmake --build "$work/example" >>"$work/example.log"
env -u LD_LIBRARY_PATH "$work/example/minimal_math_host"
if [ -x "$work/example/minimal_detector_host" ]; then env -u LD_LIBRARY_PATH "$work/example/minimal_detector_host"; fi
grep -q "^set_and_check(kx_LIBRARY_DIR" "$libdir/cmake/kx/kxConfig.cmake" || { echo "kxConfig.cmake gives no kx_LIBRARY_DIR"; exit 1; }

echo "== pkg-config"
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs framecalc)
# pkg-config escapes for the shell: read back by eval, a prefix with spaces stays one word.
eval "set -- $flags"
# shellcheck disable=SC2086
"$cc" $cflags -o "$work/minimal_pkgconfig" "$source/examples/minimal_host/minimal_math_host.c" "$@"
# The .pc's run-time path finds the installed layer: no LD_LIBRARY_PATH.
env -u LD_LIBRARY_PATH "$work/minimal_pkgconfig"

echo "== the example hosts in strict C99 and the headers in strict C++, with gcc and clang"
printf '#include <framecalc.h>\n#include <sensorlink.h>\n#include <kx_common.h>\nint main() { return KxeDescribeError(0).name == nullptr; }\n' >"$work/headers.cpp"
for pair in "$cc:c++" "clang:clang++"; do
  c=${pair%%:*} cxx=${pair##*:}
  command -v "$c" >/dev/null 2>&1 || continue
  # A sanitizer's runtime is the compiler's own: clang's would not go with gcc's in the layers.
  [ -z "$cflags" ] || [ "$c" = "$cc" ] || continue
  for example in math:framecalc detector:sensorlink; do
    [ -e "$libdir/pkgconfig/${example##*:}.pc" ] || continue
    eval "set -- $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs "${example##*:}")"
    # shellcheck disable=SC2086
    "$c" $cflags -std=c99 -pedantic -Wall -Wextra -Werror -o "$work/strict_${example%%:*}" \
      "$source/examples/minimal_host/minimal_${example%%:*}_host.c" "$@"
  done
  command -v "$cxx" >/dev/null 2>&1 || continue
  eval "set -- $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs framecalc)"
  # shellcheck disable=SC2086
  "$cxx" $cflags -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$work/headers_cpp" "$work/headers.cpp" "$@"
done

echo "== installed kxhost"
"$prefix/bin/kxhost" devices >"$work/devices.txt" 2>&1 || true
cat "$work/devices.txt"
grep -q "General and Online Math" "$work/devices.txt" || { echo "installed kxhost did not find the math layer"; exit 1; }
if [ -e "$libdir/libsensorlink.so" ]; then
  grep -q "id 0x7000001 class 7" "$work/devices.txt" || { echo "installed kxhost did not find the detectors"; exit 1; }
  "$prefix/bin/kxhost" detector --reads 1 >"$work/detector.txt" 2>&1 || { cat "$work/detector.txt"; exit 1; }
  cat "$work/detector.txt"
  grep -qF "driving the instrument simulator $libdir/kx/simulator/libARC_Instrument.so" "$work/detector.txt" ||
    { echo "installed kxhost did not say it drives the simulator"; exit 1; }
fi
echo "install test passed"
