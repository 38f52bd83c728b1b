#!/usr/bin/env python3
"""A far end that paces its bytes at a serial line's rate, for emulators whose UART does not.

    line_pacer.py --to HOST:PORT --bps BITS [--bits-per-char 10]

Listens on 127.0.0.1 at a port the system chooses and prints it as the first line of
standard output. When a client (the emulator's serial port) connects, it connects to HOST:PORT
(trellmod-modem --listen) and relays both ways: what the client sends goes on at once, what
the far side sends reaches the client no faster than BITS / bits-per-char bytes a second
(10 bits a character: 8N1), as it would come down a wire. Bytes wait here, in order, and none
is dropped. It ends when either side closes.
"""

import argparse
import selectors
import socket
import sys
import time

# The relay sends what is due every slice; a slice holds about a dozen bytes at 115200 bps.
SLICE_SECONDS = 0.001
READ_CHUNK = 65536


def connect(address):
    host, _, port = address.rpartition(":")
    far = socket.create_connection((host, int(port)))
    far.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return far


def relay(client, far, bytes_per_second):
    selector = selectors.DefaultSelector()
    selector.register(client, selectors.EVENT_READ)
    selector.register(far, selectors.EVENT_READ)
    waiting = bytearray()
    sent = 0
    paced_since = 0.0
    while True:
        timeout = SLICE_SECONDS if waiting else None
        for key, _ in selector.select(timeout):
            data = key.fileobj.recv(READ_CHUNK)
            if not data:
                return
            if key.fileobj is client:
                far.sendall(data)
            else:
                if not waiting:
                    # The line was idle: the next character starts now.
                    paced_since = time.monotonic()
                    sent = 0
                waiting += data
        if waiting:
            due = int((time.monotonic() - paced_since) * bytes_per_second) + 1 - sent
            if due > 0:
                chunk = bytes(waiting[:due])
                client.sendall(chunk)
                del waiting[:len(chunk)]
                sent += len(chunk)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", required=True)
    parser.add_argument("--bps", type=int, required=True)
    parser.add_argument("--bits-per-char", type=int, default=10)
    args = parser.parse_args()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    client, _ = listener.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    far = connect(args.to)
    try:
        relay(client, far, args.bps / args.bits_per_char)
    except (ConnectionError, BrokenPipeError):
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
