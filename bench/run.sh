#!/bin/sh
# The CPU-bound benchmark: builds the interpreter twice (a plain build, and
# one that counts the Z-machine instructions it executes), compiles
# bench/cpu.inf, and prints
#   - the Z-machine instructions executed (counting build),
#   - the run time (plain build, best of five),
#   - host instructions per Z-machine instruction (plain build under
#     valgrind --tool=callgrind, whole run),
#   - the peak heap (plain build under valgrind --tool=massif) against the
#     story's size.
# The instruction counter exists only in the counting build; the plain build
# is configured like any other.
# Usage: bench/run.sh [build-directory]   (default: build-bench)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-bench}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${VELT_BENCH_JOBS:-4}

for tool in cmake inform6 valgrind; do
  command -v $tool >/dev/null 2>&1 || { echo "bench: $tool is needed" >&2; exit 1; }
done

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
inform6 -q -v5 "$root/bench/cpu.inf" cpu.z5 >/dev/null
story_bytes=$(wc -c < cpu.z5)

run() {  # run <velt> [valgrind options...]: the story to its end, headless
  velt=$1
  shift
  printf '\n' | VELT_DISPLAY=headless "$@" "$velt" cpu.z5
}

# Instructions, and the story's own checksums (to see that it did its work).
run ./count/velt > output.txt 2> count.txt
instructions=$(sed -n 's/^velt: \([0-9]*\) instructions executed$/\1/p' count.txt)
[ -n "$instructions" ] || { echo "bench: no instruction count" >&2; cat count.txt >&2; exit 1; }

# Time: best of five runs of the plain build.
best=""
for i in 1 2 3 4 5; do
  start=$(date +%s%N)
  run ./plain/velt > /dev/null
  end=$(date +%s%N)
  t=$(( (end - start) / 1000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done

run ./plain/velt valgrind --tool=callgrind --callgrind-out-file=callgrind.out > /dev/null 2> callgrind.txt
host=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' callgrind.txt)

run ./plain/velt valgrind --tool=massif --massif-out-file=massif.out > /dev/null 2> massif.txt
peak=$(awk -F= '/^mem_heap_B=/ { if ($2 > max) max = $2 } END { print max + 0 }' massif.out)
peak_extra=$(awk -F= '/^mem_heap_B=/ { h = $2 } /^mem_heap_extra_B=/ { if (h + $2 > max) max = h + $2 } END { print max + 0 }' massif.out)

echo "story output:"
sed -n '/[a-z] -\{0,1\}[0-9]/p' output.txt | sed 's/^/  /'
echo "Z-machine instructions executed: $instructions"
awk -v us="$best" -v n="$instructions" 'BEGIN {
  printf "time (best of 5): %.1f ms, %.1f ns per Z-machine instruction\n", us / 1000, us * 1000 / n }'
awk -v h="$host" -v n="$instructions" 'BEGIN {
  printf "host instructions (callgrind, whole run): %.0f, %.1f per Z-machine instruction\n", h, h / n }'
awk -v p="$peak" -v e="$peak_extra" -v s="$story_bytes" 'BEGIN {
  printf "peak heap (massif): %.0f bytes (%.0f with allocator overhead); story %.0f bytes; heap - story = %.0f bytes\n", p, e, s, p - s }'
