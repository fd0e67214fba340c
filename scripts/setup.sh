#!/bin/sh
# Installs what building and testing VELT needs on a Debian machine, and
# nothing that is already there. A prepared machine needs no network and no
# privileges: every package is checked with dpkg-query first.
#
#   scripts/setup.sh          build, play and test (the default)
#   scripts/setup.sh fuzz     also the fuzzing tools (clang, its run-time, afl++)
set -eu

# tmux lets the tests drive the terminal display.
packages="g++ cmake make zlib1g-dev libncurses-dev libgtest-dev inform6-compiler inform6-library tmux"
for profile in "$@"; do
  case "$profile" in
    base|test|play) ;;
    fuzz) packages="$packages clang libclang-rt-14-dev afl++" ;;
    *) echo "setup.sh: unknown profile '$profile' (known: base, fuzz)" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup.sh: this is not a Debian system; install by hand: $packages" >&2
  echo "setup.sh: (then run the make target again)" >&2
  for tool in g++ cmake make inform6; do
    command -v "$tool" >/dev/null 2>&1 || { echo "setup.sh: '$tool' is missing" >&2; exit 1; }
  done
  exit 0
fi

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"ok installed") ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1 && sudo -v 2>/dev/null; then
  run="sudo"
else
  echo "setup.sh: these packages are missing:$missing" >&2
  echo "setup.sh: installing them needs root, and sudo is not available to this user." >&2
  echo "setup.sh: as root, run:" >&2
  echo "  apt-get update && apt-get install --no-install-recommends$missing" >&2
  exit 1
fi
echo "setup.sh: installing:$missing"
# --no-install-recommends throughout: the Inform packages would otherwise
# bring along programs that VELT has no use for.
$run env DEBIAN_FRONTEND=noninteractive apt-get update
# shellcheck disable=SC2086
$run env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
