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
#   playthrough
#            bench/playthrough.inf, a parser game of our own with the
#            standard library, played by the 200 commands of
#            bench/playthrough.txt: the cost of a turn, headless and on the
#            terminal back end (typed key by key by bench/type_keys.pl into
#            a pseudo-terminal, script and strace needed), per command =
#            (whole play-through - the same run given only its first
#            command) / 199; the bytes that reach the terminal per typed key;
#            start-up of the 250 KB story to its first key wait (host
#            instructions, and the story's bytes read); peak resident size of
#            the game grown to about 450 KB with bench/make_story.sh, over 1,
#            200 and 10,000 commands (the library saves undo every turn,
#            kept 100 levels deep by default).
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
#        (default: build-bench, cpu output startup, and terminal and
#        playthrough when script and strace are there)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-bench}
[ $# -gt 0 ] && shift
default="cpu output startup"
command -v script >/dev/null 2>&1 && command -v strace >/dev/null 2>&1 && default="$default terminal playthrough"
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
compile() {  # compile <source> <story> [inform6 switches...]
  source=$1
  story=$2
  shift 2
  inform6 -q -v5 "$@" "$source" "$story" > "$story.log" 2>&1 || { cat "$story.log" >&2; exit 1; }
}
library=${INFORM6_LIBRARY_DIR:-/usr/share/inform6/library}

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

played() {  # played <story> <commands> <velt> [wrapper...]: headless, the commands as input
  story=$1
  commands=$2
  velt=$3
  shift 3
  # The input ends after the last command; the run ends there, with status 1.
  VELT_DISPLAY=headless "$@" "$velt" "$story" < "$commands" || [ $? -eq 1 ]
}

played_count() {  # played_count <story> <commands>: Z-machine instructions (counting build)
  played "$1" "$2" ./count/velt > /dev/null 2> "$2.count"
  n=$(sed -n 's/^velt: \([0-9]*\) instructions .*$/\1/p' "$2.count")
  [ -n "$n" ] || { echo "bench: no count of instructions for $2" >&2; cat "$2.count" >&2; exit 1; }
  echo "$n"
}

played_host() {  # played_host <story> <commands>: host instructions, headless
  played "$1" "$2" ./plain/velt valgrind --tool=callgrind --callgrind-out-file="$2.callgrind" \
    > "$2.output" 2> "$2.callgrind.txt"
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$2.callgrind.txt"
}

typed() {  # typed <commands> <name> [tracer...] -- <command...>: in an 80 x 24 pseudo-terminal
  commands=$1
  name=$2
  shift 2
  tracer=""
  while [ "$1" != -- ]; do tracer="$tracer $1"; shift; done
  shift
  rm -f "$name.pid"
  # The shell writes its process id, then becomes the interpreter.
  perl "$root/bench/type_keys.pl" "$name.pid" "$commands" |
    TERM=xterm-256color timeout 600 $tracer script -qc "stty rows 24 cols 80; echo \$\$ > $name.pid; exec $*" /dev/null \
      > "$name.screen" 2>&1 || true
}

typed_host() {  # typed_host <story> <commands>: host instructions on the terminal back end
  typed "$2" "$2.terminal" -- valgrind --tool=callgrind --callgrind-out-file="$2.terminal.callgrind" \
    --log-file="$2.terminal.callgrind.txt" "$out/plain/velt" "$1"
  n=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$2.terminal.callgrind.txt")
  [ -n "$n" ] || { echo "bench: the terminal run of $2 did not end" >&2; exit 1; }
  echo "$n"
}

played_resident() {  # played_resident <story> <commands>: kilobytes, the least of three runs
  least=""
  for i in 1 2 3; do
    played "$1" "$2" ./plain/velt /usr/bin/time -f "%M" -o "$2.rss" > "$2.output"
    kb=$(tail -n 1 "$2.rss")
    if [ -z "$least" ] || [ "$kb" -lt "$least" ]; then least=$kb; fi
  done
  echo "$least"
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
    playthrough)
      compile "$root/bench/playthrough.inf" playthrough.z5 "+include_path=$library,$root/bench"
      cp "$root/bench/playthrough.txt" whole.txt
      head -n 1 whole.txt > first.txt
      n_commands=$(wc -l < whole.txt)
      per_command() {  # per_command <whole> <first>
        awk -v w="$1" -v f="$2" -v n="$n_commands" 'BEGIN { printf "%.0f", (w - f) / (n - 1) }'
      }
      z_whole=$(played_count playthrough.z5 whole.txt)
      z_first=$(played_count playthrough.z5 first.txt)
      h_whole=$(played_host playthrough.z5 whole.txt)
      h_first=$(played_host playthrough.z5 first.txt)
      t_whole=$(typed_host playthrough.z5 whole.txt)
      t_first=$(typed_host playthrough.z5 first.txt)
      # The story played through to its last command, headless and typed.
      for screen in whole.txt.output whole.txt.terminal.screen; do
        grep -q "scored 30 out of a possible 30, in 191 turns" $screen ||
          { echo "bench: the play-through went astray (see $out/$screen)" >&2; exit 1; }
      done
      z=$(per_command "$z_whole" "$z_first")
      h=$(per_command "$h_whole" "$h_first")
      t=$(per_command "$t_whole" "$t_first")
      echo "playthrough (bench/playthrough.inf, $(wc -c < playthrough.z5) bytes; $n_commands commands of bench/playthrough.txt):"
      echo "  Z-machine instructions: $z_whole whole, $z_first first command only: $z per command"
      echo "  headless, host instructions (callgrind): $h_whole whole, $h_first first command only:" \
        "$h per command, $(awk -v h="$h" -v z="$z" 'BEGIN { printf "%.1f", h / z }') per Z-machine instruction (target: at most 100000)"
      echo "  terminal, host instructions (callgrind): $t_whole whole, $t_first first command only:" \
        "$t per command (target: at most 300000)"

      # What each key sends to the terminal: the write calls between one
      # key read and the next. A typed character is echoed; Enter brings the
      # story's answer.
      velt=$out/plain/velt
      typed whole.txt keys strace -f -e trace=write,read,execve -o keys.strace -- "$velt" playthrough.z5
      pid=$(grep "execve(\"$velt\"" keys.strace | awk '{ print $1 }')
      grep -q "in 191 turns" keys.screen && [ -n "$pid" ] ||
        { echo "bench: the play-through under strace went astray (see $out/keys.screen)" >&2; exit 1; }
      grep "^$pid " keys.strace | grep -E '^[0-9]+ +(write\(1,|read\(0,|<\.\.\. read resumed>)' | sed 's/^[0-9]* *//' | awk '
        # The key: the string a read of standard input returned (a call cut
        # in two by strace gives it in its resumed half). Ctrl+Q and the key
        # after it only leave.
        /^(read\(0, "|<\.\.\. read resumed>")/ {
          if (!match($0, /"([^"\\]|\\.)*"/)) next
          key = substr($0, RSTART + 1, RLENGTH - 2)
          if (key == "\\21") leaving = 1
          if (leaving) next
          if (key == "\\r") kind = "enter"
          else if (key ~ /^[ -~]$/) kind = "typed"
          else { kind = "other"; others++ }
          count[kind]++
          next
        }
        /^read\(0,/ || leaving { next }
        # The byte count: the write call'"'"'s third argument.
        {
          line = $0
          sub(/ <unfinished \.\.\.>$/, "", line)
          sub(/\) += .*$/, "", line)
          n = line
          sub(/^.*, /, "", n)
          if (kind == "") { start += n; next }
          bytes[kind] += n
          writes[kind]++
          if (kind == "typed") { key_bytes[count["typed"]] += n; if (key_bytes[count["typed"]] > most) most = key_bytes[count["typed"]] }
        }
        END {
          if (count["typed"] == 0 || count["enter"] == 0) { print "  no typed keys seen"; exit 1 }
          if (others > 0) printf "  (%d reads gave more than one key, or another key)\n", others
          printf "  terminal: %d bytes before the first key\n", start
          printf "  a typed character (%d): %.1f bytes each, at most %d (target: at most 16), in %.1f write calls\n",
            count["typed"], bytes["typed"] / count["typed"], most, writes["typed"] / count["typed"]
          printf "  Enter (%d): %.0f bytes each, the answer and the status line, in %.1f write calls\n",
            count["enter"], bytes["enter"] / count["enter"], writes["enter"] / count["enter"]
          printf "  all keys: %.1f bytes per key typed\n", (bytes["typed"] + bytes["enter"]) / (count["typed"] + count["enter"])
        }'

      # The last screen the player saw (before leaving), rendered by tmux when
      # it is there: a change that keeps the look leaves this file as it was.
      if command -v tmux >/dev/null 2>&1; then
        perl -0777 -ne 'print substr($_, 0, rindex($_, "[Hit any key"))' keys.screen > keys.shown
        tmux -L velt-bench new-session -d -s look -x 80 -y 24 "stty raw -echo; cat '$out/keys.shown'; sleep 60"
        sleep 1
        tmux -L velt-bench capture-pane -p -e -t look > playthrough.look
        tmux -L velt-bench kill-session -t look
        echo "  the last screen, as tmux shows it: $out/playthrough.look (cksum $(cksum < playthrough.look))"
      fi

      # Start-up: the 250 KB story to its first key wait (the first poll of
      # standard input).
      "$root/bench/make_story.sh" 250 > start250.inf
      compile start250.inf start250.z5
      size=$(wc -c < start250.z5)
      printf '\n' | VELT_DISPLAY=headless valgrind --tool=callgrind --dump-before=poll \
        --callgrind-out-file=start250.first.callgrind ./plain/velt start250.z5 > /dev/null 2> start250.first.txt
      first_wait=$(sed -n 's/^summary: //p' start250.first.callgrind.1)
      printf '\n' | VELT_DISPLAY=headless strace -e trace=openat,read,pread64,poll -o start250.strace ./plain/velt start250.z5 > /dev/null
      reads=$(awk '
        /^openat\(.*"start250\.z5"/ { fd = $NF }
        fd != "" && /^poll\(/ { exit }
        fd != "" && $0 ~ "^(read|pread64)\\(" fd "," { calls++; bytes += $NF }
        END { print calls + 0, bytes + 0 }' start250.strace)
      echo "startup to the first key wait (250 KB story, $size bytes, headless):"
      echo "  host instructions (callgrind, up to the first poll): $first_wait (target: at most 1500000)"
      echo "$reads" | awk -v s="$size" '{
        printf "  story read: %d read calls, %d bytes, %.2f times its size (target: at most 1.1)\n", $1, $2, $2 / s }'

      # Peak resident size: the game grown to about 450 KB (version 8), the
      # play-through once and fifty times over.
      base=$(( $(wc -c < playthrough.z5) / 1024 ))
      "$root/bench/make_story.sh" $(( 450 - base )) filler > filler.h
      printf 'Include "playthrough.inf";\nInclude "filler.h";\n' > large.inf
      compile large.inf large.z8 -v8 "+include_path=$library,$root/bench/,$out/"
      i=0
      : > long.txt
      while [ $i -lt 50 ]; do cat whole.txt >> long.txt; i=$((i + 1)); done
      r_first=$(played_resident large.z8 first.txt)
      r_whole=$(played_resident large.z8 whole.txt)
      r_long=$(played_resident large.z8 long.txt)
      grep -q "Moves: 9" long.txt.output || { echo "bench: the long play-through went astray" >&2; exit 1; }
      echo "peak resident (large.z8, the play-through story grown to $(wc -c < large.z8) bytes, headless, least of 3 runs):"
      echo "  1 command: $r_first KB; $n_commands commands: $r_whole KB; $(wc -l < long.txt) commands: $r_long KB (target: at most 3072 KB, flat)"
      ;;
    *)
      echo "bench: no benchmark $benchmark (cpu, output, startup, terminal, playthrough)" >&2
      exit 1
      ;;
  esac
done
