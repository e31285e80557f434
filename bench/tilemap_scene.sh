#!/usr/bin/env bash
# The tilemap scene in one run: bench_tilemap_scene (two scrolling 16x16 tilemap layers and 1,000
# sprite instances into 640x360), then LÖVE 11.4's version of the same scene (bench/love_tilemaps).
LOVE_SCENE=love_tilemaps exec "$(dirname "$0")/with_love_quads.sh" bench_tilemap_scene "$@"
