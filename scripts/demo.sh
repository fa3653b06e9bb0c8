#!/usr/bin/env bash
# The main job: builds the layers and the demo host, then runs `kxhost demo`,
# which writes a synthetic camera series and its corrected and demosaiced
# results to demo-out/ and prints a summary with timings. Arguments are
# passed on to `kxhost demo` (see `build/release/bin/kxhost demo --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target kxhost -j "${KX_JOBS:-$(nproc)}" >/dev/null
exec build/release/bin/kxhost demo "$@"
