#!/bin/sh
# For CI: builds both fuzz builds and runs every fuzz target for a few
# seconds (five or six at a time), failing when any of them finds something.
#   fuzz/ci.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-5}
out=build-fuzz-afl/fuzz/ci-runs
sh fuzz/build.sh
status=0
bash fuzz/run.sh -n -t "$seconds" -o "$out" story save5 save3 config3 config5 || status=1
bash fuzz/run.sh -n -t "$seconds" -o "$out" blorb replay5 replay3 zstring tokenise5 tokenise3 || status=1
[ $status -eq 0 ] && echo "fuzz: every target ran ${seconds} s without findings"
exit $status
