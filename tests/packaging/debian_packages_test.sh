#!/bin/sh
# Makes the Debian packages, checks what Debian asks of each (copyright,
# changelog, the ldconfig trigger) and that the instrument simulator is
# nowhere a host finds the vendor's library of its name, installs them with
# `apt-get install ./*.deb` over a vendor library already there (kept, and
# not driven by the demo) and uses them as a user would: kxhost --version,
# demo and detector (on the simulator, said so), kxlayers from
# Debian's python3 with a pipeline call, the example host built with CMake
# and with pkg-config, the headers in a strict C++ file, kxlayers installed with pip
# into a venv, and an edited sensorlink.ini kept over a reinstall; kxlayers
# driving the packaged simulator with no LD_LIBRARY_PATH; then an upgrade
# from the previous version (these packages renumbered below) keeping the
# user's edit, a remove keeping it, and a purge leaving nothing of ours
# behind but a file of the user's own in /etc/kx.
#
# As root the packages go into a throwaway root: a private mount namespace
# with writable overlays on /usr, /etc and /var, dropped when the test ends,
# so the machine is left as it was even when a step fails. Where overlays
# cannot be mounted (a container without the right), the packages are
# installed on the machine itself and purged afterwards, unless
# KX_PACKAGE_TEST_SYSTEM=0 forbids it or kx-layers is installed already.
# Not root: skipped (77).
# usage: debian_packages_test.sh BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER
set -eu
build=$1 source=$2 work=$3 cc=$4
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "skipped: installing packages needs root"
  exit 77
