#!/usr/bin/env bash
# The main job: builds the layers and the demo host, then runs the host.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${KX_JOBS:-$(nproc)}" >/dev/null
exec build/release/bin/kxhost devices "$@"
