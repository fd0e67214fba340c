#!/bin/sh
# Compiles every story source in the given folders, in each version its first
# line names, as the build does, and fails when the compiler warns: a warning
# the build prints would be the first thing a newcomer reads.
# Usage: inform_quiet.sh INFORM6 LIBRARY_DIR FOLDER...
inform=$1 library=$2
shift 2
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
status=0
for folder in "$@"; do
  for source in "$folder"/*.inf; do
    [ -f "$source" ] || continue
    versions=$(head -n 1 "$source" | sed -n 's/.*versions:\([ 0-9]*\).*/\1/p')
    for v in ${versions:-5}; do
      out=$(cd "$folder" && "$inform" -q -v"$v" +include_path="$library","$folder" "$source" "$scratch/story.z$v" 2>&1)
      if printf '%s\n' "$out" | grep -q -i 'warning'; then
        printf '%s, version %s:\n%s\n' "$source" "$v" "$out"
        status=1
      fi
    done
  done
done
exit $status
