#!/bin/sh
# Builds the seed corpora of the fuzz targets from a fuzz build's stories:
#   fuzz/seeds.sh BUILD_DIR
# writes BUILD_DIR/fuzz/seeds/{story,blorb,save3,save5,config,replay}. Save files
# are made by playing the restore fixture with the build's own velt.
set -eu
build=$(cd "$1" && pwd)
stories=$build/fuzz/stories
seeds=$build/fuzz/seeds
velt=$build/velt
[ -x "$velt" ] || { echo "seeds.sh: $velt not built" >&2; exit 1; }
rm -rf "$seeds"
mkdir -p "$seeds/story" "$seeds/blorb" "$seeds/save3" "$seeds/save5" "$seeds/config" "$seeds/replay"

# Stories: the small fixtures of every version, and one gzip-compressed.
for f in "$stories"/*.z[1-8]; do
  size=$(wc -c < "$f")
  [ "$size" -le 8192 ] && cp "$f" "$seeds/story/"
done
gzip -9 -c "$stories/startup_hello.z5" > "$seeds/story/startup_hello.z5.gz"

# Blorb packages of a small story: a picture, the story, then metadata (an
# iFiction record or an SNam chunk), one gzip-compressed; and a Glulx one.
be32() {
  # shellcheck disable=SC2059
  printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"
}
# chunk TYPE FILE: the chunk, padded to an even length.
chunk() {
  n=$(wc -c < "$2")
  printf '%s' "$1"; be32 "$n"; cat "$2"
  [ $((n % 2)) -eq 1 ] && printf '\000'
  return 0
}
# blorb EXEC-TYPE STORY META-TYPE META-FILE: index (Pict 1 at 48, Exec 0 at 60), chunks.
blorb() {
  tmp=$seeds/blorb/.parts
  mkdir -p "$tmp"
  printf 'PNG' > "$tmp/pict"
  chunk "$1" "$2" > "$tmp/exec"
  chunk "$3" "$4" > "$tmp/meta"
  { printf 'IFRS'; printf 'RIdx'; be32 28; be32 2
    printf 'Pict'; be32 1; be32 48; printf 'Exec'; be32 0; be32 60
    chunk 'PNG ' "$tmp/pict"; cat "$tmp/exec" "$tmp/meta"; } > "$tmp/form"
  printf 'FORM'; be32 "$(wc -c < "$tmp/form")"; cat "$tmp/form"
  rm -rf "$tmp"
}
printf '<ifindex><story><bibliographic><title>Hello &amp; Caf\303\251</title></bibliographic></story></ifindex>' \
  > "$seeds/ifmd"
printf '\000H\000e\000l\000l\000o' > "$seeds/snam"
blorb ZCOD "$stories/startup_hello.z5" IFmd "$seeds/ifmd" > "$seeds/blorb/hello.zblorb"
blorb ZCOD "$stories/startup_hello.z3" SNam "$seeds/snam" > "$seeds/blorb/hello3.zblorb"
blorb GLUL "$seeds/snam" IFmd "$seeds/ifmd" > "$seeds/blorb/glulx.gblorb"
gzip -9 -c "$seeds/blorb/hello.zblorb" > "$seeds/blorb/hello.zblorb.gz"
rm -f "$seeds/ifmd" "$seeds/snam"

# Saves: a failed restore, then a save one routine deeper, with memory as
# the story left it and as changed.
for v in 3 5; do
  for kind in plain changed; do
    change=
    [ $kind = changed ] && change="change
"
    printf '\n%ssave\n%s\nquit\n' "$change" "$seeds/save$v/$kind.qzl" |
      VELT_DISPLAY=headless "$velt" "$stories/regress_restore.z$v" > /dev/null 2>&1 || true
    [ -s "$seeds/save$v/$kind.qzl" ] || { echo "seeds.sh: no save file from version $v" >&2; exit 1; }
  done
done

# Damaged saves, for the refusals that say why: cut short, a form longer
# than its file, a chunk that claims more than its form, an odd form length,
# and a valid file with an unknown chunk to skip before its game.
be32() {
  printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))"
  printf "\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"
}
for v in 3 5; do
  good=$seeds/save$v/plain.qzl
  size=$(wc -c < "$good")
  head -c $((size / 2)) "$good" > "$seeds/save$v/cut.qzl"
  { printf 'FORM'; be32 $((size + 100)); tail -c +9 "$good"; } > "$seeds/save$v/long-form.qzl"
  { head -c 12 "$good"; printf 'Zzzz'; be32 2147483646; tail -c +13 "$good"; } > "$seeds/save$v/big-chunk.qzl"
  { printf 'FORM'; be32 $((size - 9)); tail -c +9 "$good"; } > "$seeds/save$v/odd-form.qzl"
  { printf 'FORM'; be32 $((size - 8 + 14)); head -c 12 "$good" | tail -c 4; printf 'Zzzz'; be32 5; printf 'extra\000'
    tail -c +13 "$good"; } > "$seeds/save$v/unknown-chunk.qzl"
done

# GEMVELT.CFG, a NUL, then the arguments one a line (STORY: the story).
n=0
config() { n=$((n + 1)); printf "$1" > "$seeds/config/$n"; }
config 'l 10\nc 40\nr 2\nt 1\n\0-x\nSTORY\n'
config '\0STORY\n'
config 's 2\ni 3\nk 4000\n\0-s\n1\n-b\nSTORY\n'
config 'x\ny\n\0-m\n-l5\n-c20\nSTORY\n'
config 'c 200\nl 200\n'
config 'l -5\nc 0\nr 90\nt 30\n\0STORY\n'
config 'q 7\n\0-i20\nSTORY\n'
config '\0-v\n-z\n'
config '\0+x\nSTORY\n'
config '\0-h\n'
config '\0-l\n'
config 'k 65535\n\0-k30000\n-s3\nSTORY\n'
config 'c 1\nl 1\n\0-x\n-y\nSTORY\n'
config 's9\nc70000\nl-70000\nr99999999999\nt-3\n\0STORY\n'
config '\0--help\n'
config '\0--version\n--other\nSTORY\n'
config '\0-c\n65537\n-l\n-65535\n-r\n70000\n-t\n70000\nSTORY\n'
config '\0STORY\nSTORY\n'

# Command files: lines, key records, time-outs and file questions.
n=0
replay() { n=$((n + 1)); printf "$1" > "$seeds/replay/$n.rec"; }
replay 'look\nkey\n<141>\nkeys\n<40>\n<15>\ntkey\n<12>\ntline\nhello there\nquit\n'
replay 'save\nscript\nrecord\nagain\n'
replay 'an input line that is longer than the forty characters the story takes\n<0>\n<777777>\n<\nkey\n<201>\n'
replay 'tline\n\ntkey\n<-1>\nkey\n'
replay 'a.b,c d"e\n\n\n'
