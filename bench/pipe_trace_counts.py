#!/usr/bin/env python3
"""Per-frame driver work from a Mesa pipe trace (GALLIUM_TRACE=file.xml), for comparing two
programs drawing the same scene: state changes (every bind_*, set_*, create_* and delete_* call of
the context), draws, indices drawn, the bytes a vertex takes in the bound vertex buffers (the sum
of their strides, a buffer bound twice counted once), and the bytes the program handed over through buffer maps and sub-data writes
(a buffer mapped once and kept mapped shows none: its writes are plain stores). Both scenes end a
frame with a one-pixel read-back, so a frame ends at each `texture_map`; the first `skip` frames
(warm-up) are left out.

Usage: pipe_trace_counts.py TRACE.xml [skip]"""
import re
import sys
from collections import Counter


def main():
    path = sys.argv[1]
    skip = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    text = open(path, encoding="utf-8", errors="replace").read()
    frames = [Counter()]
    strides = []
    call = re.compile(r"<call no='\d+' class='pipe_context' method='(\w+)'>(.*?)</call>", re.S)
    for match in call.finditer(text):
        method, body = match.group(1), match.group(2)
        current = frames[-1]
        if method.startswith(("bind_", "set_", "create_", "delete_")):
            current["state calls"] += 1
        if method == "set_vertex_buffers":
            # Each buffer is written as: stride, is_user_buffer, offset, resource.
            words = re.search(r"<arg name='buffers'>(.*?)</arg>", body, re.S)
            values = re.sub(r"<[^>]+>", " ", words.group(1)).split() if words else []
            # One stride per buffer: a buffer bound twice (two attributes at two offsets) counts once.
            by_buffer = {}
            for i in range(0, len(values) - 3, 4):
                if values[i].isdigit():
                    by_buffer[values[i + 3]] = max(by_buffer.get(values[i + 3], 0), int(values[i]))
            strides = list(by_buffer.values())
        if method == "draw_vbo":
            current["draws"] += 1
            draws = re.search(r"<arg name='draws'>(.*?)</arg>", body, re.S)
            numbers = re.sub(r"<[^>]+>", " ", draws.group(1)).split() if draws else []
            current["indices drawn"] += int(numbers[1]) if len(numbers) > 1 else 0
            current["bytes a vertex takes (last draw)"] = sum(s for s in strides if s > 0)
        if method == "buffer_map":
            box = re.search(r"<arg name='box'>(.*?)</arg>", body, re.S)
            numbers = re.sub(r"<[^>]+>", " ", box.group(1)).split() if box else []
            if len(numbers) >= 4:
                current["bytes mapped for writing"] += int(numbers[3])
            current["buffer maps"] += 1
        if method == "buffer_subdata":
            size = re.search(r"<arg name='size'><uint>(\d+)</uint>", body)
            current["bytes written by sub-data"] += int(size.group(1)) if size else 0
        if method in ("flush", "texture_subdata", "clear"):
            current[method] += 1
        if method == "texture_map":
            frames.append(Counter())
    used = frames[skip:-1] if len(frames) > skip + 1 else frames
    if not used:
        print("no frames found")
        return
    keys = sorted({k for f in used for k in f})
    print(f"{path}: {len(used)} frames (after {skip} warm-up), mean per frame")
    for key in keys:
        print(f"  {key:42s} {sum(f[key] for f in used) / len(used):12.1f}")


if __name__ == "__main__":
    main()
