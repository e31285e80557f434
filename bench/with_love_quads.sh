#!/usr/bin/env bash
# Runs one benchmark program and then LÖVE 11.4's quad scene (bench/love_quads) three times, in one
# run on one machine, both headless on SDL's offscreen driver; prints the load average first and
# last. Usage: bench/with_love_quads.sh <program in build/release/bin> [benchmark arguments].
# LOVE_QUADS_MODES lists the LÖVE scenes: "plain" (one texture, the default) and "alternate" (the
# texture changing at every quad). LOVE_SCENE names another scene folder of bench/ to run instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$1"
shift
"$root/scripts/install-deps"
"$root/scripts/build" release >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/$program" "$@"
for mode in ${LOVE_QUADS_MODES:-plain}; do
  for run in 1 2 3; do
    LOVE_QUADS_ALTERNATE=$([ "$mode" = alternate ] && echo 1 || echo 0) love "$root/bench/${LOVE_SCENE:-love_quads}"
  done
done
uptime
