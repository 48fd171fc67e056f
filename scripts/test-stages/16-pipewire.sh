#!/usr/bin/env bash
# Both players' default output (SONREL_AUDIO=system) through PipeWire as
# Debian 12's desktops run it: pipewire, its session manager wireplumber and
# its PulseAudio service pipewire-pulse. Each case starts its own server on
# a private session bus and runtime folder, with a null sink whose monitor
# it records (tests/support/pipewire_server), and stops it. Its own stage,
# as it installs the server; the main test run skips these cases where
# PipeWire is missing, here its absence fails them.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$SONREL_ROOT"
stage "both players through PipeWire (private server, null sink)"
ensure_packages pipewire pipewire-pulse wireplumber pulseaudio-utils dbus
# Built by the Linux stage; alone, the stage builds it.
[ -x build/linux/tests/system/pipewire/pipewire_v2_test ] && [ -x build/linux/tests/system/pipewire/pipewire_dm_test ] ||
  bash scripts/build.sh linux
# They record what plays in real time: the builds ahead wait.
ahead_hold
SONREL_REQUIRE_PIPEWIRE=1 ctest --test-dir build/linux --output-on-failure --no-tests=error \
  -j "$JOBS" -R '/PipeWirePlayback\.'
ahead_release
