#!/usr/bin/perl
# Start-up time: runs a command (the interpreter, headless, on a story whose
# first act is to read a line) and measures the time from starting it to the
# first output, which the headless display writes when the program first
# waits for input; then answers with a line and lets it end.
# Usage: first_prompt.pl runs command [arguments...]
# Prints the best and the median time in microseconds.
use strict;
use warnings;
use IPC::Open2;
use Time::HiRes qw(time);
use POSIX qw(floor);

my $runs = shift @ARGV;
die "usage: first_prompt.pl runs command [arguments...]\n" unless $runs && @ARGV;

my @times;
for (1 .. $runs) {
  my ($out, $in);
  my $start = time;
  my $pid = open2($out, $in, @ARGV);
  my $byte;
  my $got = sysread($out, $byte, 1);
  my $elapsed = time - $start;
  die "first_prompt.pl: no output from @ARGV\n" unless $got;
  print $in "\n";
  close $in;
  1 while sysread($out, $byte, 65536);
  close $out;
  waitpid($pid, 0);
  push @times, $elapsed * 1e6;
}
@times = sort { $a <=> $b } @times;
printf "%.0f %.0f\n", $times[0], $times[floor($#times / 2)];
