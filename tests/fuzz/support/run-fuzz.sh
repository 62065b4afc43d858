#!/usr/bin/env bash
# run-fuzz.sh <target> <seed corpus> <work corpus> <seconds>: a short fuzzing run for the normal test suite.
set -eu
target=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work"
dirs=("$work")
[ -d "$seeds" ] && dirs+=("$seeds")
exec "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "${dirs[@]}"
