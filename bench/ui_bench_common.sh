# Sourced by the screens' benchmarks: `ui_bench TARGET` builds TARGET in a release tree
# (unless SKIP_BUILD is set) and prints its path; `median` and `field NAME` read the runs'
# "NAME=value" lines.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build/release}"

ui_bench() {
    if [ -z "${SKIP_BUILD:-}" ]; then
        "$ROOT/scripts/setup" release >&2
        cmake --build "$BUILD" --target "$1" -j3 >/dev/null
    fi
    echo "$BUILD/ui/gallery/$1"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -nE "s/(^|.* )$1=([0-9.]+).*/\2/p"; }
