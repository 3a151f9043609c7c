#!/usr/bin/env bash
# A transcode session against ffmpeg run by hand, on a generated 60 s 1080p25
# clip with AAC, medians of 3:
#   - the session's whole run (velmora-inspect transcode-session: prewarm,
#     until finished, less the command's set-up of locating the tools,
#     probing and planning, measured alone) against the same argument list run by hand
#     (from transcode-args); throughput ratio by wall time and by CPU time,
#     target >= 0.9x;
#   - the CPU use of the process holding a paused session over 10 s (a 420 s
#     clip paces itself), target < 1 % of one core;
#   - not gated: the HLS run against one MP4 of the same encoder options, by CPU time.
# Run by hand (not in CI). Prints one row per case.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build/release}"
FFMPEG="${FFMPEG:-/usr/bin/ffmpeg}"
ROUNDS=3

if [ -z "${SKIP_BUILD:-}" ]; then
    "$ROOT/scripts/setup" release
    cmake --build "$BUILD" --target velmora-inspect -j2 >/dev/null
fi
INSPECT="$BUILD/tools/velmora-inspect"

WORK="$(mktemp -d)"
cleanup() { rm -rf "$WORK"; }
trap cleanup EXIT
mkdir -p "$WORK/data" "$WORK/cache" "$WORK/config"
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"

clip() { # NAME SECONDS SIZE
    "$FFMPEG" -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$3:rate=25:duration=$2" \
        -f lavfi -i "sine=frequency=440:duration=$2" -c:v libx264 -preset veryfast -g 50 -c:a aac -shortest \
        "$WORK/$1.mkv"
}
clip hd 60 1920x1080
clip long 420 320x180

# Wall and CPU seconds (user + system, children included) of a command.
timed() { # OUT-FILE COMMAND...
    local out="$1"; shift
    /usr/bin/time -f "%e %U %S" -o "$out" "$@" >/dev/null 2>"$out.err"
}

# The run's argument list as the session makes it, from the probe's facts.
"$INSPECT" probe "$WORK/hd.mkv" > "$WORK/probe.json"
python3 - "$WORK" <<'PY'
import json, sys
work = sys.argv[1]
outcome = json.loads(open(f"{work}/probe.json").read().splitlines()[0])["outcome"]
json.dump({"title": "hd", "info": outcome["info"], "quality": "balanced", "allowSoftwareDecode": True,
           "hardware": {"hevcEncoder": True, "h264Encoder": True, "hardwareDecoders": []},
           "source": f"{work}/hd.mkv", "folder": f"{work}/byhand", "runID": 1, "startSlot": 0,
           "hardwareDecode": False}, open(f"{work}/request.json", "w"))
PY
"$INSPECT" transcode-args "$WORK/request.json" > "$WORK/args.json"
python3 - "$WORK" <<'PY'
import json, sys
work = sys.argv[1]
args = json.load(open(f"{work}/args.json"))
# One MP4 of the same streams and encoder options: every HLS output's own options go.
first = args.index("-map")
prefix, rest, kept = args[:first], args[first:], []
i = 0
while i < len(rest):
    if rest[i] == "-fflags":
        while not rest[i].endswith(".m3u8"):
            i += 1
        i += 1
        continue
    kept.append(rest[i]); i += 1
open(f"{work}/hls.args", "w").write("\0".join(args))
open(f"{work}/mp4.args", "w").write("\0".join(prefix + kept + ["-f", "mp4", "-y", f"{work}/out.mp4"]))
PY

median() { sort -g | sed -n 2p; }
sum_cpu() { awk '{print $2 + $3}' "$1"; }

