#!/usr/bin/env python3
"""Clients that leave: half-sent bodies and long polls whose clients go away
before their answer. What the service holds meanwhile, and that it lets go.

    abandon.py PORT CLIENTS SERVICE_PID

CLIENTS clients send the headers and half the body of a 2 MiB upload (50 at a
time) and leave; then CLIENTS long polls on a context that does not exist
(with some of the other long polls) wait and leave. Prints one JSON object:
clients, before_kb (the service's VmRSS at the start), halves_held_kb (the
largest while a group of half bodies was in flight) and polls_held_kb (while
the long polls waited). What it comes back to is measured by the caller,
once the service has had time to return freed memory.
"""
import asyncio
import json
import sys

sys.dont_write_bytecode = True  # nothing left beside the scripts
from fanout import rss_kb  # noqa: E402

HOST = "127.0.0.1"
BODY = 2 * 1024 * 1024
GROUP = 50


def head(method, path, extra=""):
    return f"{method} {path} HTTP/1.1\r\nHost: {HOST}\r\n{extra}\r\n".encode()


HALVES = [
    head("PUT", "/context/half", f"Content-Type: application/json\r\nContent-Length: {BODY}\r\n"),
    head("POST", "/context/half/file", f"Content-Type: multipart/form-data; boundary=b\r\nContent-Length: {BODY}\r\n"),
    head("POST", "/RPC2", f"Content-Type: text/xml\r\nContent-Length: {BODY}\r\n"),
]
LISTEN = b"<?xml version=\"1.0\"?><methodCall><methodName>w8crm.listenEvents</methodName><params/></methodCall>"


async def connect(port, data):
    reader, writer = await asyncio.open_connection(HOST, port)
    writer.write(data)
    await writer.drain()
    return reader, writer


async def leave(connections):
    for _, writer in connections:
        writer.close()
    await asyncio.gather(*(writer.wait_closed() for _, writer in connections), return_exceptions=True)


async def main(port, clients, pid):
    before = rss_kb(pid)
    half = b"{" * (BODY // 2)
    halves_held = 0
    for start in range(0, clients, GROUP):
        group = await asyncio.gather(*(connect(port, HALVES[i % len(HALVES)] + half)
                                       for i in range(start, min(start + GROUP, clients))))
        await asyncio.sleep(0.2)  # the service reads what was sent
        halves_held = max(halves_held, rss_kb(pid))
        await leave(group)

    polls = []
    requests = [head("GET", f"/context/nosuchcontext{i % 7}/event") for i in range(clients)]
    for _ in range(10):
        requests += [head("GET", "/vumo/events/"), head("GET", "/message/event"),
                     head("POST", "/RPC2", f"Content-Type: text/xml\r\nContent-Length: {len(LISTEN)}\r\n") + LISTEN]
    # In groups, so the service's accept queue never overflows.
    for start in range(0, len(requests), GROUP):
        polls += await asyncio.gather(*(connect(port, data) for data in requests[start:start + GROUP]))
    await asyncio.sleep(2.0)
    polls_held = rss_kb(pid)
    await leave(polls)

    print(json.dumps({
        "clients": clients,
        "polls": len(requests),
        "before_kb": before,
        "halves_held_kb": halves_held,
        "polls_held_kb": polls_held,
    }))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])))
