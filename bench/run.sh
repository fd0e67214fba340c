#!/bin/sh
# The benchmarks, each a story of our own run headless to its end:
#   cpu      bench/cpu.inf: calls and recursion, arithmetic, table loops,
#            object-tree moves, property reads;
#   output   bench/output.inf: long texts wrapped in the lower window, a
#            status line every turn, nested memory streams;
#   startup  two stories of about 100 KB and 250 KB written by
#            bench/make_story.sh, from the command to the first prompt;
#   terminal bench/redraw.inf on the terminal back end in a pseudo-terminal
#            (script and strace needed): what a full 80 x 22 redraw sends
#            to the terminal - one refresh at the key wait, in how many
#            write calls.
# The interpreter is built twice: a plain build, configured like any other,
# and a counting build (VELT_COUNT_INSTRUCTIONS) that reports the Z-machine
# instructions executed and the characters printed. The counter exists only
# in the counting build; every other figure comes from the plain build:
#   time           best of several runs (startup: to the first prompt,
#                  bench/first_prompt.pl);
#   host/Z         host instructions (valgrind --tool=callgrind, whole run)
#                  per Z-machine instruction;
#   host/char      the same per printed character (output);
#   peak heap      valgrind --tool=massif, against the story's size;
#   peak resident  GNU time's maximum resident set size.
# Usage: bench/run.sh [build-directory [benchmark...]]
#        (default: build-bench, cpu output startup, and terminal when script
#        and strace are there)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-bench}
[ $# -gt 0 ] && shift
default="cpu output startup"
command -v script >/dev/null 2>&1 && command -v strace >/dev/null 2>&1 && default="$default terminal"
benchmarks=${*:-$default}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${VELT_BENCH_JOBS:-4}

for tool in cmake inform6 valgrind perl; do
  command -v $tool >/dev/null 2>&1 || { echo "bench: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

echo "bench: building (plain and counting) in $out" >&2
build() {  # build <dir> [cmake options...]
  dir=$1
  shift
  if ! { cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELT_TESTS=OFF "$@" &&
         cmake --build "$dir" -j "$jobs" --target velt; } > "$dir.log" 2>&1; then
    cat "$dir.log" >&2
    exit 1
  fi
}
build "$out/plain"
build "$out/count" -DCMAKE_CXX_FLAGS=-DVELT_COUNT_INSTRUCTIONS

cd "$out"
compile() {  # compile <source> <story>
  inform6 -q -v5 "$1" "$2" > "$2.log" 2>&1 || { cat "$2.log" >&2; exit 1; }
}

run() {  # run <story> <velt> [valgrind...]: the story to its end, headless, one line of input
  story=$1
  velt=$2
  shift 2
  printf '\n' | VELT_DISPLAY=headless "$@" "$velt" "$story"
}

counted() {  # counted <story> <what>: instructions or characters from the counting build
  run "$1" ./count/velt > /dev/null 2> "$1.count"
  n=$(sed -n "s/^velt: \([0-9]*\) $2 .*\$/\1/p" "$1.count")
  [ -n "$n" ] || { echo "bench: no count of $2 for $1" >&2; cat "$1.count" >&2; exit 1; }
  echo "$n"
}

best_time() {  # best_time <story> <runs>: microseconds, best of the runs
  best=""
  i=0
  while [ $i -lt "$2" ]; do
    start=$(date +%s%N)
    run "$1" ./plain/velt > /dev/null
    end=$(date +%s%N)
    t=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    i=$((i + 1))
  done
  echo "$best"
}

host_instructions() {  # host_instructions <story>
  run "$1" ./plain/velt valgrind --tool=callgrind --callgrind-out-file="$1.callgrind" > /dev/null 2> "$1.callgrind.txt"
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$1.callgrind.txt"
}

peak_heap() {  # peak_heap <story>: bytes, useful heap at massif's peak
  run "$1" ./plain/velt valgrind --tool=massif --massif-out-file="$1.massif" > /dev/null 2> "$1.massif.txt"
  awk -F= '/^mem_heap_B=/ { if ($2 > max) max = $2 } END { print max + 0 }' "$1.massif"
}

peak_resident() {  # peak_resident <story>: kilobytes
  run "$1" ./plain/velt /usr/bin/time -f "%M" -o "$1.rss" > /dev/null
  tail -n 1 "$1.rss"
}

heap_line() {  # heap_line <story> <peak heap>
  awk -v p="$2" -v s="$(wc -c < "$1")" 'BEGIN {
    printf "  peak heap (massif): %.0f bytes; story %.0f bytes; heap - story = %.0f bytes (target: under 1048576)\n", p, s, p - s }'
}

for benchmark in $benchmarks; do
  case $benchmark in
    cpu)
      compile "$root/bench/cpu.inf" cpu.z5
      instructions=$(counted cpu.z5 instructions)
      run cpu.z5 ./plain/velt > cpu.output
      time_us=$(best_time cpu.z5 5)
      host=$(host_instructions cpu.z5)
      heap=$(peak_heap cpu.z5)
      rss=$(peak_resident cpu.z5)
      echo "cpu (bench/cpu.inf):"
      sed -n '/[a-z] -\{0,1\}[0-9]/p' cpu.output | sed 's/^/  story: /'
      echo "  Z-machine instructions: $instructions"
      awk -v us="$time_us" -v n="$instructions" 'BEGIN {
        printf "  time (best of 5): %.1f ms, %.1f ns per Z-machine instruction\n", us / 1000, us * 1000 / n }'
      awk -v h="$host" -v n="$instructions" 'BEGIN {
        printf "  host instructions (callgrind, whole run): %.0f, %.1f per Z-machine instruction (target: at most 30)\n", h, h / n }'
      heap_line cpu.z5 "$heap"
      echo "  peak resident: $rss KB"
      ;;
    output)
      compile "$root/bench/output.inf" output.z5
      instructions=$(counted output.z5 instructions)
      characters=$(counted output.z5 characters)
      time_us=$(best_time output.z5 5)
      host=$(host_instructions output.z5)
      heap=$(peak_heap output.z5)
      rss=$(peak_resident output.z5)
      echo "output (bench/output.inf, headless):"
      echo "  Z-machine instructions: $instructions; characters printed: $characters"
      awk -v us="$time_us" -v c="$characters" 'BEGIN {
        printf "  time (best of 5): %.1f ms, %.1f ns per character\n", us / 1000, us * 1000 / c }'
      awk -v h="$host" -v n="$instructions" -v c="$characters" 'BEGIN {
        printf "  host instructions (callgrind, whole run): %.0f, %.1f per Z-machine instruction, %.1f per character (target: at most 200)\n", h, h / n, h / c }'
      heap_line output.z5 "$heap"
      echo "  peak resident: $rss KB"
      ;;
    startup)
      for kb in 100 250; do
        "$root/bench/make_story.sh" $kb > start$kb.inf
        compile start$kb.inf start$kb.z5
        instructions=$(counted start$kb.z5 instructions)
        times=$(VELT_DISPLAY=headless perl "$root/bench/first_prompt.pl" 20 ./plain/velt start$kb.z5)
        host=$(host_instructions start$kb.z5)
        heap=$(peak_heap start$kb.z5)
        rss=$(peak_resident start$kb.z5)
        echo "startup ($kb KB story, $(wc -c < start$kb.z5) bytes):"
        echo "  Z-machine instructions: $instructions"
        echo "$times" | awk '{ printf "  time to the first prompt (20 runs): best %.2f ms, median %.2f ms (target: under 10 ms for 250 KB)\n", $1 / 1000, $2 / 1000 }'
        echo "  host instructions (callgrind, whole run): $host"
        heap_line start$kb.z5 "$heap"
        echo "  peak resident: $rss KB"
      done
      ;;
    terminal)
      compile "$root/bench/redraw.inf" redraw.z5
      velt=$out/plain/velt
      # Keys a little apart: the first ends the first screenful's wait, the
      # second the wait after the second screenful, the third the exit.
      { sleep 1; printf x; sleep 1; printf y; sleep 1; printf z; sleep 1; } |
        TERM=xterm-256color strace -f -e trace=write,read,execve -o redraw.strace \
          script -qc "stty rows 24 cols 80; $velt redraw.z5" /dev/null > /dev/null 2>&1 || true
      pid=$(grep "execve(\"$velt\"" redraw.strace | awk '{ print $1 }')
      # The writes to the terminal between one key read and the next.
      grep "^$pid " redraw.strace | grep -E 'write\(1,|read\(0,' | sed 's/^[0-9]* *//' | awk '
        /^read\(0/ { waits++; if (waits == 1) { w = 0; b = 0 } else if (waits == 2) { rw = w; rb = b } next }
        # The byte count is the call'"'"'s third argument (the result may come on a later line).
        { if (match($0, /, [0-9]+(\)| <unfinished)/)) { n = substr($0, RSTART + 2); sub(/[^0-9].*/, "", n); b += n }; w++ }
        END {
          print "terminal (bench/redraw.inf, 80 x 22):"
          if (waits < 2) { print "  no second key wait seen"; exit 1 }
          printf "  full redraw (every row changed): one refresh at the key wait, %d bytes in %d write calls for 1760 cells\n", rb, rw
        }'
      ;;
    *)
      echo "bench: no benchmark $benchmark (cpu, output, startup, terminal)" >&2
      exit 1
      ;;
  esac
done
