#!/usr/bin/env bash
# How long SIGTERM takes while a transcode runs and four listings wait, on a
# release build: the median of 3 against a limit of 3 s. Runs the quit test.
#   BUILD=build/release bench/quit.sh
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/release}"
program="$build/app/velmora-companion"
[[ -x "$program" ]] || { echo "no $program: scripts/setup release and build it first"; exit 2; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
times=()
for run in 1 2 3; do
    output="$(QUIT_LIMIT_MS=1000000 bash "$root/app/tests/quit.sh" "$program" "$root")" || { echo "$output"; exit 1; }
    ms="$(sed -n 's/^exit status 0 after \([0-9]*\) ms$/\1/p' <<<"$output")"
    echo "run $run: $ms ms"
    times+=("$ms")
done
median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)"
verdict=PASS
((median <= 3000)) || verdict=FAIL
echo "quit: median $median ms (limit 3000 ms) $verdict"
