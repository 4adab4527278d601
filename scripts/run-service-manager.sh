#!/usr/bin/env bash
# The service manager while `scripts/run.sh` runs the system: that script
# runs the local service and the helper's socket itself, so this answers the
# application's and the helper's systemctl calls about those units.
# It lies in bin/ of the run's directory (the helper runs it with no
# environment of the run's): service.pid there holds the service's process;
# a file "restart" there makes the script start the service again.
set -uo pipefail
run_dir=$(cd "$(dirname "$0")/.." && pwd -P) || exit 1
service_pid() { cat "$run_dir/service.pid" 2>/dev/null; }

case ${1:-} in
  show)
    # show --property=LoadState --value <unit>: the units exist while it runs.
    echo loaded
    ;;
  is-active)
    kill -0 "$(service_pid)" 2>/dev/null
    ;;
  is-enabled)
    echo enabled
    ;;
  restart|try-restart)
    old=$(service_pid)
    touch "$run_dir/restart"
    kill "$old" 2>/dev/null || exit 1
    # Like systemctl, come back once the new process runs.
    for _ in $(seq 100); do
      new=$(service_pid)
      [[ -n $new && $new != "$old" ]] && exit 0
      sleep 0.1
    done
    exit 1
    ;;
  *)
    echo "The local service runs under scripts/run.sh: stop it with Ctrl+C and run the script again." >&2
    exit 1
    ;;
esac
