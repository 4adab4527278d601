"""A TCP port kept for one test, for the scripts and Python tests.

As testsupport::ReservedPort (src/testsupport/reservedport.cpp), with the
same mark, so the two never hand out the same port: a port outside the range
the kernel picks from for port 0 and outgoing connections, marked taken for
every other reservation in the network namespace while it is held. Nothing
listens on it until the test puts something there.

    with ReservedPort() as reserved:
        ... reserved.port ...

From a shell script: prints the ports asked for (one by default), one a
line, and keeps them until its standard input ends or it is stopped:

    coproc ports { python3 tools/testsupport/reservedport.py 2; }
    read -r first <&"${ports[0]}"; read -r second <&"${ports[0]}"
"""

import random
import socket
import sys

LOWEST = 10000


def _kernel_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            first, last = (int(word) for word in f.read().split()[:2])
            return first, last
    except (OSError, ValueError):
        return 32768, 60999


def _mark_taken(port):
    # A socket in the abstract namespace: it belongs to the network namespace,
    # as the port does, and goes with the process, however it ends.
    mark = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        mark.bind("\0vumo-test-port-%d" % port)
    except OSError:
        mark.close()
        return None
    return mark


def _bindable(port):
    # Whether a program outside the tests holds it: bound as a listening
    # service binds it (address reuse), on every address.
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("0.0.0.0", port))
        except OSError:
            return False
    return True


class ReservedPort:
    def __init__(self):
        first, last = _kernel_range()
        ports = [port for port in range(LOWEST, 65536) if port < first or port > last]
        if not ports:
            raise RuntimeError("no port to reserve: the kernel's own range %d-%d leaves none of %d-65535"
                               % (first, last, LOWEST))
        start = random.randrange(len(ports))
        for i in range(len(ports)):
            port = ports[(start + i) % len(ports)]
            mark = _mark_taken(port)
            if mark is None:
                continue
            if not _bindable(port):
                mark.close()
                continue
            self.port = port
            self._mark = mark
            return
        raise RuntimeError("no port to reserve: all of %d-65535 outside the kernel's range %d-%d are taken"
                           % (LOWEST, first, last))

    def close(self):
        self._mark.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    held = [ReservedPort() for _ in range(int(sys.argv[1]) if len(sys.argv) > 1 else 1)]
    for reserved in held:
        print(reserved.port, flush=True)
    sys.stdin.read()
