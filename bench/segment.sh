#!/usr/bin/env bash
# Segmentation benchmark: one 256 x 256 inference of the embedded model on one
# thread (milliseconds and GFLOP/s; target at most 15 ms), the scalar kernels
# for comparison, predict_mask on a 24-megapixel photograph, and a whole
# background-removal job of 20 portrait photos of 12 megapixels through the
# "ai_remove_background" command (pictures per second, peak memory).
#   VANTEQ_BUILD   release build folder    VANTEQ_PHOTOS  photo cache folder
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench=$(bench_tool ai_mediapipe_bench)
photos=$(photo_cache)
portrait="$photos/skimage/astronaut.png"
photo=$(ls "$photos"/wallpapers/*5120x2880*.jpg 2>/dev/null | head -n 1 || true)
[[ -n "$photo" ]] || photo=$(ls "$photos"/wallpapers/* | head -n 1)
echo "portrait: $(basename "$portrait"); 24 MP picture: $(basename "$photo") scaled to 6000 x 4000"
convert "$portrait" -depth 8 "rgba:$work/portrait.rgba"
convert "$photo" -strip -resize '6000x4000!' -depth 8 "rgba:$work/photo24.rgba"

VANTEQ_SEGMENT_PORTRAIT="$work/portrait.rgba" VANTEQ_SEGMENT_PHOTO24="$work/photo24.rgba" \
  run_ours json "$bench"
python3 - "$work/ours.json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
infer = runs.get("BM_Infer/min_time:2.000/real_time") or next(v for k, v in runs.items() if k.startswith("BM_Infer/"))
print(f"\ninference 256x256, 1 thread ({infer.get('label', '')}): {infer['real_time']:.2f} ms, "
      f"{infer['FLOP'] / 1e9:.1f} GFLOP/s ({infer['GFLOP_per_run']:.3f} GFLOP each); target <= 15 ms")
scalar = next(v for k, v in runs.items() if k.startswith("BM_InferScalar"))
print(f"inference with scalar kernels: {scalar['real_time']:.2f} ms, {scalar['FLOP'] / 1e9:.1f} GFLOP/s")
p = next(v for k, v in runs.items() if k.startswith("BM_PredictMask24MP"))
print(f"predict_mask 6000x4000: {p['real_time']:.1f} ms (prep {p['prep_ms']:.1f}, infer {p['infer_ms']:.1f}, "
      f"upscale {p['upscale_ms']:.1f})")
PY

# The whole job: decode, predict and save the session of every picture, as the
# AI studio runs it. Four variants of the portrait, cut to 3:4 and scaled to
# 3000 x 4000, named 20 times.
job=$(bench_tool ai_job_run)
"$im" "$portrait" -gravity center -crop 384x512+0+0 +repage -resize '3000x4000!' -quality 92 "$work/job-0.jpg"
"$im" "$work/job-0.jpg" -flop -quality 92 "$work/job-1.jpg"
"$im" "$work/job-0.jpg" -modulate 110 -quality 92 "$work/job-2.jpg"
"$im" "$work/job-1.jpg" -modulate 90 -quality 92 "$work/job-3.jpg"
for i in $(seq 0 19); do cp "$work/job-$((i % 4)).jpg" "$work/portrait-$(printf %02d "$i").jpg"; done
"$job" "$work"/portrait-*.jpg >"$work/job.json"
python3 - "$work/job.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print(f"ai_remove_background, {r['pictures']} portraits of 3000x4000: {r['seconds']:.2f} s, "
      f"{r['picturesPerSecond']:.2f} pictures/s, peak memory {r['peakRssMiB']:.0f} MiB "
      f"(budget {r['budgetMiB']:.0f} MiB; done {r['done']}, failed {r['failed']})")
PY
