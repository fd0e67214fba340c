#!/usr/bin/perl
# Types keys to standard output (a pipe into script, whose pseudo-terminal
# the interpreter reads) one at a time, like a player: each key only once the
# interpreter has read the one before and is waiting again, so that every
# read it makes takes a single key and what it writes in between answers that
# key alone. The interpreter's process id is in pidfile (written by the shell
# that execs it); it waits when it is blocked in poll.
# Usage: type_keys.pl pidfile [file...]   (the keys: the files' bytes, each
#        line end typed as Enter, then Ctrl+Q and one more key to leave)
use strict;
use warnings;
use Time::HiRes qw(sleep time);

my $pidfile = shift @ARGV;
die "usage: type_keys.pl pidfile [file...]\n" unless defined $pidfile;
local $/;
my $keys = <>;
$keys = '' unless defined $keys;
$keys =~ s/\r?\n/\r/g;
$keys .= "\021x";

my $deadline = time + 120;
sub alive_or_die { die "type_keys.pl: no interpreter waiting for keys\n" if time > $deadline }

my $pid;
until (defined $pid) {
  alive_or_die();
  if (open(my $f, '<', $pidfile)) { my $p = <$f>; $pid = $1 if defined $p && $p =~ /(\d+)/ }
  sleep 0.01 unless defined $pid;
}

# The read calls the process has made, and whether it now sits in poll
# (x86-64 call numbers: poll 7, ppoll 271) rather than running.
sub reads {
  open(my $f, '<', "/proc/$pid/io") or return -1;
  my $io = <$f>;
  return $io =~ /^syscr: (\d+)/m ? $1 : -1;
}
sub waiting {
  open(my $f, '<', "/proc/$pid/syscall") or return 0;
  my $call = <$f>;
  return defined $call && $call =~ /^(7|271) /;
}

$| = 1;
my $done = -1;  # the read count when the last key was sent
for my $key (split //, $keys) {
  $deadline = time + 120;
  until (reads() > $done && waiting()) { alive_or_die(); sleep 0.0005 }
  $done = reads();
  print $key;
}
