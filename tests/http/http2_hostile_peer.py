"""A loopback HTTP/2 server over TLS (ALPN h2) that misbehaves as KIND says, for the client's tests.

Usage: http2_hostile_peer.py CERT KEY KIND. Prints its port, then answers each connection: the preface
SETTINGS, the acknowledgement of the client's, and then by KIND
  empty-data, priority, unknown, ping, settings-ack: the response's HEADERS, then that frame without
    end (RFC 9113 10.5), reading what the client answers between blocks of them;
  same-settings: likewise SETTINGS_INITIAL_WINDOW_SIZE = 65535, the same value each time;
  sparse-data: the response's HEADERS, then 31 empty DATA frames and one of one byte, without end;
  past-window: the response's HEADERS, then DATA without end and without regard to the window
    (RFC 9113 6.9.1), in frames of 16,384 bytes;
  push: SETTINGS_ENABLE_PUSH = 2 (RFC 9113 6.5.2);
  two-status: a HEADERS block with :status twice (RFC 9113 8.3.2).
"""
import socket
import ssl
import struct
import sys
import threading


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


# ":status: 200" from the static table (RFC 7541 Appendix A, index 8), and 404 (index 13).
STATUS_200 = b"\x88"
STATUS_404 = b"\x8d"
UNITS = {
    "empty-data": frame(0, 0, 1),
    "priority": frame(2, 0, 1, struct.pack(">IB", 0, 15)),
    "unknown": frame(0xFA, 0, 0),
    "ping": frame(6, 0, 0, b"12345678"),
    "settings-ack": frame(4, 1, 0),
    "same-settings": frame(4, 0, 0, struct.pack(">HI", 4, 65535)),
    "sparse-data": frame(0, 0, 1) * 31 + frame(0, 0, 1, b"x"),
    "past-window": frame(0, 0, 1, b"d" * 16384),
}


def drain(conn):
    """Reads what the client has sent so far, without waiting for more."""
    conn.settimeout(0.0)
    try:
        while conn.recv(65536):
            pass
    except (ssl.SSLWantReadError, BlockingIOError):
        pass
    finally:
        conn.settimeout(None)


def serve(conn, kind):
    try:
        got = b""
        # The client's preface and its SETTINGS, then its request's HEADERS.
        while len(got) < 24 + 9:
            data = conn.recv(65536)
            if not data:
                return
            got += data
        if kind == "push":
            conn.sendall(frame(4, 0, 0, struct.pack(">HI", 2, 2)))
        else:
            conn.sendall(frame(4, 0, 0) + frame(4, 1, 0))
        if kind == "two-status":
            conn.sendall(frame(1, 5, 1, STATUS_200 + STATUS_404))
        elif kind in UNITS:
            conn.sendall(frame(1, 4, 1, STATUS_200))
            # Small blocks, so that the client's answers are read about as soon as they come.
            block = UNITS[kind] * (64 if len(UNITS[kind]) < 1024 else 16)
            while True:
                conn.sendall(block)
                drain(conn)
        # What the client answers is read until it goes.
        while conn.recv(65536):
            pass
    except OSError:
        pass
    finally:
        conn.close()


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    context.set_alpn_protocols(["h2"])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(conn, sys.argv[3]), daemon=True).start()


main()
