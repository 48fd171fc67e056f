#!/usr/bin/env bash
# Short fuzz runs of every target; longer runs: fuzz/run.sh 600.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
stage "fuzzing (short runs)"
bash "$SONREL_ROOT/fuzz/run.sh" "${SONREL_FUZZ_SECONDS:-30}"
