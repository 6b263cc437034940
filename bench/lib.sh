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

# --- Photo sets ----------------------------------------------------------------
# Sets of pictures made once from the photo cache, shared by the drivers:
# camera (the camera photos), wallpapers (100 pictures), 24mp and 50mp (20
# pictures each). The builders read $photos and write into $sets_dir.

# photo_sets_dir PHOTOS: the sets' folder in the photo cache (created).
photo_sets_dir() {
  mkdir -p "$1/batch-sets"
  echo "$1/batch-sets"
}

# wallpapers: every wallpaper with a side of at least 1000 px, as JPEG (PNG
# and WebP converted); when there are fewer than 100, the rest are centre
# crops (80 %) of the same pictures, so every file is a different picture.
build_wallpapers() {
  local out=$1 count=100 sources=()
  for f in "$photos"/wallpapers/*; do
    local w h
    w=$(vipsheader -f width "$f" 2>/dev/null) || continue
    h=$(vipsheader -f height "$f" 2>/dev/null) || continue
    (( w >= 1000 || h >= 1000 )) && sources+=("$f")
  done
  (( ${#sources[@]} > 0 )) || { echo "$driver: no large wallpapers in $photos" >&2; exit 1; }
  local n=0 round=0
  while (( n < count )); do
    for f in "${sources[@]}"; do
      (( n < count )) || break
      local dst
      dst=$(printf '%s/photo%03d.jpg' "$out" "$n")
      if (( round == 0 )); then
        vips copy "$f" "$dst[Q=92,strip]" 2>/dev/null
      else
        local w h
        w=$(vipsheader -f width "$f"); h=$(vipsheader -f height "$f")
        vips crop "$f" "$dst[Q=92,strip]" $((w / 10)) $((h / 10)) $((w * 8 / 10)) $((h * 8 / 10)) 2>/dev/null
      fi
      n=$((n + 1))
    done
    round=$((round + 1))
  done
}

build_camera() { cp "$photos"/camera/*.jpg "$1/"; }

# WIDTHxHEIGHT pictures as cameras write them (4:2:0, quality 92): 3:2 cuts
# of the largest real photographs (left and right part of each) enlarged
# with Lanczos3, so every picture is different and photographic.
build_large() {
  local out=$1 tw=$2 th=$3 count=20 sources=() n=0
  sources=("$photos"/large/*.jpg "$photos"/camera/*.jpg)
  for f in "$photos"/wallpapers/*_5120x2880.jpg "$photos"/wallpapers/*_5120x2880.png; do
    [[ -e "$f" ]] && sources+=("$f")
  done
  while (( n < count )); do
    for f in "${sources[@]}"; do
      for side in 0 1; do
        (( n < count )) || break 2
        local w h cw ch x
        w=$(vipsheader -f width "$f"); h=$(vipsheader -f height "$f")
        ch=$h; cw=$((h * 3 / 2))
        (( cw > w )) && { cw=$w; ch=$((w * 2 / 3)); }
        x=$(( side == 0 ? 0 : w - cw ))
        vips crop "$f" "$work/cut.v" "$x" $(((h - ch) / 2)) "$cw" "$ch"
        vips resize "$work/cut.v" "$work/big.v" "$(awk -v a="$tw" -v b="$cw" 'BEGIN { printf "%.8f", a / b }')" \
          --vscale "$(awk -v a="$th" -v b="$ch" 'BEGIN { printf "%.8f", a / b }')" --kernel lanczos3
        vips copy "$work/big.v" "$(printf '%s/photo%02d.jpg' "$out" "$n")[Q=92,strip]"
        n=$((n + 1))
      done
    done
  done
  rm -f "$work/cut.v" "$work/big.v"
}

# ensure_set NAME: builds the set once (under a lock shared with other runs).
ensure_set() {
  local name=$1 dir="$sets_dir/$1"
  exec 9>"$sets_dir/.$name.lock"
  flock 9
  if [[ ! -f "$dir/.done" ]]; then
    rm -rf "$dir" && mkdir -p "$dir"
    case $name in
      camera) build_camera "$dir" ;;
      wallpapers) build_wallpapers "$dir" ;;
      24mp) build_large "$dir" 6000 4000 ;;
      50mp) build_large "$dir" 8688 5792 ;;
    esac
    touch "$dir/.done"
  fi
  flock -u 9
}
