#!/usr/bin/env bash
# Sequence playback in one run: bench_sequences_playback (200 elements of 8 graphic tracks through
# SequenceManager::UpdateRoom), then LÖVE 11.4 interpolating the same keys for 1,600 sprites three
# times, headless on SDL's offscreen driver; prints the load average first and last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/bench_sequences_playback" "$@"
for run in 1 2 3; do love "$root/bench/love_sequences"; done
uptime
