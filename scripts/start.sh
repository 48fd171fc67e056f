#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts the player.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$SONREL_ROOT"
bash scripts/install-deps.sh
bash scripts/build.sh linux
player="build/linux/apps/sonrel_v2"
if [ ! -x "$player" ]; then
  echo "sonrel_v2 is not built yet; running the test suite instead"
  exec ctest --test-dir build/linux --output-on-failure -j "$JOBS"
fi
exec "$player"