fi
packages="kx-layers kx-sdk kxhost python3-kxlayers"
version=$(sed -n 's/^project(kx VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")

if [ "${KX_PACKAGE_TEST_INSIDE:-}" = 1 ]; then
  :  # re-entered inside the throwaway root, with the packages made
elif ! sh "$here/make_packages.sh" "$build" "$work" DEB; then
  exit 1
elif mkdir -p "$work/probe/lower" "$work/probe/upper" "$work/probe/work" &&
     unshare --mount --propagation private mount -t overlay overlay \
       -o "lowerdir=$work/probe/lower,upperdir=$work/probe/upper,workdir=$work/probe/work" "$work/probe/lower" \
       2>/dev/null; then
  # shellcheck disable=SC2016 # expanded by the inner shell
  exec env KX_PACKAGE_TEST_INSIDE=1 unshare --mount --propagation private sh -c '
    set -eu
    for dir in usr etc var; do
      mkdir -p "$0/overlay/$dir/upper" "$0/overlay/$dir/work"
      mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$0/overlay/$dir/upper,workdir=$0/overlay/$dir/work" "/$dir"
    done
    exec sh "$@"' "$work" "$0" "$@"
elif [ "${KX_PACKAGE_TEST_SYSTEM:-1}" = 1 ]; then
  if dpkg-query -W kx-layers >/dev/null 2>&1; then
    echo "skipped: kx-layers is installed on this machine already; not replacing it"
    exit 77
  fi
  # On the machine itself the stand-in vendor library goes too, whatever failed.
  trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y $packages >/dev/null 2>&1 || true
        [ -z "${vendor_placed:-}" ] || rm -f /usr/lib/libARC_Instrument.so' EXIT
else
  echo "skipped: no private mount namespace for a throwaway root, and KX_PACKAGE_TEST_SYSTEM=0"
  exit 77
fi

cd "$work"
# Dependencies as dpkg-shlibdeps computed them, and the packages' own.
for deb in packages/kx-layers_*.deb packages/kxhost_*.deb; do
  dpkg-deb -f "$deb" Depends | grep -q "libc6 (>= " || { echo "$deb: no computed library dependencies"; exit 1; }
done
dpkg-deb -f packages/kxhost_*.deb Depends | grep -q "libtiff" || { echo "kxhost does not depend on libtiff"; exit 1; }
for deb in packages/kx-sdk_*.deb packages/kxhost_*.deb packages/python3-kxlayers_*.deb; do
  dpkg-deb -f "$deb" Depends | grep -qF "kx-layers (= $version)" || { echo "$deb: no kx-layers (= $version)"; exit 1; }
done
# What Debian asks of every package, and the ldconfig trigger for the layers' sonames.
for deb in packages/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  for doc in copyright changelog.gz; do
    dpkg-deb -c "$deb" | grep -q " \./usr/share/doc/$name/$doc$" || { echo "$deb: no /usr/share/doc/$name/$doc"; exit 1; }
  done
done
dpkg-deb --ctrl-tarfile packages/kx-layers_*.deb | tar -xO ./triggers | grep -qx "activate-noawait ldconfig" ||
  { echo "kx-layers: no ldconfig trigger"; exit 1; }
# The simulator carries the vendor's file name: nowhere a library search looks.
if dpkg-deb -c packages/kxhost_*.deb | grep -E ' \./usr/lib/(.*-linux-gnu/)?libARC_Instrument\.so'; then
  echo "kxhost ships the instrument simulator where hosts find the vendor's library"
  exit 1
fi
dpkg-deb -c packages/kxhost_*.deb | grep -q ' \./usr/lib/kx/simulator/libARC_Instrument\.so$' ||
  { echo "kxhost: no simulator in /usr/lib/kx/simulator"; exit 1; }
install() {
  # Dependencies are on the machine already (scripts/packages/test.txt): apt downloads nothing.
  # An apt already running elsewhere on the machine is waited for.
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=240 "$@" \
    >>apt.log 2>&1 ||
    { cat apt.log; exit 1; }
}
# The vendor's instrument library, installed by hand before our packages
# (here the build's recording double stands in for it): installing must
# leave it as it is, and kxhost demo, which switches high voltage on, must
# not drive it.
vendor=/usr/lib/libARC_Instrument.so
if [ -e "$vendor" ]; then
  echo "skipped: $vendor is on this machine already; not replacing it"
  exit 77
fi
vendor_placed=1
cp "$build/tests/sensorlink/doubles/libsl_recording_double.so" "$vendor"
# kxhost first with the layers alone: a user of the host needs no SDK.
install ./packages/kx-layers_*.deb ./packages/kxhost_*.deb
cmp -s "$build/tests/sensorlink/doubles/libsl_recording_double.so" "$vendor" ||
  { echo "installing the packages replaced $vendor"; exit 1; }
status=0
/usr/bin/kxhost demo --out vendor-demo --width 64 --height 48 --frames 3 --reads 2 >vendor-demo.txt 2>&1 || status=$?
[ "$status" = 4 ] && grep -qF "the demo drives only the simulator" vendor-demo.txt ||
  { cat vendor-demo.txt; echo "kxhost demo drove $vendor (status $status)"; exit 1; }
rm "$vendor"
vendor_placed=
# Nothing from the build tree may help from here on.
unset LD_LIBRARY_PATH KXLAYERS_LIBRARY_DIR PYTHONPATH

echo "== kxhost --version"
/usr/bin/kxhost --version | tee version.txt
grep -q "^kxhost *$version$" version.txt || { echo "kxhost does not report the project's version $version"; exit 1; }
grep -q "^framecalc .*/usr/lib/libframecalc.so" version.txt || { echo "kxhost did not load the installed math layer"; exit 1; }
grep -q "^sensorlink .*/usr/lib/libsensorlink.so" version.txt || { echo "kxhost did not load the installed detector layer"; exit 1; }

echo "== kxhost demo"
/usr/bin/kxhost demo --out demo-out --width 64 --height 48 --frames 3 --reads 2 >demo.txt 2>&1 || { cat demo.txt; exit 1; }
set -- demo-out/*
[ -e "$1" ] || { echo "the demo wrote nothing"; exit 1; }
grep -qF "simulator /usr/lib/kx/simulator/libARC_Instrument.so" demo.txt ||
  { cat demo.txt; echo "the demo did not drive the packaged simulator"; exit 1; }

echo "== kxhost detector, with no instrument library: the simulator, said so"
/usr/bin/kxhost detector --reads 1 >detector.txt 2>&1 || { cat detector.txt; exit 1; }
grep -qF "driving the instrument simulator /usr/lib/kx/simulator/libARC_Instrument.so" detector.txt ||
  { cat detector.txt; echo "kxhost detector did not say it drives the simulator"; exit 1; }

install ./packages/*.deb
for package in $packages; do
  dpkg-query -W "$package" | grep -q "	$version$" ||
    { echo "$package not installed at the project's version"; dpkg-query -W "$package"; exit 1; }
done

echo "== an edited sensorlink.ini survives a reinstall"
# A user's detector names, edited where the package keeps the file.
ini=/etc/kx/sensorlink.ini
[ -e "$ini" ] || ini=/usr/lib/sensorlink.ini
sed -i 's/^Name=Simulated readout SIM-1002$/Name=Beamline camera, edited/' "$ini"
/usr/bin/kxhost devices >devices.txt 2>&1 || { cat devices.txt; exit 1; }
grep -q "Beamline camera, edited" devices.txt || { cat devices.txt; echo "the layer does not read $ini"; exit 1; }
DEBIAN_FRONTEND=noninteractive dpkg --force-confdef --force-confold -i ./packages/kx-layers_*.deb ./packages/kxhost_*.deb \
  >>apt.log 2>&1 || { cat apt.log; exit 1; }
/usr/bin/kxhost devices | grep -q "Beamline camera, edited" || { echo "reinstalling kx-layers replaced the user's $ini"; exit 1; }
# Where Debian keeps what a user edits, read by the layer through the link beside it.
[ "$(readlink /usr/lib/sensorlink.ini)" = /etc/kx/sensorlink.ini ] || { echo "/usr/lib/sensorlink.ini is no link to /etc/kx"; exit 1; }
[ "$(readlink /usr/lib/kx/simulator/arc_simulator.ini)" = /etc/kx/arc_simulator.ini ] ||
  { echo "/usr/lib/kx/simulator/arc_simulator.ini is no link to /etc/kx"; exit 1; }

echo "== python3 -c 'import kxlayers'"
pipeline_check='
import sys, numpy as np, kxlayers
prefix = sys.argv[1]
assert kxlayers.__file__.startswith(prefix), kxlayers.__file__
assert kxlayers.__version__ == sys.argv[2], kxlayers.__version__
found = kxlayers._library.find_library("framecalc")
assert found == sys.argv[3], f"framecalc found as {found}, not {sys.argv[3]}"
with kxlayers.OnlinePipeline(dtype=np.float32, dark=np.ones((2, 2), np.uint16)) as pipe:
    assert pipe.process(np.full((2, 2), 5, np.uint16)).tolist() == [[4.0, 4.0], [4.0, 4.0]]
assert kxlayers.detector_devices()[0].name == "Simulated readout SIM-1001"
print(kxlayers.__file__, kxlayers.__version__, "pipeline and detectors work")
'
# By the path recorded in the package.
(cd / && /usr/bin/python3 -c "$pipeline_check" /usr/lib/python3/dist-packages/kxlayers "$version" /usr/lib/libframecalc.so.3)

echo "== kxlayers drives the packaged simulator, found from the layer's own place"
# No vendor library and no LD_LIBRARY_PATH: the layer would find no
# instrument library, so kxlayers hands it kxhost's, as kxhost does.
(cd / && /usr/bin/python3 -c "
import kxlayers
with kxlayers.Detector(1) as detector:
    assert detector.serial_number() == 'SIM-1001', detector.serial_number()
assert kxlayers._simulator.supply('/usr/lib/libsensorlink.so.3') == '/usr/lib/kx/simulator/libARC_Instrument.so'
print('detector 1 on the packaged simulator')
") || { echo "the packaged kxlayers does not find the packaged simulator"; exit 1; }

echo "== the example host with CMake"
cp -r /usr/share/doc/kx/examples/minimal_host example-src
if ! cmake -S example-src -B example-cmake -G Ninja -DCMAKE_C_COMPILER="$cc" >example.log 2>&1 ||
   ! cmake --build example-cmake >>example.log 2>&1; then
  cat example.log
  exit 1
fi
./example-cmake/minimal_math_host
./example-cmake/minimal_detector_host

echo "== the example host with pkg-config"
# shellcheck disable=SC2046
"$cc" -o minimal_math_pkgconfig example-src/minimal_math_host.c $(pkg-config --cflags --libs framecalc)
./minimal_math_pkgconfig
# shellcheck disable=SC2046
"$cc" -o minimal_detector_pkgconfig example-src/minimal_detector_host.c $(pkg-config --cflags --libs sensorlink)
./minimal_detector_pkgconfig

echo "== the example hosts in strict C99, with each C compiler there is"
for c in "$cc" clang; do
  command -v "$c" >/dev/null 2>&1 || continue
  for pair in math:framecalc detector:sensorlink; do
    # shellcheck disable=SC2046
    "$c" -std=c99 -pedantic -Wall -Wextra -Werror -o "strict_${pair%%:*}" "example-src/minimal_${pair%%:*}_host.c" \
      $(pkg-config --cflags --libs "${pair##*:}")
    "./strict_${pair%%:*}" >/dev/null
  done
done

echo "== the installed headers in C++, strictly, with pkg-config and find_package"
# A C++ host includes all three headers in one file; the compiler that built the tree, the system's, and clang++.
printf '#include <framecalc.h>\n#include <sensorlink.h>\n#include <kx_common.h>\nint main() { return KxeDescribeError(0).name == nullptr; }\n' >headers.cpp
printf 'cmake_minimum_required(VERSION 3.16)\nproject(cxx_host CXX)\nfind_package(kx CONFIG REQUIRED)\nadd_executable(headers_cpp headers.cpp)\ntarget_link_libraries(headers_cpp PRIVATE kx::framecalc)\n' >CMakeLists.txt
for cxx in "${KX_PACKAGE_TEST_CXX:-c++}" clang++; do
  command -v "$cxx" >/dev/null 2>&1 || continue
  for std in c++11 c++17 c++20; do
    # shellcheck disable=SC2046
    "$cxx" -std=$std -Wall -Wextra -Wpedantic -Werror -o headers_cpp headers.cpp $(pkg-config --cflags --libs framecalc)
    ./headers_cpp
  done
  rm -rf "cxx-cmake"
  if ! cmake -S . -B cxx-cmake -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" \
         >cxx.log 2>&1 || ! cmake --build cxx-cmake >>cxx.log 2>&1; then
    cat cxx.log
    exit 1
  fi
  ./cxx-cmake/headers_cpp
done

echo "== pip install ./python into a venv"
# A copy of the tree's Python part: the build writes build/ and egg-info beside pyproject.toml.
mkdir tree
cp "$source/CMakeLists.txt" tree/
cp -r "$source/python" tree/python
rm -rf tree/python/build tree/python/*.egg-info
/usr/bin/python3 -m venv --system-site-packages venv
./venv/bin/pip install --no-build-isolation --no-index --no-deps -q ./tree/python >pip.log 2>&1 || { cat pip.log; exit 1; }
# The venv's kxlayers, finding the packaged layers by the system's library search.
(cd / && "$work/venv/bin/python" -c "$pipeline_check" "$work/venv/lib" "$version" libframecalc.so.3)
echo "== upgrade over the previous version, remove, purge"
# Our names anywhere in /usr and /etc, as the machine had them before: what a purge must come back to.
ours() {
  find /usr /etc -xdev \( -name '*kx*' -o -name '*framecalc*' -o -name '*sensorlink*' -o -name '*ARC_Instrument*' \) \
    ! -path "$work/*" 2>/dev/null | sort
}
# shellcheck disable=SC2086 # the package names, a word each
DEBIAN_FRONTEND=noninteractive apt-get purge -y $packages >>apt.log 2>&1 || { cat apt.log; exit 1; }
ours >before.txt
# The previous version: these packages renumbered just below this one, as each depends on kx-layers (= version).
previous="$version~previous"
mkdir previous
for deb in packages/*.deb; do
  rm -rf unpacked
  dpkg-deb -R "$deb" unpacked
  sed -i "s/^Version: $version\$/Version: $previous/; s/(= $version)/(= $previous)/g" unpacked/DEBIAN/control
  dpkg-deb -b unpacked "previous/$(basename "$deb")" >/dev/null
done
install ./previous/*.deb
# A user's edit to a conffile, a file of the user's own beside it, and the Python package imported as root.
sed -i 's/^Name=Simulated readout SIM-1002$/Name=Beamline camera, edited/' /etc/kx/sensorlink.ini
echo "my notes" >/etc/kx/notes.txt
(cd / && /usr/bin/python3 -c "import kxlayers")
install ./packages/*.deb
for package in $packages; do
  dpkg-query -W "$package" | grep -q "	$version$" || { echo "$package not upgraded to $version"; exit 1; }
done
/usr/bin/kxhost devices | grep -q "Beamline camera, edited" || { echo "the upgrade replaced the user's sensorlink.ini"; exit 1; }
(cd / && /usr/bin/python3 -c "import kxlayers; assert kxlayers.__version__ == '$version', kxlayers.__version__")
# shellcheck disable=SC2086 # the package names, a word each
DEBIAN_FRONTEND=noninteractive apt-get remove -y $packages >>apt.log 2>&1 || { cat apt.log; exit 1; }
[ ! -e /usr/bin/kxhost ] && [ ! -e /usr/lib/libframecalc.so.3 ] && [ ! -e /usr/lib/python3/dist-packages/kxlayers ] ||
  { echo "removing the packages left their files"; ours; exit 1; }
grep -q "Beamline camera, edited" /etc/kx/sensorlink.ini || { echo "removing (not purging) lost the user's sensorlink.ini"; exit 1; }
# dpkg, not apt: the packages without conffiles are gone already, and apt knows no local package it cannot see.
# shellcheck disable=SC2086 # the package names, a word each
DEBIAN_FRONTEND=noninteractive dpkg --purge $packages >>apt.log 2>&1 || { cat apt.log; exit 1; }
[ "$(cat /etc/kx/notes.txt)" = "my notes" ] || { echo "purging deleted the user's own /etc/kx/notes.txt"; exit 1; }
rm /etc/kx/notes.txt
rmdir /etc/kx 2>/dev/null || true
ours >after.txt
diff -u before.txt after.txt || { echo "the purge left the lines marked + behind"; exit 1; }
echo "debian packages test passed"
