#!/usr/bin/env bash
# Batch benchmark: real photographs fitted into 1200 × 1200 (Lanczos3) and
# written as JPEG quality 85 with 1, 4 and 8 workers, by
#   ours       our batch engine (batch_bench)
#   vips       libvips as a library in one process (batch_vips_peer: vips_resize,
#              gap 0) with the same worker count and our JPEG settings (4:4:4,
#              optimised Huffman tables)
#   vips-thumb the same driver through vips_thumbnail (JPEGs reduced on load)
#   mogrify    ImageMagick, one file per process, one process per worker slot
# on four sets: camera photos (mate-backgrounds, 1-5 MP), the wallpapers
# (100 pictures), and 20 pictures each of 24 MP and 50 MP made from real
# photographs. The tools run interleaved, REPS times each; the table shows
# the medians of pictures per second and of peak memory (summed over every
# process of a run) and the median of the per-repetition ratios.
# Then the quality check: PSNR against an exact Lanczos3 reduction of the
# full-size decode, for 5 pictures of 24 and 50 MP.
#   VANTEQ_BUILD   release build folder (holds bench/batch_bench)
#   VANTEQ_PHOTOS  photo cache from scripts/fetch-photos.sh
#   REPS           repetitions (default 3)
#   SETS           sets to run (default "camera wallpapers 24mp 50mp")
#   WORKERS        worker counts (default "1 4 8")
#   TOOLS          tools to run beside ours (default "vips vips-thumb mogrify")
set -euo pipefail
source "$(dirname "$0")/lib.sh"
export VIPS_WARNING=0
photos=$(photo_cache)
tool=$(bench_tool batch_bench)
quality_tool=$(bench_tool batch_quality_bench)
box=1200
quality=85
reps=${REPS:-3}
sets=${SETS:-camera wallpapers 24mp 50mp}
worker_counts=${WORKERS:-1 4 8}
sets_dir=$(photo_sets_dir "$photos")

peer="$work/batch_vips_peer"
cc -O2 -o "$peer" "$root/bench/batch_vips_peer.c" $(pkg-config --cflags --libs vips) -lpthread ||
  { echo "batch.sh: cannot build the libvips peer (libvips-dev)" >&2; exit 1; }

# --- Measuring -------------------------------------------------------------

# "seconds peak_kib" of a command; peak memory is the largest sum of the
# resident memory of the command and all its descendants, sampled every 20 ms
# (and for a single process never below its own maximum from /usr/bin/time).
measure() {
  local t0 t1
  t0=$(date +%s%N)
  setsid /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" &
  local pid=$! peak=0
  while kill -0 "$pid" 2>/dev/null; do
    local sum
    sum=$(ps -o rss= -g "$pid" 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
    (( sum > peak )) && peak=$sum
    sleep 0.02
  done
  wait "$pid" || { echo "batch.sh: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
  t1=$(date +%s%N)
  local own
  own=$(tail -n 1 "$work/time.txt")
  (( own > peak )) && peak=$own
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $peak"
}

check_outputs() {
  local got
  got=$(find "$1" -type f | wc -l)
  [[ "$got" -eq "$2" ]] || { echo "batch.sh: $3 wrote $got files, expected $2" >&2; exit 1; }
}

# run_tool TOOL SET_DIR LIST COUNT WORKERS → "seconds peak_kib"
run_tool() {
  local name=$1 dir=$2 list=$3 count=$4 workers=$5 out="$work/out-$1" result
  rm -rf "$out" && mkdir -p "$out"
  case $name in
    ours) result=$(measure "$tool" "$dir" "$out" "$workers" "$box" "$quality") ;;
    vips) result=$(measure "$peer" resize "$list" "$out" "$workers" "$box" "$quality") ;;
    vips-thumb) result=$(measure "$peer" thumbnail "$list" "$out" "$workers" "$box" "$quality") ;;
    mogrify) result=$(measure sh -c 'MAGICK_THREAD_LIMIT=1 xargs -P "$1" -n 1 mogrify -path "$2" \
      -resize "$3x$3>" -filter Lanczos -quality "$4" -sampling-factor 1x1 <"$0"' \
      "$list" "$workers" "$out" "$box" "$quality") ;;
  esac
  check_outputs "$out" "$count" "$name"
  echo "$result"
}

median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

read -r -a tools <<<"ours ${TOOLS:-vips vips-thumb mogrify}"
echo "machine load before the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $reps interleaved repetitions"
for set in $sets; do
  ensure_set "$set"
  dir="$sets_dir/$set"
  find "$dir" -maxdepth 1 -name '*.jpg' | sort >"$work/list.txt"
  count=$(wc -l <"$work/list.txt")
  echo
  echo "== set $set: $count pictures (first $(vipsheader "$(head -n 1 "$work/list.txt")" | cut -d' ' -f2))"
  printf '%-8s %-11s %10s %10s %14s %14s\n' workers tool 'pics/s' 'peak MiB' 'ours/tool' 'ours mem/tool'
  for workers in $worker_counts; do
    rm -f "$work"/rec-*
    for ((r = 0; r < reps; r++)); do
      # Each repetition starts with another tool, so drifting load is shared out.
      for ((k = 0; k < ${#tools[@]}; k++)); do
        name=${tools[$(((k + r) % ${#tools[@]}))]}
        read -r secs kib < <(run_tool "$name" "$dir" "$work/list.txt" "$count" "$workers")
        echo "$r $secs $kib" >>"$work/rec-$name"
      done
    done
    for name in "${tools[@]}"; do
      speed=$(awk -v c="$count" '{ print c / $2 }' "$work/rec-$name" | median)
      mib=$(awk '{ print $3 / 1024 }' "$work/rec-$name" | median)
      # Median over repetitions of (their time / our time) and (our memory / theirs).
      ratio=$(join "$work/rec-ours" "$work/rec-$name" | awk '{ print $4 / $2 }' | median)
      mem=$(join "$work/rec-ours" "$work/rec-$name" | awk '{ print $3 / $5 }' | median)
      printf '%-8s %-11s %10.2f %10.0f %13.2fx %13.2fx\n' "$workers" "$name" "$speed" "$mib" "$ratio" "$mem"
    done
  done
done

# --- Quality -----------------------------------------------------------------
echo
echo "== quality: PSNR (dB) of the fitted picture against an exact Lanczos3 reduction of the full-size decode"
for set in 24mp 50mp; do
  ensure_set "$set"
  find "$sets_dir/$set" -maxdepth 1 -name '*.jpg' | sort | awk 'NR % 4 == 1' | head -n 5 >"$work/qlist.txt"
  rm -rf "$work/qvips" && mkdir -p "$work/qvips"
  "$peer" thumbnail "$work/qlist.txt" "$work/qvips" 1 "$box" "$quality" png >/dev/null
  args=()
  while read -r f; do
    b=$(basename "$f" .jpg)
    args+=("$f" "$work/qvips/$b.png")
  done <"$work/qlist.txt"
  echo "-- $set (ours batch: the batch pipeline; ours full: full-size decode; 1/8..1/2: each reduced decode)"
  "$quality_tool" "$box" "${args[@]}"
done
