#!/usr/bin/python3
"""Step-locked play of the game on an Xvfb display.

  play.py start NAME DISPLAY DATAFILE [game args]  Xvfb on :DISPLAY, the game on it, stopped after
                                                   its first step; state in /tmp/NAME/
  play.py step NAME N [KEY ...]  hold exactly KEYs (xdotool names), run N steps, stop, screenshot
  play.py shot NAME              screenshot now
  play.py stop NAME              end the game and Xvfb
  play.py keys NAME [FROM [TO]]  the keys the game saw at each step (from the input record)

How the steps are counted: the game runs with `-record /tmp/NAME/input.rec`, which appends one
5,146-byte record of the input state at the start of every step and flushes it, so the file's size
is an exact step counter. `step` resumes the game (SIGCONT), watches the file grow and stops the
game (SIGSTOP) as soon as the record of the wanted step appears. The keys are pressed and released
(XTEST) while the game is stopped, so they apply from the first step after the resume.

The game's monotonic clocks come from a preloaded library (see clock_library): by default every
paced frame measures 1/60 s, so time spent stopped or on a slow machine costs the game nothing.
"""
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RECORD = 5146
HELD_AT = 4 + 1025 * 4 + 4 + 4  # offset of the 256 held-key flags in a record
SCREEN = "1920x1080x24"

# xdotool key names -> the game's virtual-key codes, to check what the game saw.
VK = {"Left": 37, "Up": 38, "Right": 39, "Down": 40, "Return": 13, "space": 32, "Escape": 27,
      "Tab": 9, "BackSpace": 8, "Shift_L": 16, "Control_L": 17, "Alt_L": 18}
VK.update({f"F{i}": 111 + i for i in range(1, 13)})
VK.update({c: ord(c.upper()) for c in "abcdefghijklmnopqrstuvwxyz"})
VK.update({c: ord(c) for c in "0123456789"})


def clock_library():
    """The preloaded clock, built from its source here into /tmp/play-clock/ when missing or older.
    PLAY_CLOCK=step (the default): every paced frame measures 1/60 s however slowly the machine runs
    the game. PLAY_CLOCK=pause: real time less the time spent stopped, slowed when steps run late."""
    kind = os.environ.get("PLAY_CLOCK", "step")
    if kind not in ("step", "pause"):
        die("PLAY_CLOCK is step or pause")
    source = os.path.join(HERE, f"{kind}clock.c")
    out_dir = "/tmp/play-clock"
    lib = os.path.join(out_dir, f"lib{kind}clock.so")
    if not os.path.exists(lib) or os.path.getmtime(lib) < os.path.getmtime(source):
        os.makedirs(out_dir, exist_ok=True)
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", lib, source, "-ldl"], check=True)
    return lib


def die(message):
    print(f"play.py: {message}", file=sys.stderr)
    sys.exit(1)


def state_dir(name):
    return os.path.join("/tmp", name)


def load(name):
    path = os.path.join(state_dir(name), "state.json")
    if not os.path.exists(path):
        die(f"no session {name} (play.py start first)")
    with open(path) as f:
        return json.load(f)


def save(name, st):
    path = os.path.join(state_dir(name), "state.json")
    with open(path + ".new", "w") as f:
        json.dump(st, f, indent=1)
    os.replace(path + ".new", path)


def alive(pid):
    try:
        os.kill(pid, 0)
    except OSError:
        return False
    try:  # a zombie is gone for our purposes
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def steps(st):
    try:
        return os.stat(st["record"]).st_size // RECORD
    except FileNotFoundError:
        return 0


def xenv(st):
    env = dict(os.environ)
    env["DISPLAY"] = f":{st['display']}"
    return env


def x(st, *args, check=True):
    return subprocess.run(list(args), env=xenv(st), check=check, capture_output=True, text=True).stdout


FRAME_NS = 1_000_000_000 // 60


def write_clock(st):
    if st.get("clock_words", 1) == 3:
        data = b"".join(v.to_bytes(8, "little", signed=True) for v in (st["v0"], st["r0"], st["rate"]))
    else:
        data = st["offset"].to_bytes(8, "little", signed=True)
    with open(st["clock"], "r+b") as f:
        f.write(data)


