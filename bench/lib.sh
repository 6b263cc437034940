# lib.sh: set-up shared by the benchmark drivers in this folder. Each driver
# sources it after `set -euo pipefail`; scripts/bench.sh does not run it.
#   VANTEQ_BUILD   release build folder (default build/release)
#   VANTEQ_PHOTOS  photo cache from scripts/fetch-photos.sh (fetched when unset)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTEQ_BUILD:-$root/build/release}"
driver="$(basename "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# bench_tool NAME: the benchmark binary NAME of the release tree; stops the
# driver when it has not been built.
bench_tool() {
  local tool="$build/bench/$1"
  [[ -x "$tool" ]] || { echo "$driver: $tool missing (build the release tree first)" >&2; return 1; }
  echo "$tool"
}

# photo_cache: the photo cache folder, fetched on first use.
photo_cache() { echo "${VANTEQ_PHOTOS:-$("$root/scripts/fetch-photos.sh")}"; }

# The real ImageMagick binary, so no wrapper in front of it adds to its times.
im=convert
for candidate in /usr/bin/convert-im6.q16 /usr/bin/convert; do
  [[ -x "$candidate" ]] && { im="$candidate"; break; }
done

# run_ours FORMAT TOOL [ARGS...]: runs a Google Benchmark binary, shows its
# table and keeps its results in $work/ours.FORMAT (csv or json).
run_ours() {
  local format=$1; shift
  "$@" --benchmark_format=console --benchmark_out="$work/ours.$format" --benchmark_out_format="$format" |
    grep -E '^(BM_|Benchmark|---)' || true
}

# ours_ms NAME: real time in ms of the benchmark whose name starts with NAME
# (from $work/ours.csv; the benchmarks report in milliseconds).
ours_ms() { awk -F, -v name="\"$1" 'index($0, name) == 1 { print $3; exit }' "$work/ours.csv"; }

# best_us RUNS COMMAND...: best wall time of RUNS runs of COMMAND, in µs.
best_us() {
  local runs=$1; shift
  local best="" i
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    local us=$(((t1 - t0) / 1000))
    [[ -z "$best" || $us -lt $best ]] && best=$us
  done
  echo "$best"
}

# best_ms COMMAND...: best of three wall-clock runs, in ms.
best_ms() {
  local us
  us=$(best_us 3 "$@")
  echo $((us / 1000))
}
