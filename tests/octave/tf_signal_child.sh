#!/usr/bin/env bash
# tf_signal_child.sh SIGNAL WAIT_FOR DELAY COMMAND...
# Starts COMMAND in the background; once the file WAIT_FOR exists ("-": at
# once) and DELAY more seconds have passed, sends it SIGNAL, waits for it
# to end and prints "status <exit status>".  Every wait has a generous
# bound, after which the child is killed (status 137), so that a test that
# would hang fails instead.
set -u
signal=$1 wait_for=$2 delay=$3
shift 3
bound_tenths=300  # 30 s: what the child may take to end after the signal
start_bound_tenths=1200  # 120 s: what a busy machine may take to write the first dump

# Job control on, so that the background child does not start with SIGINT
# ignored, as a non-interactive shell's background jobs otherwise do.
set -m
"$@" &
pid=$!

ended() {
  local state
  state=$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null)
  [ -z "$state" ] || [ "$state" = Z ]
}

if [ "$wait_for" != "-" ]; then
  for ((i = 0; i < start_bound_tenths; i++)); do
    [ -e "$wait_for" ] && break
    ended && break
    sleep 0.1
  done
fi
sleep "$delay"
kill -s "$signal" "$pid" 2> /dev/null
for ((i = 0; i < bound_tenths; i++)); do
  ended && break
  sleep 0.1
done
kill -s KILL "$pid" 2> /dev/null
wait "$pid"
echo "status $?"
