#!/usr/bin/env bash
# Steps a second of the game executable on a data file holding one empty room, for game speeds 60
# and 30, under SDL's offscreen driver and under Xvfb (when installed): each run records its input
# with -record (one fixed-size record a step) and the records written between two points 10 s apart
# give the rate. Needs the release build (scripts/build release).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/release/bin"
seconds="${PACING_SECONDS:-10}"
record_size=5146

for tool in "$bin/vosk" "$bin/gamedata-build"; do
  [ -x "$tool" ] || { echo "frame_pacing: $tool is missing: run scripts/build release" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One room of the given speed, no objects; the header's game speed is the same.
make_game() {
  local speed="$1" dir="$work/src-$1"
  mkdir -p "$dir/rooms"
  cat > "$dir/game.json" <<EOF
{ "header": { "name": "pacing", "project_name": "pacing", "display_name": "pacing",
              "window": { "width": 640, "height": 360 }, "game_speed": $speed,
              "room_order": [ "rm_only" ] },
  "options": {} }
EOF
  echo "{ \"width\": 640, \"height\": 360, \"speed\": $speed }" > "$dir/rooms/rm_only.json"
  "$bin/gamedata-build" "$dir" "$work/pacing-$speed.win" > /dev/null
}

# Runs the game, waits 2 s for start-up, counts the records of the next $seconds.
measure() {
  local speed="$1" label="$2" record="$work/record-$1-$2.bin"
  ( cd "$work" && exec "$bin/vosk" -game "$work/pacing-$speed.win" -record "$record" > "$work/log-$speed-$label.txt" 2>&1 ) &
  local pid=$!
  sleep 2
  local before after
  before=$(stat -c %s "$record" 2>/dev/null || echo 0)
  sleep "$seconds"
  after=$(stat -c %s "$record" 2>/dev/null || echo 0)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local steps=$(( (after - before) / record_size ))
  awk -v s="$steps" -v t="$seconds" -v sp="$speed" -v l="$label" \
    'BEGIN { printf "%-10s speed %2d: %5d steps in %d s = %6.2f steps/s\n", l, sp, s, t, s / t }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
for speed in 60 30; do make_game "$speed"; done

for speed in 60 30; do SDL_VIDEODRIVER=offscreen measure "$speed" offscreen; done

if command -v Xvfb > /dev/null; then
  display=":$(( 90 + RANDOM % 9 ))"
  Xvfb "$display" -screen 0 1280x720x24 > /dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  for speed in 60 30; do DISPLAY="$display" SDL_VIDEODRIVER=x11 measure "$speed" xvfb; done
else
  echo "xvfb: Xvfb is not installed (apt-get install xvfb), skipped"
fi
