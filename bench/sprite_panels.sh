#!/usr/bin/env bash
# Nine-slice panels and vector sprites in one run: bench_sprite_panels (1,000 cached nine-slice panels
# and 1,000 vector sprites of 200 fringed triangles a frame into 640x360), then LÖVE 11.4's version
# (bench/love_panels: nine Quads a panel in a SpriteBatch; a Mesh a shape) three times for each part
# and for the whole frame, headless on SDL's offscreen driver; prints the load average first and last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release bench_sprite_panels >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/bench_sprite_panels" "$@"
for mode in panels vectors both; do
  for run in 1 2 3; do LOVE_PANELS_MODE=$mode love "$root/bench/love_panels"; done
done
uptime
