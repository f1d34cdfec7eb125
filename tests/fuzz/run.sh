#!/bin/sh
# Run every fuzz target of a fuzz build tree on its seeds and then on inputs of its own.
#   run.sh SOURCE_DIR FUZZ_BUILD_DIR RUNS [SECONDS] [NAME...]
# RUNS is the number of inputs per target (0: no limit), SECONDS a time limit per target
# (0: none). New interesting inputs go to FUZZ_BUILD_DIR/corpus/<name> (kept between
# runs, never into the source tree); a finding leaves its input and the fuzzer's log in
# FUZZ_BUILD_DIR/findings/ and ends the run with status 1.
set -u
src=$(cd "$1" && pwd); bld=$(cd "$2" && pwd); runs=$3; secs=${4:-0}
shift 3; [ $# -gt 0 ] && shift
names="$*"
[ -n "$names" ] || names=$(cd "$bld/fuzz" 2>/dev/null && ls *_fuzz 2>/dev/null | sed 's/_fuzz$//')
[ -n "$names" ] || { echo "no fuzz targets in $bld/fuzz"; exit 1; }
[ "$runs" -gt 0 ] 2>/dev/null || runs=-1
mkdir -p "$bld/findings"
status=0
for n in $names; do
  bin="$bld/fuzz/${n}_fuzz"
  [ -x "$bin" ] || { echo "fuzz $n: not built"; status=1; continue; }
  work="$bld/corpus/$n"
  mkdir -p "$work"
  seeds="$src/tests/fuzz/corpus/$n"
  [ -d "$seeds" ] || seeds=
  log="$bld/findings/$n-$$.log"
  start=$(date +%s)
  if "$bin" -runs="$runs" -max_total_time="$secs" -max_len=4096 -timeout=20 \
       -artifact_prefix="$bld/findings/$n-" -print_final_stats=1 \
       "$work" $seeds >"$log" 2>&1; then
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $n: ${done_runs:-?} runs in $(( $(date +%s) - start )) s, no finding"
    rm -f "$log"
  else
    echo "fuzz $n: FINDING (see $log)"
    tail -40 "$log"
    status=1
  fi
done
exit $status
