#!/bin/sh
# The .tar.gz holds exactly the tree `cmake --install` makes, and that tree
# works where it is unpacked: kxhost finds the layers beside it and kxlayers
# finds them by the path recorded at install time.
# usage: tarball_test.sh BUILD_DIR WORK_DIR PYTHON
set -eu
build=$1 work=$2 python=$3
here=$(dirname "$0")
sh "$here/make_packages.sh" "$build" "$work" TGZ
cmake --install "$build" --prefix "$work/installed" >"$work/install.log"
# Unpacked where a user's folder names go: spaces and characters beyond ASCII.
unpacked="$work/un packed/Messdaten ü µm"
mkdir -p "$unpacked"
tar -xzf "$work"/packages/kx-*.tar.gz -C "$unpacked"
tree=$(ls -d "$unpacked"/kx-*)
(cd "$work/installed" && find . ! -type d | sort) >"$work/installed.txt"
(cd "$tree" && find . ! -type d | sort) >"$work/tarball.txt"
diff -u "$work/installed.txt" "$work/tarball.txt" || { echo "the archive is not the install tree"; exit 1; }
grep -q "^./lib/libframecalc.so.3$" "$work/tarball.txt" || { echo "no layer in the archive"; exit 1; }

cd "$work"
env -u LD_LIBRARY_PATH "$tree/bin/kxhost" devices >devices.txt 2>&1 || { cat devices.txt; exit 1; }
grep -q "General and Online Math" devices.txt || { echo "unpacked kxhost does not find the unpacked layers"; exit 1; }
# The detector layer's INI and the instrument library, from the layer's own place.
grep -qF "sensorlink configuration: $tree/lib/sensorlink.ini" devices.txt && grep -q "Simulated readout" devices.txt ||
  { cat devices.txt; echo "the unpacked detector layer does not find its files"; exit 1; }
# The simulator kept apart from the layer, handed to it by the unpacked kxhost.
[ ! -e "$tree/lib/libARC_Instrument.so" ] || { echo "the archive has the simulator beside the layer"; exit 1; }
env -u LD_LIBRARY_PATH "$tree/bin/kxhost" detector --reads 1 >detector.txt 2>&1 || { cat detector.txt; exit 1; }
grep -qF "driving the instrument simulator $tree/lib/kx/simulator/libARC_Instrument.so" detector.txt ||
  { cat detector.txt; echo "the unpacked kxhost does not drive the unpacked simulator"; exit 1; }
[ -n "$python" ] || { echo "tarball test passed (no python3 with numpy: kxlayers not tried)"; exit 0; }
pydir=$(cd "$tree" && dirname "$(find . -path '*/kxlayers/__init__.py')")
env -u KXLAYERS_LIBRARY_DIR PYTHONPATH="$tree/${pydir%/kxlayers}" "$python" -c "
import sys, kxlayers, kxlayers._library as library
tree = sys.argv[1]
assert library.find_library('framecalc').startswith(tree), library.find_library('framecalc')
assert kxlayers.math_devices(), 'no math device'
# The unpacked simulator, handed to the layer as the unpacked kxhost does.
with kxlayers.Detector(1) as detector:
    assert detector.serial_number() == 'SIM-1001', detector.serial_number()
" "$tree" || { echo "the unpacked kxlayers does not drive the unpacked simulator"; exit 1; }
echo "tarball test passed"