: > "$WORK/session.rows"; : > "$WORK/hand.rows"; : > "$WORK/mp4.rows"; : > "$WORK/setup.rows"
for round in $(seq $ROUNDS); do
    rm -rf "$WORK/sessions" "$WORK/byhand"; mkdir -p "$WORK/sessions" "$WORK/byhand"
    # What the command spends before a session exists (locating the tools, probing, planning).
    timed "$WORK/t" "$INSPECT" transcode-session --tools "$(dirname "$FFMPEG")" "$WORK/hd.mkv" \
        "$WORK/sessions/0123456789abcdef0122" snapshot
    echo "$(cut -d' ' -f1 "$WORK/t") $(sum_cpu "$WORK/t")" >> "$WORK/setup.rows"
    timed "$WORK/t" "$INSPECT" transcode-session --tools "$(dirname "$FFMPEG")" "$WORK/hd.mkv" \
        "$WORK/sessions/0123456789abcdef0123" prewarm "until finished 900"
    echo "$(cut -d' ' -f1 "$WORK/t") $(sum_cpu "$WORK/t")" >> "$WORK/session.rows"
    (cd "$WORK/byhand" && xargs -0 -a "$WORK/hls.args" /usr/bin/time -f "%e %U %S" -o "$WORK/t" "$FFMPEG" \
        >/dev/null 2>&1)
    echo "$(cut -d' ' -f1 "$WORK/t") $(sum_cpu "$WORK/t")" >> "$WORK/hand.rows"
    (cd "$WORK" && xargs -0 -a "$WORK/mp4.args" /usr/bin/time -f "%e %U %S" -o "$WORK/t" "$FFMPEG" \
        >/dev/null 2>&1)
    echo "$(cut -d' ' -f1 "$WORK/t") $(sum_cpu "$WORK/t")" >> "$WORK/mp4.rows"
done

column_median() { awk "{print \$$2}" "$1" | median; }
# The session's own run: the command's time less its median set-up.
setup_wall=$(column_median "$WORK/setup.rows" 1); setup_cpu=$(column_median "$WORK/setup.rows" 2)
session_wall=$(awk -v a="$(column_median "$WORK/session.rows" 1)" -v b="$setup_wall" 'BEGIN { print a - b }')
session_cpu=$(awk -v a="$(column_median "$WORK/session.rows" 2)" -v b="$setup_cpu" 'BEGIN { print a - b }')
printf '%-36s %8.2fs wall, %8.2fs CPU (left out below)\n' "set-up: tools, probe, plan" "$setup_wall" "$setup_cpu"

hand_wall=$(column_median "$WORK/hand.rows" 1); hand_cpu=$(column_median "$WORK/hand.rows" 2)
mp4_cpu=$(column_median "$WORK/mp4.rows" 2)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
gate() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t ? "ok" : "BELOW") }'; }
wall_ratio=$(ratio "$hand_wall" "$session_wall"); cpu_ratio=$(ratio "$hand_cpu" "$session_cpu")
printf '%-36s session %8.2fs  by hand %8.2fs  ratio %s (target >= 0.9, %s)\n' "throughput by wall, 60 s 1080p25" \
    "$session_wall" "$hand_wall" "$wall_ratio" "$(gate "$wall_ratio" 0.9)"
printf '%-36s session %8.2fs  by hand %8.2fs  ratio %s (target >= 0.9, %s)\n' "throughput by CPU, 60 s 1080p25" \
    "$session_cpu" "$hand_cpu" "$cpu_ratio" "$(gate "$cpu_ratio" 0.9)"
printf '%-36s mp4 %8.2fs  hls %8.2fs  ratio mp4/hls %s (not gated)\n' "HLS against one MP4, by CPU" \
    "$mp4_cpu" "$hand_cpu" "$(ratio "$mp4_cpu" "$hand_cpu")"

# Paused: the 420 s clip runs more than 50 slots ahead of the playhead at 0.
rm -rf "$WORK/sessions"; mkdir -p "$WORK/sessions"
"$INSPECT" transcode-session --tools "$(dirname "$FFMPEG")" "$WORK/long.mkv" \
    "$WORK/sessions/0123456789abcdef0124" prewarm "until paused 300" "sleep 15" > "$WORK/paused.out" &
holder=$!
for _ in $(seq 3000); do grep -q '"reached":true' "$WORK/paused.out" 2>/dev/null && break; sleep 0.1; done
grep -q '"reached":true' "$WORK/paused.out" || { echo "the session never paused"; cat "$WORK/paused.out"; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$holder/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks); sleep 10; after=$(ticks)
share=$(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.2f", 100 * t / hz / 10 }')
printf '%-36s %s %% of one core over 10 s (target < 1, %s)\n' "CPU of the process holding a paused session" \
    "$share" "$(awk -v s="$share" 'BEGIN { print (s < 1 ? "ok" : "ABOVE") }')"
wait "$holder" || true
