#!/usr/bin/env bash
# The play screen with 8 Apple TVs, 8 recent items and a video playing, taking 1,000 model
# changes that each move only the status position (velmora-ui-play-bench, offscreen, Qt
# Quick's software backend), beside a bare window that redraws only a bar and two times;
# 3 runs, medians:
#   - GUI-thread milliseconds per change, from the change to its drawn frame; target <= 1;
#   - card and tile delegates made after the first frame; target 0.
# Run by hand (not in CI). SKIP_BUILD=1 uses build/release as it is.
set -euo pipefail

source "$(dirname "$0")/ui_bench_common.sh"
BENCH="$(ui_bench velmora-ui-play-bench)"

runs="$(mktemp)"
trap 'rm -f "$runs"' EXIT
for _ in 1 2 3; do "$BENCH" 1000 >>"$runs"; done
change="$(field change_ms <"$runs" | median)"
frame="$(field frame_ms <"$runs" | median)"
bare="$(field bare_frame_ms <"$runs" | median)"
made="$(field made <"$runs" | median)"
after="$(field made_after_first_frame <"$runs" | median)"
printf 'change told         %8s ms   (model observers, view models, bindings)\n' "$change"
printf 'change to frame     %8s ms   (target <= 1; bare window %s ms)\n' "$frame" "$bare"
printf 'delegates made      %8s      (%s after the first frame; target 0)\n' "$made" "$after"
printf 'load               %s\n' "$(uptime | sed 's/.*load average: //')"
