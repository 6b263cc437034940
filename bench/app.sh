#!/usr/bin/env bash
# The application around the batch engine: the 100-photo set of batch.sh
# (run batch.sh first to build it) exported from the page in the real release
# window under Xvfb (fit 1200 × 1200, JPEG 85), timed from the click on
# "Export all" to the finished sheet, against run_batch alone (batch_bench)
# on the same files with the same worker count, interleaved REPS times (the
# best run of each side judged, the medians shown beside; also the job's own
# run_batch time inside the application, to tell where the time goes). The
# application should add under 5 %. Beside the times, the CPU seconds of the
# window's web process (WebKitWebProcess, from /proc) over each export and
# per second of an idle spell just before it: the page should use at most a
# quarter of a core while a job runs and under 2 % of one while idle.
#   VANTEQ_BUILD   release build folder (holds app/qd-vanteq, bench/batch_bench)
#   VANTEQ_PHOTOS  photo cache from scripts/fetch-photos.sh
#   WORKERS        worker count (default 4), REPS repetitions (default 5)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
photos=$(photo_cache)
tool=$(bench_tool batch_bench)
set_dir="$photos/batch-sets/wallpapers"
[[ -d "$set_dir" ]] || { echo "$driver: $set_dir missing (run bench/batch.sh first)" >&2; exit 1; }
for bin in app/qd-vanteq app/shell_drag_source; do
  [[ -x "$build/$bin" ]] || { echo "$driver: $build/$bin missing (build the release tree first)" >&2; exit 1; }
done
bash "$root/app/tests/smoke/run.sh" "$root/bench/app_export.mjs" "$build/app/qd-vanteq" "$build/app/shell_drag_source" \
  "$work/out" --set "$set_dir" --engine "$tool" --workers "${WORKERS:-4}" --reps "${REPS:-5}" --page-src "$root/app/page/src"
