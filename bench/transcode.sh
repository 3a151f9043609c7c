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
#   - not gated: the HLS run against one MP4 of the same encoder options, by CPU time;
#   - the first chunk: on a 60 s 1080p25 H.264 4:4:4 clip (its verdict is
#     transcode) in a shared folder of a running velmora-companion, the time
#     from the request for /hls/<id>/v_0.m4s on a fresh session (program
#     restarted, cache emptied) to its 200 answer, against the time the same
#     argument list run by hand takes to write the run's second video chunk
#     (only then can slot 0 be committed); medians of 5, alternating, target
#     at most 0.3 s more.
# Run by hand (not in CI). Prints one row per case. ROWS picks the cases
# (default "throughput paused first-chunk"); COMPANION_PORT the program's port.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build/release}"
FFMPEG="${FFMPEG:-/usr/bin/ffmpeg}"
ROUNDS=3
FIRST_CHUNK_RUNS=5
ROWS="${ROWS:-throughput paused first-chunk}"
COMPANION_PORT="${COMPANION_PORT:-18792}"
want() { [[ " $ROWS " == *" $1 "* ]]; }

if [ -z "${SKIP_BUILD:-}" ]; then
    "$ROOT/scripts/setup" release
    cmake --build "$BUILD" --target velmora-inspect velmora-companion -j2 >/dev/null
fi
INSPECT="$BUILD/tools/velmora-inspect"
COMPANION="$BUILD/app/velmora-companion"

