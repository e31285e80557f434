#!/usr/bin/env bash
# The sprite scene in one run: bench_sprite_draw (10,000 rotated, scaled draw_sprite_ext a frame into
# 640x360, and page decoding), then LÖVE 11.4's version of the same scene (bench/love_quads).
exec "$(dirname "$0")/with_love_quads.sh" bench_sprite_draw "$@"
