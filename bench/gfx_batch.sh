#!/usr/bin/env bash
# The batch scene in one run: bench_gfx_batch (10,000 rotated, scaled quads a frame into 640x360, of
# one texture and with the texture changing at every quad), then LÖVE 11.4's versions of both scenes.
LOVE_QUADS_MODES="plain alternate" exec "$(dirname "$0")/with_love_quads.sh" bench_gfx_batch "$@"
