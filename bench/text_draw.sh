#!/usr/bin/env bash
# The text scene in one run: bench_text_draw (2,000 glyphs a frame into 640x360 with a data-file font
# and a font file), then LÖVE 11.4's version of the same scene in the same face (bench/love_text)
# three times, both headless on SDL's offscreen driver; the load average first and last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/bench_text_draw" "$@"
for run in 1 2 3; do love "$root/bench/love_text"; done
uptime
