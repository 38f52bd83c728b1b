#!/usr/bin/env python3
"""A far end that floods: listens on a free loopback port (printed on the first line of
standard output), takes connections one after another and sends to each as fast as it takes,
until it is closed, for SECONDS in all. MODE is tcp (raw bytes) or rfc2217 (first agrees to the COM-PORT option
and to binary mode, then sends data bytes that need no escaping). With --idle it sends
nothing, as a baseline. On its end it prints the bytes sent on standard error.

    flood_peer.py tcp|rfc2217 SECONDS [--idle]
"""
import socket
import sys
import time

IAC, WILL, DO = 255, 251, 253
BINARY, SGA, COM_PORT_OPTION = 0, 3, 44


def main():
    mode, seconds = sys.argv[1], float(sys.argv[2])
    idle = "--idle" in sys.argv[3:]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    end = time.monotonic() + seconds
    sent = 0
    while time.monotonic() < end:
        server.settimeout(max(end - time.monotonic(), 0.001))
        try:
            conn, _ = server.accept()
        except socket.timeout:
            break
        sent += serve(conn, mode, idle, end)
        conn.close()
    print(sent, file=sys.stderr)


def serve(conn, mode, idle, end):
    """Floods one connection until it closes or the time is up; the bytes sent."""
    if mode == "rfc2217":
        conn.sendall(bytes([IAC, WILL, COM_PORT_OPTION, IAC, DO, COM_PORT_OPTION,
                            IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA]))
    conn.setblocking(False)
    chunk = b"x" * 65536
    sent = 0
    while time.monotonic() < end:
        try:
            if not idle:
                sent += conn.send(chunk)
        except BlockingIOError:
            pass
        except OSError:
            break
        try:
            if conn.recv(65536) == b"":
                break
        except BlockingIOError:
            time.sleep(0.001)
        except OSError:
            break
    return sent


if __name__ == "__main__":
    main()
