#!/usr/bin/env python3
"""One attack on a loopback korvex-server, for bench/hostile_bench.sh: runs until killed or
until its time is up, from the loopback addresses 127.0.0.2 and up, and prints what it saw.

Usage: hostile_attack.py KIND PORT SECONDS [TOKEN] [MID]"""
import asyncio
import itertools
import signal
import sys

kind, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
token = sys.argv[4] if len(sys.argv) > 4 else "0000000000"
mid = sys.argv[5] if len(sys.argv) > 5 else ""
sources = itertools.cycle(["127.0.0.%d" % i for i in range(2, 6)])
seen = {"opened": 0, "refused": 0, "answers": {}}


async def connect():
    reader, writer = await asyncio.open_connection(
        "127.0.0.1", port, local_addr=(next(sources), 0))
    seen["opened"] += 1
    return reader, writer


def head(length=None, chunked=False):
    lines = ["POST / HTTP/1.1", "Host: 127.0.0.1",
             "Content-Type: application/x-www-form-urlencoded"]
    lines.append("Transfer-Encoding: chunked" if chunked else "Content-Length: %d" % length)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


async def status_of(reader):
    line = await reader.readline()
    status = line.decode(errors="replace").split(" ")[1] if line else "closed"
    seen["answers"][status] = seen["answers"].get(status, 0) + 1


async def idle():
    _, writer = await connect()
    await asyncio.sleep(seconds)


async def slow_headers():
    # One header line every 3 s, again after every close.
    while True:
        try:
            _, writer = await connect()
            writer.write(b"POST / HTTP/1.1\r\n")
            while True:
                await asyncio.sleep(3)
                writer.write(b"X-Slow: 1\r\n")
                await writer.drain()
        except (ConnectionError, OSError):
            seen["refused"] += 1
            await asyncio.sleep(0.1)


async def big_body(size, chunked, with_token):
    block = b"h" * (1 << 20)
    while True:
        try:
            reader, writer = await connect()
            first = b"token=" + (token if with_token else "WrongT0ken").encode() + b"&hashes="
            if chunked:
                writer.write(head(chunked=True) + b"%x\r\n" % len(first) + first + b"\r\n")
                for _ in range(size):
                    writer.write(b"%x\r\n" % len(block) + block + b"\r\n")
                    await writer.drain()
            else:
                writer.write(head(len(first) + size * len(block)) + first)
                for _ in range(size):
                    writer.write(block)
                    await writer.drain()
            await status_of(reader)
        except (ConnectionError, OSError):
            seen["refused"] += 1
        await asyncio.sleep(0.05)


async def big_marker():
    body = ("token=%s&m=%s&marker=%s" % (token, mid, "M" * (1 << 20))).encode()
    while True:
        try:
            reader, writer = await connect()
            writer.write(head(len(body)) + body)
            await status_of(reader)
            writer.close()
        except (ConnectionError, OSError):
            seen["refused"] += 1
        await asyncio.sleep(0.05)


async def flood():
    # Connections from one address, as many as the server lets it keep.
    held = []
    while True:
        try:
            reader, writer = await asyncio.open_connection(
                "127.0.0.1", port, local_addr=("127.0.0.9", 0))
            seen["opened"] += 1
            held.append(writer)
            if len(held) >= 3000:
                await asyncio.sleep(seconds)
        except (ConnectionError, OSError):
            seen["refused"] += 1
            await asyncio.sleep(0.01)


async def main():
    tasks = {
        "idle-500": lambda: [idle() for _ in range(500)],
        "slow-headers-500": lambda: [slow_headers() for _ in range(500)],
        "wrong-token-200MB-x6": lambda: [big_body(200, False, False) for _ in range(6)],
        "wrong-token-60MB-x6": lambda: [big_body(60, False, False) for _ in range(6)],
        "chunked-400MB-x4": lambda: [big_body(400, True, True) for _ in range(4)],
        "marker-1MB-x4": lambda: [big_marker() for _ in range(4)],
        "one-address-flood": lambda: [flood()],
    }[kind]()
    try:
        await asyncio.wait_for(asyncio.gather(*tasks, return_exceptions=True), seconds)
    except asyncio.TimeoutError:
        pass


def stop(*_):
    raise SystemExit(0)


# The bench ends the attack with SIGTERM when its client is done.
signal.signal(signal.SIGTERM, stop)
try:
    asyncio.run(main())
except (KeyboardInterrupt, SystemExit):
    pass
finally:
    print("opened %d, refused %d, answers %s" % (seen["opened"], seen["refused"], seen["answers"]))