WORK="$(mktemp -d)"
PIDS=()
COMPANION_PID=""
cleanup() {
    # The program stops its own ffmpeg on SIGTERM, as does the hand run's timer.
    [ -n "$COMPANION_PID" ] && { kill "$COMPANION_PID" 2>/dev/null || true; }
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/data" "$WORK/cache" "$WORK/config"
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"

clip() { # NAME SECONDS SIZE [PIXEL-FORMAT]
    "$FFMPEG" -hide_banner -loglevel error -nostdin -f lavfi -i "testsrc2=size=$3:rate=25:duration=$2" \
        -f lavfi -i "sine=frequency=440:duration=$2" -c:v libx264 -preset veryfast -pix_fmt "${4:-yuv420p}" \
        -g 50 -c:a aac -shortest "$WORK/$1.mkv"
}

# The median of numbers, one a line (an odd count).
median() { sort -g | awk '{ v[NR] = $1 } END { print v[(NR + 1) / 2] }'; }

# Wall and CPU seconds (user + system, children included) of a command.
timed() { # OUT-FILE COMMAND...
    local out="$1"; shift
    /usr/bin/time -f "%e %U %S" -o "$out" "$@" >/dev/null 2>"$out.err"
}

# What transcode-args reads for run 1 from slot 0 of CLIP written into FOLDER,
# from the clip's probe (the title is the clip's name without its extension).
run_request() { # PROBE-OUTPUT CLIP FOLDER
    python3 - "$@" <<'PY'
import json, os, sys
probe, source, folder = sys.argv[1:4]
outcome = json.loads(open(probe).read().splitlines()[0])["outcome"]
json.dump({"title": os.path.splitext(os.path.basename(source))[0], "info": outcome["info"], "quality": "balanced",
           "allowSoftwareDecode": True, "hardware": {"hevcEncoder": True, "h264Encoder": True, "hardwareDecoders": []},
           "source": source, "folder": folder, "runID": 1, "startSlot": 0, "hardwareDecode": False}, sys.stdout)
PY
}

if want throughput; then
    clip hd 60 1920x1080

    # The run's argument list as the session makes it, from the probe's facts.
    "$INSPECT" probe "$WORK/hd.mkv" > "$WORK/probe.json"
    run_request "$WORK/probe.json" "$WORK/hd.mkv" "$WORK/byhand" > "$WORK/request.json"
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
fi

if want paused; then
    clip long 420 320x180
    # Paused: the 420 s clip runs more than 50 slots ahead of the playhead at 0.
    rm -rf "$WORK/sessions"; mkdir -p "$WORK/sessions"
    "$INSPECT" transcode-session --tools "$(dirname "$FFMPEG")" "$WORK/long.mkv" \
        "$WORK/sessions/0123456789abcdef0124" prewarm "until paused 300" "sleep 15" > "$WORK/paused.out" \
        2> "$WORK/paused.log" &
    holder=$!
    PIDS+=("$holder")
    for _ in $(seq 3000); do grep -q '"reached":true' "$WORK/paused.out" 2>/dev/null && break; sleep 0.1; done
    grep -q '"reached":true' "$WORK/paused.out" ||
        { echo "the session never paused"; cat "$WORK/paused.out" "$WORK/paused.log"; exit 1; }
    ticks() { awk '{print $14 + $15}' "/proc/$holder/stat"; }
    hz=$(getconf CLK_TCK)
    before=$(ticks); sleep 10; after=$(ticks)
    share=$(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.2f", 100 * t / hz / 10 }')
    printf '%-36s %s %% of one core over 10 s (target < 1, %s)\n' "CPU of the process holding a paused session" \
        "$share" "$(awk -v s="$share" 'BEGIN { print (s < 1 ? "ok" : "ABOVE") }')"
    wait "$holder" || true
fi

if want first-chunk; then
    echo "Load before the first-chunk runs: $(uptime)"
    # H.264 4:4:4 is transcoded (the Apple TV decodes 8-bit 4:2:0 H.264 only). The small clip's
    # media playlist tells when a restarted program's transcoder has its tools: it starts no run.
    SHARE="$WORK/share"; mkdir -p "$SHARE"
    clip hd444 60 1920x1080 yuv444p; mv "$WORK/hd444.mkv" "$SHARE/"
    clip ready 1 160x90 yuv444p; mv "$WORK/ready.mkv" "$SHARE/"
    HOMES="$WORK/companion"
    CACHE_ROOT="$HOMES/cache/Velmora Companion"
    mkdir -p "$HOMES/data" "$HOMES/cache" "$HOMES/config/Velmora Companion"
    printf '{"sharingEnabled":true,"port":%d,"shares":{"json":[{"id":"5D0C2B7A-6E1F-4A38-9C24-7B3E8F1A0D65","name":"bench","path":"%s"}]}}' \
        "$COMPANION_PORT" "$SHARE" > "$HOMES/config/Velmora Companion/defaults.json"
    BASE="http://127.0.0.1:$COMPANION_PORT"

    start_companion() {
        # No system bus: nothing is announced outside this machine.
        env XDG_DATA_HOME="$HOMES/data" XDG_CONFIG_HOME="$HOMES/config" XDG_CACHE_HOME="$HOMES/cache" \
            DBUS_SYSTEM_BUS_ADDRESS="unix:path=$HOMES/no-bus" "$COMPANION" >"$HOMES/log" 2>&1 &
        COMPANION_PID=$!
        local port=""
        for _ in $(seq 100); do
            port=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$HOMES/log" | head -n1)
            [ -n "$port" ] && break
            kill -0 "$COMPANION_PID" 2>/dev/null || break
            sleep 0.1
        done
        if [ "$port" != "$COMPANION_PORT" ]; then
            echo "velmora-companion does not listen on port $COMPANION_PORT." >&2; cat "$HOMES/log" >&2; exit 1
        fi
    }
    stop_companion() {
        kill -TERM "$COMPANION_PID" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$COMPANION_PID" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$COMPANION_PID" 2>/dev/null || true
        wait "$COMPANION_PID" 2>/dev/null || true
        COMPANION_PID=""
    }
    # The session id in the URIs of a transcoded entry's master playlist.
    master_id() { # NAME.m3u8
        curl -sf --max-time 120 "$BASE/bench/$1" | sed -n 's|^/hls/\([0-9a-f]*\)/v\.m3u8$|\1|p'
    }

    # Both sessions go into "sessions.json": a restarted program makes them again from there.
    start_companion
    listing=""
    for _ in $(seq 600); do
        listing=$(curl -sf --max-time 5 "$BASE/bench/?format=json" || true)
        [[ "$listing" == *'"hd444.m3u8"'* && "$listing" == *'"ready.m3u8"'* ]] && break
        sleep 0.1
    done
    if [[ "$listing" != *'"hd444.m3u8"'* || "$listing" != *'"ready.m3u8"'* ]]; then
        echo "The listing shows no transcoded entries: $listing" >&2; cat "$HOMES/log" >&2; exit 1
    fi
    READY_ID=$(master_id ready.m3u8); HD_ID=$(master_id hd444.m3u8)
    if [ -z "$READY_ID" ] || [ -z "$HD_ID" ]; then
        echo "No master playlist." >&2; cat "$HOMES/log" >&2; exit 1
    fi
    stop_companion

    # Run 1 from slot 0, in the session's folder and in the hand runs' folder.
    "$INSPECT" probe "$SHARE/hd444.mkv" > "$WORK/probe444.json"
    run_request "$WORK/probe444.json" "$SHARE/hd444.mkv" "$CACHE_ROOT/HLS/$HD_ID" > "$WORK/session.request.json"
    run_request "$WORK/probe444.json" "$SHARE/hd444.mkv" "$WORK/byhand" > "$WORK/hand.request.json"
    for name in session hand; do
        "$INSPECT" transcode-args "$WORK/$name.request.json" |
            python3 -c 'import json, sys; sys.stdout.write("".join(a + "\0" for a in json.load(sys.stdin)))' \
            > "$WORK/$name.first.args"
    done

    : > "$WORK/first-session.rows"; : > "$WORK/first-hand.rows"; : > "$WORK/first-own.rows"
    session_run() {
        rm -rf "$CACHE_ROOT"
        start_companion
        local status=""
        for _ in $(seq 100); do
            status=$(curl -s -o /dev/null --max-time 5 -w '%{http_code}' "$BASE/hls/$READY_ID/v.m3u8" || true)
            [ "$status" = 200 ] && break
            sleep 0.1
        done
        if [ "$status" != 200 ]; then
            echo "The restarted program serves no transcode." >&2; cat "$HOMES/log" >&2; exit 1
        fi
        # Beside the clock of the request: how long this run's own ffmpeg takes to its second video
        # chunk, so the program's share of the answer shows apart from the encoder's noise.
        rm -f "$WORK/looking"
        python3 - "$COMPANION_PID" "$CACHE_ROOT/HLS/$HD_ID/r1_v_1.m4s" "$WORK/looking" > "$WORK/own-encode" <<'PY' &
import glob, os, sys, time
parent, second, looking = sys.argv[1:4]
def started():
    for tasks in glob.glob(f"/proc/{parent}/task/*/children"):
        try:
            if open(tasks).read().split():
                return True
        except OSError:
            pass
    return False
spawn, deadline = None, time.monotonic() + 130
open(looking, "w").close()
while time.monotonic() < deadline:
    now = time.monotonic()
    if spawn is None and started():
        spawn = now
    if spawn is not None and os.path.exists(second):
        print(f"{now - spawn:.3f}")
        break
    time.sleep(0.005)
PY
        local looker=$!
        PIDS+=("$looker")
        for _ in $(seq 500); do [ -e "$WORK/looking" ] && break; sleep 0.01; done
        local answer
        answer=$(curl -s -o /dev/null --max-time 120 -w '%{http_code} %{time_total}' "$BASE/hls/$HD_ID/v_0.m4s" || true)
        if [ "${answer%% *}" != 200 ]; then
            echo "v_0.m4s answered ${answer%% *}." >&2; cat "$HOMES/log" >&2; exit 1
        fi
        wait "$looker"
        [ -s "$WORK/own-encode" ] || { echo "The session's second video chunk was not seen." >&2; exit 1; }
        awk -v a="${answer#* }" '{ printf "%.3f\n", a - $1 }' "$WORK/own-encode" >> "$WORK/first-own.rows"
        # The request's run must be the argument list that the hand runs use.
        local run
        run=$(pgrep -P "$COMPANION_PID" -x ffmpeg | head -n1 || true)
        if [ -z "$run" ] || ! tail -z -n +2 "/proc/$run/cmdline" | cmp -s - "$WORK/session.first.args"; then
            echo "The session's ffmpeg does not run the argument list of transcode-args." >&2; exit 1
        fi
        echo "${answer#* }" >> "$WORK/first-session.rows"
        stop_companion
    }
    # From ffmpeg's start until its second video chunk is there, looked for every 10 ms.
    hand_run() {
        rm -rf "$WORK/byhand"; mkdir -p "$WORK/byhand"
        python3 - "$FFMPEG" "$WORK/hand.first.args" "$WORK/byhand" "$WORK/hand.err" >> "$WORK/first-hand.rows" <<'PY' &
import os, signal, subprocess, sys, time
ffmpeg, arguments, folder, errors = sys.argv[1:5]
arguments = open(arguments).read().split("\0")[:-1]
second = os.path.join(folder, "r1_v_1.m4s")
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
start = time.monotonic()
run = subprocess.Popen([ffmpeg, *arguments], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=open(errors, "w"))
try:
    while not os.path.exists(second):
        if run.poll() is not None:
            sys.exit(f"ffmpeg ended ({run.returncode}) before its second video chunk; see {errors}")
        if time.monotonic() - start > 120:
            sys.exit("ffmpeg wrote no second video chunk in 120 s")
        time.sleep(0.01)
    print(f"{time.monotonic() - start:.3f}")
finally:
    run.kill()
    run.wait()
PY
        local timer=$!
        PIDS+=("$timer")
        wait "$timer"
    }
    # Side by side, each first in every other run.
    for run in $(seq $FIRST_CHUNK_RUNS); do
        if (( run % 2 )); then session_run; hand_run; else hand_run; session_run; fi
    done

    session_first=$(median < "$WORK/first-session.rows"); hand_first=$(median < "$WORK/first-hand.rows")
    awk -v s="$session_first" -v h="$hand_first" 'BEGIN {
        d = s - h
        printf "%-36s session %8.2fs  by hand %8.2fs  %+.2fs (target <= 0.3 s more, %s)\n",
            "first /hls/ chunk, 60 s 1080p25", s, h, d, (d <= 0.3 ? "PASS" : "FAIL")
    }'
    echo "(runs: session $(tr '\n' ' ' < "$WORK/first-session.rows"); by hand $(tr '\n' ' ' < "$WORK/first-hand.rows"))"
    echo "(the program's own share, each answer less its own ffmpeg's time to the second chunk:" \
        "$(tr '\n' ' ' < "$WORK/first-own.rows"); median $(median < "$WORK/first-own.rows") s; not gated)"
    echo "Load after the first-chunk runs: $(uptime)"
fi
