#!/usr/bin/env bash
# Starts or stops the services that the tests need. Nothing yet: the PC/SC
# daemon and the virtual readers join when the smart-card tests do.
set -euo pipefail
case "${1:-}" in
  start|stop) ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
