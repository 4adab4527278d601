#!/usr/bin/env bash
# Starts or stops the services that the tests need: the PC/SC daemon pcscd,
# whose vpcd driver offers the virtual readers "Virtual PCD 00 00" and
# "Virtual PCD 00 01" (virtual cards connect on 127.0.0.1 ports 35963 and
# 35964; the tests start and stop their cards themselves).
#
#   start    start pcscd unless it is running
#   stop     stop pcscd if start started it, leaving the machine as it was
#   halt     stop whatever pcscd runs        } used by the test that proves
#   resume   start pcscd unless it is running } the smart-card library
#                                                survives a pcscd restart
set -euo pipefail

state_dir=${VUMO_TEST_SERVICES_STATE:-${TMPDIR:-/tmp}/vumo-test-services}
marker=$state_dir/pcscd.started
pid_file=/run/pcscd/pcscd.pid
socket=/run/pcscd/pcscd.comm

# A pcscd that has exited but not been reaped yet does not count, nor does
# one of another PID namespace (a container's, or a test's private one).
our_pcscds() {
  pgrep --ns $$ --nslist pid -x -r D,R,S,T pcscd
}

pcscd_running() {
  our_pcscds >/dev/null
}

pcscd_pid() {
  local pid
  if [[ -r $pid_file ]]; then
    pid=$(tr -cd '0-9' < "$pid_file" 2>/dev/null || true)
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
      echo "$pid"
      return 0
    fi
  fi
  our_pcscds | head -n 1
}

wait_ready() {
  for _ in $(seq 1 100); do
    if [[ -S $socket ]] && pcscd_running; then
      return 0
    fi
    sleep 0.1
  done
  echo "test-services: pcscd did not come up" >&2
  return 1
}

start_pcscd() {
  if ! command -v pcscd >/dev/null; then
    echo "test-services: pcscd is not installed (scripts/install-deps.sh)" >&2
    return 1
  fi
  # Without --auto-exit pcscd stays up between tests; it forks into the background.
  pcscd
  wait_ready
}

stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    our_pcscds | grep -qx "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

case "${1:-}" in
  start)
    mkdir -p "$state_dir"
    if pcscd_running; then
      echo "test-services: pcscd already running"
    else
      start_pcscd
      touch "$marker"
      echo "test-services: pcscd started"
    fi
    ;;
  stop)
    if [[ -e $marker ]]; then
      pid=$(pcscd_pid || true)
      if [[ -n ${pid:-} ]]; then stop_pid "$pid"; fi
      rm -f "$marker"
      echo "test-services: pcscd stopped"
    fi
    ;;
  halt)
    pid=$(pcscd_pid || true)
    if [[ -n ${pid:-} ]]; then stop_pid "$pid"; fi
    ;;
  resume)
    if ! pcscd_running; then start_pcscd; fi
    ;;
  *)
    echo "usage: $0 start|stop|halt|resume" >&2
    exit 2
    ;;
esac
