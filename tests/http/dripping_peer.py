"""Hostile servers that keep a request alive without ever falling silent for long: each sends a
little, often, for far longer than a client's time-out (20 seconds, or the 31 interim answers or 20
redirects), and then nothing. Prints its port, then serves until killed.

Usage: dripping_peer.py http STEP
  One byte every STEP seconds, or a whole unit every STEP seconds, by the path of the request:
  /head      a response head that never ends, one byte at a time
  /body      a head announcing a million bytes, then the body one byte at a time
  /chunked   a chunked body, one byte of the chunk stream at a time
  /interim   31 interim answers (102 Processing), one each STEP, then the final answer
  /redirect/N  a 302 to /redirect/N+1, after STEP seconds; /redirect/20 answers 200
  /failing   a 500, after STEP seconds
  /steady/N  N body bytes one at a time with Content-Length: a slow server that does finish

Usage: dripping_peer.py kdc STEP
  A KDC over TCP (RFC 4120 7.2.2) that answers each request with the length of a 1,000-byte
  reply, then the reply's bytes one each STEP seconds.

Usage: dripping_peer.py h2ping CERT KEY STEP
  A TLS server offering h2 that answers the client's SETTINGS and then sends a PING each STEP
  seconds, and never answers the request.

Usage: dripping_peer.py relay PORT STEP
  Relays each connection to 127.0.0.1:PORT: what the client sends goes at once, what the server
  sends comes back one byte each STEP seconds (a TLS server's handshake, dripped).
"""
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time

MODE = sys.argv[1]
STEP = float(sys.argv[-1])


def read_head(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        more = connection.recv(65536)
        if not more:
            raise OSError("closed")
        data += more
    return data.split(b" ")[1].decode()


# How long a server keeps going before it falls silent, far past a client's time-out, so that a
# client without a budget shows up as a slow test rather than a hung one.
PATIENCE = 20


def drip(connection, data):
    end = time.monotonic() + PATIENCE
    for at in range(len(data)):
        if time.monotonic() >= end:
            time.sleep(3600)
        connection.sendall(data[at:at + 1])
        time.sleep(STEP)


def serve_http(connection):
    path = read_head(connection)
    if path == "/head":
        connection.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
        drip(connection, b"a" * 100000)
    elif path == "/body":
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
        drip(connection, b"b" * 1000000)
    elif path == "/chunked":
        connection.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        drip(connection, b"1\r\nc\r\n" * 100000)
    elif path == "/interim":
        for _ in range(31):
            connection.sendall(b"HTTP/1.1 102 Processing\r\n\r\n")
            time.sleep(STEP)
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
    elif path.startswith("/redirect/"):
        number = int(path.split("/")[2])
        time.sleep(STEP)
        if number >= 20:
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        else:
            connection.sendall(b"HTTP/1.1 302 Found\r\nLocation: /redirect/%d\r\n"
                               b"Content-Length: 0\r\nConnection: close\r\n\r\n" % (number + 1))
    elif path == "/failing":
        time.sleep(STEP)
        connection.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                           b"Connection: close\r\n\r\n")
    elif path.startswith("/steady/"):
        count = int(path.split("/")[2])
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % count)
        drip(connection, b"s" * count)


def serve_kdc(connection):
    connection.recv(65536)
    connection.sendall(struct.pack(">I", 1000))
    drip(connection, b"\0" * 1000)


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(
        ">I", stream) + payload


def serve_h2ping(connection):
    tls = CONTEXT.wrap_socket(connection, server_side=True)
    tls.sendall(frame(4, 0, 0) + frame(4, 1, 0))
    # What the client sends (its preface, SETTINGS, the request, PING answers) is read and dropped.
    count = 0
    next_ping = time.monotonic() + STEP
    end = time.monotonic() + PATIENCE
    while True:
        now = time.monotonic()
        if now >= end:
            tls.settimeout(None)
        elif now >= next_ping:
            count += 1
            tls.sendall(frame(6, 0, 0, struct.pack(">Q", count)))
            next_ping += STEP
            continue
        else:
            tls.settimeout(next_ping - now)
        try:
            if not tls.recv(65536):
                return
        except socket.timeout:
            pass


def serve_relay(connection):
    upstream = socket.create_connection(("127.0.0.1", int(sys.argv[2])))

    def forward():
        try:
            for data in iter(lambda: connection.recv(65536), b""):
                upstream.sendall(data)
        except OSError:
            pass

    threading.Thread(target=forward, daemon=True).start()
    end = time.monotonic() + PATIENCE
    while time.monotonic() < end:
        byte = upstream.recv(1)
        if not byte:
            return
        connection.sendall(byte)
        time.sleep(STEP)
    time.sleep(3600)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            {"http": serve_http, "kdc": serve_kdc, "h2ping": serve_h2ping,
             "relay": serve_relay}[MODE](self.request)
        except (OSError, ssl.SSLError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


if MODE == "h2ping":
    CONTEXT = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    CONTEXT.load_cert_chain(sys.argv[2], sys.argv[3])
    CONTEXT.set_alpn_protocols(["h2"])

server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
