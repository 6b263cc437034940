#!/usr/bin/env bash
# Reservation benchmark: each decode and conversion path of one picture
# (VANTEQ_RESERVE_MP megapixels, default 16) run in a child process, its
# peak resident memory beside the bytes reserved for it and their ratio
# (above 1.00 the reservation does not hold).
#   VANTEQ_BUILD   release build folder
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench=$(bench_tool reserve_bench)
"$bench"
