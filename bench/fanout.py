#!/usr/bin/env python3
"""Long-poll fan-out: many clients wait on one context's event long poll,
one PUT changes the context; how long until the last client has its answer.

    fanout.py PORT CLIENTS SERVICE_PID

Prints one JSON object: clients, answered, first_ms, last_ms (from sending
the PUT), rss_waiting_kb (the service's VmRSS while all clients wait).
"""
import asyncio
import json
import sys
import time

HOST = "127.0.0.1"


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


async def read_answer(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    body = await reader.readexactly(length) if length else b""
    return status, body


def request(method, path, body=b""):
    head = f"{method} {path} HTTP/1.1\r\nHost: {HOST}\r\nConnection: close\r\n"
    if method in ("POST", "PUT"):
        head += f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
    return head.encode() + b"\r\n" + body


async def exchange(port, method, path, body=b"", accept=None):
    reader, writer = await asyncio.open_connection(HOST, port)
    data = request(method, path, body)
    if accept:
        data = data.replace(b"\r\n\r\n", f"\r\nAccept: {accept}\r\n\r\n".encode(), 1)
    writer.write(data)
    answer = await read_answer(reader)
    writer.close()
    return answer


async def main(port, clients, pid):
    status, body = await exchange(port, "POST", "/context", b"{}", accept="text/plain")
    if status not in (200, 201):
        raise RuntimeError(f"POST /context answered {status}")
    context = body.decode().strip()
    path = f"/context/{context}/event"
    status, _ = await exchange(port, "PUT", f"/context/{context}", json.dumps({"round": 0}).encode())
    if status not in (200, 201, 204):
        raise RuntimeError(f"PUT answered {status}")

    # Until one poll stays open, the service has something new to tell a new
    # client; after that every client without a cookie waits.
    for _ in range(20):
        reader, writer = await asyncio.open_connection(HOST, port)
        writer.write(request("GET", path))
        try:
            await asyncio.wait_for(read_answer(reader), 0.5)
            writer.close()
        except asyncio.TimeoutError:
            writer.close()
            break
    else:
        raise RuntimeError("the context keeps changing")

    answered_at = []
    statuses = []

    async def client(connected):
        try:
            reader, writer = await asyncio.open_connection(HOST, port)
            writer.write(request("GET", path))
            await writer.drain()
        except OSError as error:
            connected.set_exception(error)
            raise
        connected.set_result(None)
        status, _ = await read_answer(reader)
        answered_at.append(time.perf_counter())
        statuses.append(status)
        writer.close()

    tasks = []
    # In groups, so the service's accept queue never overflows.
    for start in range(0, clients, 50):
        group = []
        for _ in range(min(50, clients - start)):
            connected = asyncio.get_running_loop().create_future()
            tasks.append(asyncio.create_task(client(connected)))
            group.append(connected)
        await asyncio.gather(*group)
    await asyncio.sleep(2.0)
    if answered_at:
        raise RuntimeError(f"{len(answered_at)} clients were answered before the change")
    waiting_kb = rss_kb(pid)

    sent = time.perf_counter()
    status, _ = await exchange(port, "PUT", f"/context/{context}", json.dumps({"round": 1}).encode())
    await asyncio.wait_for(asyncio.gather(*tasks), 60)
    print(json.dumps({
        "clients": clients,
        "answered": statuses.count(200),
        "first_ms": (min(answered_at) - sent) * 1000.0,
        "last_ms": (max(answered_at) - sent) * 1000.0,
        "rss_waiting_kb": waiting_kb,
    }))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])))
