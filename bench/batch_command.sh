#!/usr/bin/env bash
# The command layer's share of a batch: the 100-photo set of batch.sh (run
# batch.sh first to build it) fitted into 1200 × 1200 as JPEG 85 with 4
# workers, by run_batch alone and through "start_batch" with its events,
# report and history record. The command layer should add under 2 %.
#   VANTEQ_BUILD   release build folder (holds bench/batch_command_bench)
#   VANTEQ_PHOTOS  photo cache from scripts/fetch-photos.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
photos=$(photo_cache)
tool=$(bench_tool batch_command_bench)
set_dir="$photos/batch-set"
[[ -d "$set_dir" ]] || { echo "$driver: $set_dir missing (run bench/batch.sh first)" >&2; exit 1; }
VANTEQ_BATCH_SET="$set_dir" run_ours csv "$tool"
engine=$(ours_ms BM_RunBatch)
command=$(ours_ms BM_StartBatchCommand)
awk -v e="$engine" -v c="$command" 'BEGIN {
  o = (c - e) / e * 100
  printf "start_batch %.0f ms   run_batch %.0f ms   command layer %+.2f %% (target under 2 %%) %s\n", c, e, o, (o < 2 ? "ok" : "OVER")
}'
