#!/usr/bin/env bash
# The built programs carry none of the test hooks: nothing of testhooks::
# (the hooks library, platform/linux/testhooks) may be linked into them.
# Usage: no_test_hooks.sh PROGRAM...
set -euo pipefail
failures=0
for program in "$@"; do
  symbols=$(nm -C "$program") || { echo "no_test_hooks: cannot read the symbols of $program"; exit 1; }
  [ -n "$symbols" ] || { echo "no_test_hooks: $program has no symbols to check"; exit 1; }
  found=$(grep -c 'testhooks::' <<<"$symbols" || true)
  if [ "$found" -ne 0 ]; then
    echo "no_test_hooks: $program holds $found testhooks:: symbols, for example:"
    grep -m 5 'testhooks::' <<<"$symbols"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "no_test_hooks: $# programs, none holds a test hook"
