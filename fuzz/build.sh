#!/bin/sh
# Configures and builds the two fuzz builds:
#   build-fuzz-afl   velt_fuzz (and velt) with afl-clang-fast, ASan and UBSan
#   build-fuzz-lib   the libFuzzer targets with clang, ASan and UBSan
# then the seed corpora of the AFL targets. Both build directories are for
# fuzzing only (their programs stop after a bounded number of instructions).
#   fuzz/build.sh [JOBS]
set -eu
cd "$(dirname "$0")/.."
jobs=${1:-4}
for tool in afl-clang-fast afl-clang-fast++ afl-fuzz clang clang++; do
  command -v $tool > /dev/null || { echo "fuzz/build.sh: $tool is missing (packages afl++, clang, libclang-rt-14-dev)" >&2; exit 1; }
done
CC=afl-clang-fast CXX=afl-clang-fast++ \
  cmake -S . -B build-fuzz-afl -DVELT_FUZZ=ON -DVELT_TESTS=OFF -DVELT_SANITIZE=ON > /dev/null
AFL_QUIET=1 cmake --build build-fuzz-afl -j"$jobs" --target velt velt_fuzz fuzz_stories > /dev/null
# This build is also the clang check of the interpreter's warnings: fatal.
CC=clang CXX=clang++ cmake -S . -B build-fuzz-lib -DVELT_FUZZ=ON -DVELT_TESTS=OFF -DVELT_WERROR=ON > /dev/null
cmake --build build-fuzz-lib -j"$jobs" > /dev/null
sh fuzz/seeds.sh build-fuzz-afl
