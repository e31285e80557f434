#!/usr/bin/env bash
# The vertex buffer scenes in one run: bench_gfx_vertex_buffers (10,000 textured triangles a frame
# from one vertex buffer, written with the strict and the release writers and frozen, and a
# full-screen filter pass, 640x360), then LÖVE 11.4's versions (bench/love_vertex_buffers).
LOVE_SCENE=love_vertex_buffers LOVE_QUADS_MODES=plain exec "$(dirname "$0")/with_love_quads.sh" \
  bench_gfx_vertex_buffers "$@"
