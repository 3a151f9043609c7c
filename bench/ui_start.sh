#!/usr/bin/env bash
# The program's start as a person sees it, on a virtual display (xvfb-run, Qt Quick's
# software backend), in a fresh home each time, 5 starts alternating with a peer (a toy
# Qt Quick window, bench_ui_toy):
#   - milliseconds from exec to the main window's first frame, median; target <= 1500 ms;
#   - the program's resident memory 5 s after its start, median; target <= 150 MB;
#   - a second start without arguments: milliseconds from its exec to the first
#     instance showing its main window, median; target <= 500 ms.
# The log is polled every 10 ms, so a figure is late by up to 10 ms, alike for both.
# Run by hand (not in CI). SKIP_BUILD=1 uses build/release as it is.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build/release}"
RUNS=5
if [ -z "${SKIP_BUILD:-}" ]; then
    "$ROOT/scripts/setup" release
    cmake -S "$ROOT" -B "$BUILD" -DVELMORA_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target velmora-companion bench_ui_toy -j4 >/dev/null
fi
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 2; }
export COMPANION="$BUILD/app/velmora-companion" TOY="$BUILD/bench/bench_ui_toy" RUNS

# Inside the display: one line per start, "program|toy MS RSS_KB RAISE_MS".
measure() {
    set -euo pipefail
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    # Starts $2 with its log in $work/log; prints the milliseconds to the first frame
    # and, for the program, its resident kB 5 s after the start.
    start() {
        local kind="$1" command="$2" home="$work/home-$RANDOM"
        mkdir -p -m 700 "$home/run"
        mkdir -p "$home/config/Velmora Companion"
        echo '{"port": 0}' >"$home/config/Velmora Companion/defaults.json"
        : >"$work/log"
        local begun
        begun=$(date +%s%N)
        export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
            XDG_RUNTIME_DIR="$home/run" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus"
        script -qefc "exec $command" "$work/log" >/dev/null 2>&1 </dev/null &
        local wrapper=$! shown=""
        for _ in $(seq 1000); do
            grep -qF "The main window is on screen" "$work/log" && { shown=$(date +%s%N); break; }
            sleep 0.01
        done
        [[ -n "$shown" ]] || { echo "no first frame from $kind" >&2; cat "$work/log" >&2; exit 1; }
        local rss=0 raise=0
        if [[ "$kind" == program ]]; then
            sleep "$(awk -v ms=$(((shown - begun) / 1000000)) 'BEGIN { s = 5 - ms / 1000; print (s > 0 ? s : 0) }')"
            local child
            child="$(pgrep -P "$wrapper" | head -n1)"
            rss="$(awk '/^VmRSS/ { print $2 }' "/proc/$child/status")"
            local again raised=""
            again=$(date +%s%N)
            "$command"
            for _ in $(seq 500); do
                grep -qF "Showing the main window" "$work/log" && { raised=$(date +%s%N); break; }
                sleep 0.01
            done
            [[ -n "$raised" ]] || { echo "a second start did not raise the window" >&2; exit 1; }
            raise=$(((raised - again) / 1000000))
        fi
        pkill -TERM -P "$wrapper" || true
        wait "$wrapper" || true
        echo "$kind $(((shown - begun) / 1000000)) $rss $raise"
    }
    for ((i = 0; i < RUNS; i++)); do
        start program "$COMPANION"
        start toy "$TOY"
    done
}
# xvfb-run is a POSIX shell script, which drops exported bash functions: the function goes as text.
rows="$(xvfb-run -a -s "-screen 0 1280x800x24" env QT_QUICK_BACKEND=software bash -c "$(declare -f measure); measure")"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
program_ms="$(awk '$1 == "program" { print $2 }' <<<"$rows" | median)"
toy_ms="$(awk '$1 == "toy" { print $2 }' <<<"$rows" | median)"
rss_kb="$(awk '$1 == "program" { print $3 }' <<<"$rows" | median)"
raise_ms="$(awk '$1 == "program" { print $4 }' <<<"$rows" | median)"
echo "starts: $(awk '$1 == "program" { printf "%s ", $2 }' <<<"$rows")ms (toy: $(awk '$1 == "toy" { printf "%s ", $2 }' <<<"$rows")ms)"
printf 'first frame  %5d ms median of %d  (toy window %d ms, %.2fx)  target <= 1500 ms\n' \
    "$program_ms" "$RUNS" "$toy_ms" "$(awk -v a="$program_ms" -v b="$toy_ms" 'BEGIN { print a / b }')"
printf 'memory at 5 s  %4d MB median of %d  target <= 150 MB\n' "$((rss_kb / 1024))" "$RUNS"
printf 'second start to raised window  %d ms median of %d  target <= 500 ms\n' "$raise_ms" "$RUNS"
