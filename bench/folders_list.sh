#!/usr/bin/env bash
# The Shared Folders screen with one expanded folder of 10,000 scanned videos beside the
# same screen with 10 (velmora-ui-folders-bench, offscreen, Qt Quick's software backend),
# 3 runs each, medians:
#   - milliseconds to switch the video filter until the next frame (median of 20 per run);
#     target <= 20 ms;
#   - list rows made since the list opened, through the filter switches and while the page
#     scrolls its 400 rows top to bottom; target <= 60 (a 1,000-row toy list made 52);
#   - resident memory above the 10-item screen; target <= 40 MB.
# Run by hand (not in CI). SKIP_BUILD=1 uses build/release as it is.
set -euo pipefail

source "$(dirname "$0")/ui_bench_common.sh"
BENCH="$(ui_bench velmora-ui-folders-bench)"

big="$(mktemp)" small="$(mktemp)"
trap 'rm -f "$big" "$small"' EXIT
for _ in 1 2 3; do
    "$BENCH" 10000 >>"$big"
    "$BENCH" 10 >>"$small"
done
filter="$(field filter_ms <"$big" | median)"
delegates="$(field delegates <"$big" | median)"
rss_big="$(field rss_kb <"$big" | median)"
rss_small="$(field rss_kb <"$small" | median)"
above=$(( (${rss_big%.*} - ${rss_small%.*}) / 1024 ))
printf 'filter switch    %8s ms   (target <= 20)\n' "$filter"
printf 'rows made        %8s      (target <= 60)\n' "$delegates"
printf 'memory above 10  %8s MB   (target <= 40; %s kB against %s kB)\n' "$above" "$rss_big" "$rss_small"