def resume_clock(st):
    """Before a resume: the game's clock goes on from where it stopped, at the chosen rate."""
    now = time.monotonic_ns()
    if st.get("clock_words", 1) == 3:
        st["v0"] = st["v_stop"]
        st["r0"] = now
    else:
        st["offset"] += max(0, now - st["stopped_at"])
    write_clock(st)
    st["resumed_at"] = now


def stop_game(st):
    os.kill(st["game"], signal.SIGSTOP)
    now = time.monotonic_ns()
    st["stopped_at"] = now
    if st.get("clock_words", 1) == 3:
        st["v_stop"] = st["v0"] + (now - st["r0"]) * st["rate"] // 1_000_000


def adapt_rate(st, ran):
    """Slow motion that keeps the game's frame time near 1/60 s: when the game could not keep up
    (a loaded machine), the clock slows so that a step sees about 16.7 ms; when it was pacing
    itself, the clock speeds up again (never past real time). Returns the game's ms per step."""
    if st.get("clock_words", 1) != 3 or ran <= 0:
        return None
    real = (st["stopped_at"] - st["resumed_at"]) / ran
    seen = real * st["rate"] / 1_000_000
    if ran >= 10 and not st.get("fixed_rate"):
        if seen > FRAME_NS * 1.04:
            st["rate"] = max(20_000, st["rate"] // 2, int(st["rate"] * FRAME_NS * 0.93 / seen))
        else:
            st["rate"] = min(1_000_000, st["rate"] * 11 // 10)
    return seen / 1e6


def run_until(st, target, timeout):
    """Resumes the game until `target` steps have started, then stops it. Returns the step count."""
    resume_clock(st)
    os.kill(st["game"], signal.SIGCONT)
    deadline = time.monotonic() + timeout
    while True:
        n = steps(st)
        if n >= target:
            break
        if not alive(st["game"]):
            stop_game_dead(st)
            return steps(st)
        if time.monotonic() > deadline:
            break
        time.sleep(0.0005)
    stop_game(st)
    return steps(st)


def stop_game_dead(st):
    st["stopped_at"] = time.monotonic_ns()
    st["v_stop"] = st.get("v0", 0)


def window(st):
    if st.get("window"):
        return st["window"]
    out = x(st, "xdotool", "search", "--pid", str(st["game"]), check=False).split()
    if not out:
        return None
    st["window"] = out[-1]
    return st["window"]


def focus(st):
    win = window(st)
    if win is None:
        return
    x(st, "xdotool", "windowfocus", win, check=False)
    geo = geometry(st)
    if geo:
        x(st, "xdotool", "mousemove", str(geo[0] + geo[2] // 2), str(geo[1] + geo[3] // 2), check=False)


def geometry(st):
    win = window(st)
    if win is None:
        return None
    info = x(st, "xwininfo", "-id", win, check=False)
    vals = {}
    for line in info.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"):
            if line.startswith(key):
                vals[key] = int(line.split(":")[1])
    if len(vals) < 4:
        return None
    return (vals["Absolute upper-left X:"], vals["Absolute upper-left Y:"], vals["Width:"], vals["Height:"])


def xwd_to_png(data, path, crop=None):
    """Writes an XWD dump (24/32-bit TrueColor) as a PNG, cropped to (x, y, w, h) if given."""
    import struct
    import zlib
    h = struct.unpack(">25I", data[:100])
    header_size, width, height = h[0], h[4], h[5]
    byte_order, bpp, bpl, red_mask, ncolors = h[7], h[11], h[12], h[14], h[19]
    if bpp != 32:
        raise RuntimeError(f"xwd: {bpp} bits per pixel is not handled")
    pixels = memoryview(data)[header_size + ncolors * 12:]
    x0, y0, w, hgt = crop if crop else (0, 0, width, height)
    w = min(w, width - x0)
    hgt = min(hgt, height - y0)
    # Byte positions of red, green and blue inside a 4-byte pixel.
    if byte_order == 0:
        ri, gi, bi = (2, 1, 0) if red_mask == 0xFF0000 else (0, 1, 2)
    else:
        ri, gi, bi = (1, 2, 3) if red_mask == 0xFF0000 else (3, 2, 1)
    raw = bytearray()
    row_rgb = bytearray(w * 3)
    for y in range(y0, y0 + hgt):
        start = y * bpl + x0 * 4
        px = bytes(pixels[start:start + w * 4])
        row_rgb[0::3] = px[ri::4]
        row_rgb[1::3] = px[gi::4]
        row_rgb[2::3] = px[bi::4]
        raw += b"\0" + row_rgb

    def chunk(kind, body):
        c = kind + body
        return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, hgt, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 3)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def shot(st, label):
    """The game window as a PNG (the window is 1280x720: the 640x360 game scaled 2x)."""
    shots = os.path.join(state_dir(st["name"]), "shots")
    os.makedirs(shots, exist_ok=True)
    path = os.path.join(shots, f"{label}.png")
    win = window(st)
    if win:
        data = subprocess.run(["xwd", "-silent", "-id", win], env=xenv(st), capture_output=True).stdout
        if len(data) > 100:
            xwd_to_png(data, path)
            return path
    data = subprocess.run(["xwd", "-silent", "-root"], env=xenv(st), capture_output=True, check=True).stdout
    xwd_to_png(data, path)
    return path


def held_keys(st, first, last):
    """For steps first..last (1-based), the set of virtual-key codes the game saw held."""
    out = []
    with open(st["record"], "rb") as f:
        for n in range(first, last + 1):
            f.seek((n - 1) * RECORD + HELD_AT)
            flags = f.read(256)
            if len(flags) < 256:
                break
            out.append((n, {i for i, v in enumerate(flags) if v}))
    return out


def cmd_start(name, display, datafile, game_args):
    d = state_dir(name)
    path = os.path.join(d, "state.json")
    if os.path.exists(path):
        old = json.load(open(path))
        if alive(old.get("game", 0)) or alive(old.get("xvfb", 0)):
            die(f"session {name} is running (play.py stop {name} first)")
    os.makedirs(os.path.join(d, "shots"), exist_ok=True)
    datafile = os.path.abspath(datafile)
    if not os.path.exists(datafile):
        die(f"no data file {datafile}")
    st = {"name": name, "display": int(display), "datafile": datafile,
          "record": os.path.join(d, "input.rec"), "clock": os.path.join(d, "clock.bin"),
          "offset": 0, "held": [], "window": None,
          "clock_words": 3 if os.environ.get("PLAY_CLOCK", "step") == "pause" else 1, "v0": 0, "r0": 0, "rate": int(float(os.environ.get("PLAY_RATE", "0.1")) * 1_000_000),
          "fixed_rate": "PLAY_RATE" in os.environ}
    for f in (st["record"],):
        if os.path.exists(f):
            os.remove(f)
    with open(st["clock"], "wb") as f:
        f.write(bytes(24))
    write_clock(st)
    xlog = open(os.path.join(d, "xvfb.log"), "w")
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", SCREEN, "-nolisten", "tcp"],
                            stdout=xlog, stderr=xlog, start_new_session=True)
    st["xvfb"] = xvfb.pid
    sock = f"/tmp/.X11-unix/X{display}"
    for _ in range(200):
        if os.path.exists(sock):
            break
        time.sleep(0.05)
    else:
        die(f"Xvfb did not come up on :{display} (see {d}/xvfb.log)")
    time.sleep(0.3)
    x(st, "xset", "-r", check=False)  # no auto-repeat: a held key is one press
    env = xenv(st)
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env["XDG_DATA_HOME"] = os.path.join(d, "data")
    env["PLAY_CLOCK_FILE"] = st["clock"]
    env["LD_PRELOAD"] = clock_library()
    exe = os.path.join(os.path.dirname(datafile), "vosk")
    if not os.path.exists(exe):
        die(f"no game executable beside {datafile}")
    glog = open(os.path.join(d, "game.log"), "w")
    if os.environ.get("PLAY_CLOCK", "step") == "step" and "-sleepmargin" not in game_args:
        game_args = game_args + ["-sleepmargin", "0"]  # the pacing sleeps the whole frame, no spin
    game = subprocess.Popen([exe, "-game", datafile, "-record", st["record"]] + game_args,
                            cwd=os.path.dirname(datafile), env=env, stdout=glog, stderr=glog,
                            start_new_session=True)
    st["game"] = game.pid
    st["stopped_at"] = st["resumed_at"] = time.monotonic_ns()
    save(name, st)
    deadline = time.monotonic() + 300
    while steps(st) < 1:
        if not alive(game.pid):
            die(f"the game ended before its first step (see {d}/game.log)")
        if time.monotonic() > deadline:
            die("no first step within 300 s")
        time.sleep(0.001)
    stop_game(st)
    for _ in range(100):
        if window(st):
            break
        time.sleep(0.05)
    focus(st)
    st["step"] = steps(st)
    save(name, st)
    print(st['step'], shot(st, '%06d' % st['step']))


def cmd_step(name, n, keys):
    st = load(name)
    if not alive(st["game"]):
        die("the game is not running")
    for k in keys:
        if k not in VK:
            print(f"play.py: note: {k} is not checked against the record", file=sys.stderr)
    old = set(st["held"])
    new = list(dict.fromkeys(keys))
    up = [k for k in st["held"] if k not in new]
    down = [k for k in new if k not in old]
    if not window(st):
        window(st)
    focus(st)
    if up:
        x(st, "xdotool", "keyup", "--delay", "0", *up)
    if down:
        x(st, "xdotool", "keydown", "--delay", "0", *down)
    st["held"] = new
    before = steps(st)
    after = before
    if n > 0:
        per_step = FRAME_NS / 1e9 * 1_000_000 / st.get("rate", 1_000_000)
        # A loaded machine runs a step in up to half a second or so: allow for that beside the pace.
        after = run_until(st, before + n, timeout=max(30.0, n * max(per_step * 4, 0.6)))
    st["step"] = after
    ms = adapt_rate(st, after - before)
    save(name, st)
    # What the game saw: every step run by this call should show exactly the held keys.
    want = {VK[k] for k in new if k in VK}
    bad = [s for s, seen in held_keys(st, before + 1, after) if seen != want]
    with open(os.path.join(state_dir(name), "log.txt"), "a") as f:
        f.write(f"{before + 1}-{after} {' '.join(new) or '-'}{' MISMATCH ' + str(bad[:5]) if bad else ''}\n")
    path = shot(st, f"{after:06d}")
    note = ""
    if after - before != n:
        note += f" (ran {after - before} of {n})"
    if bad:
        note += f" (keys differ at steps {bad[:5]}{'...' if len(bad) > 5 else ''})"
    if not alive(st["game"]):
        note += " (the game has ended)"
    if ms is not None and ms > 18.5:
        note += f" ({ms:.1f} ms a step: slowing the clock)"
    print(f"{after} {path}{note}")


def cmd_keys(name, first, last):
    st = load(name)
    names = {v: k for k, v in VK.items()}
    total = steps(st)
    first = max(1, first)
    last = total if last is None else min(last, total)
    for s, seen in held_keys(st, first, last):
        print(s, " ".join(names.get(v, str(v)) for v in sorted(seen)) or "-")


def cmd_stop(name):
    st = load(name)
    for key in ("game", "xvfb"):
        pid = st.get(key)
        if pid and alive(pid):
            try:
                os.kill(pid, signal.SIGCONT)
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
            for _ in range(50):
                if not alive(pid):
                    break
                time.sleep(0.1)
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
    print(f"stopped at step {steps(st)}")


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        sys.exit(2)
    cmd, name = argv[1], argv[2]
    if cmd == "start" and len(argv) >= 5:
        cmd_start(name, argv[3], argv[4], argv[5:])
    elif cmd == "step" and len(argv) >= 4:
        cmd_step(name, int(argv[3]), argv[4:])
    elif cmd == "shot":
        st = load(name)
        print(shot(st, f"{steps(st):06d}_{int(time.time())}"))
    elif cmd == "stop":
        cmd_stop(name)
    elif cmd == "keys":
        cmd_keys(name, int(argv[3]) if len(argv) > 3 else 1, int(argv[4]) if len(argv) > 4 else None)
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
