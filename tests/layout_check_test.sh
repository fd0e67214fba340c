#!/bin/sh
# .ci/includes on small trees: a downward include and one of the folder's own
# pass; an upward include, and a folder the layout does not list, fail and
# are named.
set -u
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/top" "$tree/src/low"
printf '## Layout\n\n```\nsrc/top/  above\nsrc/low/  below\n```\n\n## Next\n' > "$tree/README.md"
printf '#include "low/a.h"\n#include "top/b.h"\n#include "types.h"\n' > "$tree/src/top/b.cpp"
printf '#pragma once\n' > "$tree/src/low/a.h"
failed=0
expect() {  # expect <status> <text in output|-> <description>
  out=$(sh "$check" "$tree" 2>&1)
  status=$?
  if [ "$status" -ne "$1" ]; then echo "FAIL: $3: status $status, output: $out"; failed=1; fi
  if [ "$2" != "-" ] && ! printf '%s' "$out" | grep -q "$2"; then echo "FAIL: $3: no '$2' in: $out"; failed=1; fi
}
expect 0 "points down" "downward and own-folder includes"
printf '#include "top/b.h"\n' > "$tree/src/low/a.cpp"
expect 1 "src/low/a.cpp:1 includes top/" "an include pointing up"
rm "$tree/src/low/a.cpp"
mkdir "$tree/src/stray"
expect 1 "src/stray/ is not listed" "a folder missing from the layout"
exit "$failed"
