#!/bin/bash
# Fuzzes the named targets side by side, each on one core, for a time:
#   fuzz/run.sh [-t SECONDS] [-o DIR] [-n] TARGET...
# -t  run time per target (default 600)
# -o  where the runs go (default build-fuzz-afl/fuzz/runs); each target's
#     findings stay in DIR/TARGET (AFL: default/crashes and default/hangs;
#     libFuzzer: crash-*, timeout-*, leak-*)
# -n  do not build first (fuzz/build.sh)
# Targets are listed in fuzz/targets.sh; "all" names every one of them (ten:
# give fewer where cores are short). At the end each target's run time,
# executions and findings are printed, and every input an AFL target kept is
# run once more with leak detection on. The exit status is 1 when anything
# was found.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=600
out=$root/build-fuzz-afl/fuzz/runs
build=1
while getopts "t:o:n" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    o) out=$OPTARG ;;
    n) build=0 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
. fuzz/targets.sh
if [ $# -eq 0 ]; then echo "usage: fuzz/run.sh [-t SECONDS] [-o DIR] [-n] TARGET... | all" >&2; exit 2; fi
if [ "$1" = all ]; then set -- $(fuzz_targets | awk '{print $1}'); fi
[ $build -eq 1 ] && sh fuzz/build.sh
mkdir -p "$out"
out=$(cd "$out" && pwd)

afl=$root/build-fuzz-afl
lib=$root/build-fuzz-lib
stories=$afl/fuzz/stories

# The line of fuzz_targets for a target.
target_line() { fuzz_targets | awk -v t="$1" '$1 == t'; }

# The command line of a target with S and the program expanded.
command_of() {
  local engine=$1 program=$2; shift 2
  local dir=$afl/fuzz
  [ "$engine" = libfuzzer ] && dir=$lib/fuzz
  local words=("$dir/$program") w
  for w in "$@"; do words+=("${w/#S\//$stories/}"); done
  printf '%s\n' "${words[@]}"
}

start_target() {
  local name=$1 line engine program rest seeds dict
  line=$(target_line "$name")
  [ -n "$line" ] || { echo "run.sh: no target $name" >&2; exit 2; }
  read -r _ engine program rest <<< "$line"
  local words=($rest)
  local n=${#words[@]}
  seeds=${words[n-2]}
  dict=${words[n-1]}
  local args=("${words[@]:0:n-2}")
  mapfile -t cmd < <(command_of "$engine" "$program" "${args[@]}")
  local dir=$out/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ "$engine" = afl ]; then
    local dict_args=()
    [ "$dict" != - ] && dict_args=(-x "$root/fuzz/dict/$dict.dict")
    AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
      VELT_FUZZ_WORK=$dir/work \
      afl-fuzz -i "$afl/fuzz/seeds/$seeds" -o "$dir" -m none -t 3000 -V "$seconds" "${dict_args[@]}" \
      -- "${cmd[@]}" > "$dir/afl.log" 2>&1 &
  else
    local story=
    [ ${#cmd[@]} -gt 1 ] && story=${cmd[1]}
    mkdir -p "$dir/corpus"
    (cd "$dir" && VELT_FUZZ_STORY=$story "${cmd[0]}" -close_fd_mask=1 -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" corpus \
      > "$dir/libfuzzer.log" 2>&1) &
  fi
}

report_target() {
  local name=$1 line engine dir=$out/$1
  line=$(target_line "$name")
  read -r _ engine _ <<< "$line"
  if [ "$engine" = afl ]; then
    local stats=$dir/default/fuzzer_stats
    if [ ! -f "$stats" ]; then echo "$name: no statistics (see $dir/afl.log)"; return; fi
    local start last execs crashes hangs
    start=$(awk -F' *: *' '$1 == "start_time" {print $2}' "$stats")
    last=$(awk -F' *: *' '$1 == "last_update" {print $2}' "$stats")
    execs=$(awk -F' *: *' '$1 == "execs_done" {print $2}' "$stats")
    crashes=$(find "$dir/default/crashes" -type f -name 'id:*' 2> /dev/null | wc -l)
    hangs=$(find "$dir/default/hangs" -type f -name 'id:*' 2> /dev/null | wc -l)
    echo "$name: $((last - start)) s, $execs executions, $crashes crashes, $hangs hangs"
    found=$((found + crashes + hangs))
  else
    local runs secs findings
    runs=$(grep -a -o 'Done [0-9]* runs in [0-9]* second' "$dir/libfuzzer.log" | tail -1 || true)
    findings=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
    echo "$name: ${runs:-no final line (see $dir/libfuzzer.log)}, $findings findings"
    found=$((found + findings))
  fi
}

# Runs every input an AFL target kept once more, with leak detection on.
leak_check() {
  local name=$1 line engine program rest dir=$out/$1
  line=$(target_line "$name")
  read -r _ engine program rest <<< "$line"
  [ "$engine" = afl ] || return 0
  local words=($rest)
  local n=${#words[@]}
  mapfile -t cmd < <(command_of "$engine" "$program" "${words[@]:0:n-2}")
  local leaks=0 f
  for f in "$dir"/default/queue/id:*; do
    [ -f "$f" ] || continue
    local run=("${cmd[@]}")
    run=("${run[@]/@@/$f}")
    if ! ASAN_OPTIONS=detect_leaks=1:exitcode=99 VELT_FUZZ_WORK=$dir/work timeout 20 "${run[@]}" \
        > /dev/null 2> "$dir/leak.err" < /dev/null; then
      if grep -q "LeakSanitizer\|ERROR: AddressSanitizer\|runtime error" "$dir/leak.err"; then
        leaks=$((leaks + 1))
        cp "$dir/leak.err" "$dir/leak-$(basename "$f" | tr ':,' '__').txt"
      fi
    fi
  done
  rm -f "$dir/leak.err"
  echo "$name: queue replayed with leak detection, $leaks reports"
  found=$((found + leaks))
}

found=0
for t in "$@"; do start_target "$t"; done
wait
for t in "$@"; do report_target "$t"; done
for t in "$@"; do leak_check "$t"; done
[ $found -eq 0 ]
