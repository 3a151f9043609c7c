#!/usr/bin/env bash
# The Locations screen's typing stall and the time to show 200 servers and 200 streams
# (velmora-ui-locations-bench, offscreen, Qt Quick's software backend; medians of 3 runs
# inside it), with the machine's load before and after, since other work shares it.
# Targets: a stall of at most 16 ms between keystrokes, 150 ms to show the lists.
# Run by hand (not in CI). SKIP_BUILD=1 uses build/release as it is.
set -euo pipefail

source "$(dirname "$0")/ui_bench_common.sh"
BENCH="$(ui_bench velmora-ui-locations-bench)"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$BENCH" 2>/dev/null || status=$?
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
