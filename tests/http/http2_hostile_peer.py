"""A loopback HTTP/2 server over TLS (ALPN h2) that misbehaves as KIND says, for the client's tests.

Usage: http2_hostile_peer.py CERT KEY KIND [SECONDS]. Prints its port, then answers each connection:
the preface SETTINGS, the acknowledgement of the client's, and then by KIND
  empty-data, priority, unknown, ping, settings-ack: the response's HEADERS, then that frame without
    end (RFC 9113 10.5), reading what the client answers as it comes;
  same-settings: likewise SETTINGS_INITIAL_WINDOW_SIZE = 65535, the same value each time;
  toggled-settings: likewise SETTINGS_INITIAL_WINDOW_SIZE, 65535 and 65536 by turns;
  sparse-data: the response's HEADERS, then 31 empty DATA frames and one of one byte, without end;
  ping-window-update, ping-data: likewise a PING followed by WINDOW_UPDATE(0, +1), or by one byte
    of DATA;
  mixed: likewise PING, WINDOW_UPDATE, toggled SETTINGS, empty DATA and PRIORITY by turns, with
    one byte of DATA every 1,000 frames;
  trickle: an honest but slow response: its HEADERS, then for SECONDS (70 unless given) a PING
    every second and 1,024 bytes of DATA every 5 seconds, then the end of the stream;
  past-window: the response's HEADERS, then DATA without end and without regard to the window
    (RFC 9113 6.9.1), in frames of 16,384 bytes;
  padded-empty: likewise DATA frames of padding alone;
  empty-continuation: a HEADERS frame without END_HEADERS, then empty CONTINUATION frames;
  push: SETTINGS_ENABLE_PUSH = 2 (RFC 9113 6.5.2);
  two-status: a HEADERS block with :status twice (RFC 9113 8.3.2);
  small-frames: an honest response of 20,003 bytes sent at once in DATA frames of 20 bytes;
  tail: an honest log tail: 150 lines of 30 bytes at once, then 100 more at 50 a second;
  padded: an honest response of 500 DATA frames of 40 bytes, each padded by 200;
  closed-data, closed-data-ping: the first request's response whole, then DATA of 1,000 bytes on
    its stream without end, each followed by a PING in the second (RFC 9113 5.1);
  reset-data, reset-data-ping, reset-headers: the response's HEADERS and 70 DATA frames of 1,000
    bytes; once the client resets the stream, DATA of 1,000 bytes on it without end, each followed
    by a PING in the second, or HEADERS without end in the third;
  reset-trailers: the response's HEADERS and 70 DATA frames of 1,000 bytes; once the client resets
    the stream and sends its second request, trailers on the reset stream, as HEADERS and
    CONTINUATION, whose block adds "x-late: one" to the table, then the second response, whose
    head names that entry by its index (RFC 7541 2.3.3);
  early-answer, early-answer-reset: a stream window of 16 bytes; once the request's first DATA has
    come, the whole response, followed in the second by RST_STREAM with NO_ERROR (RFC 9113 8.1);
    the second request is answered with what the client sent on the first stream after its
    HEADERS, as "DATA n" and "RST_STREAM code" joined by ", ";
  length-1000, length-2000: a response that declares a content-length of 1000 or 2000 bytes,
    then sends 2,000 bytes of DATA in two frames and ends the stream with an empty one (RFC 9113
    8.1.1); length-1000-ended: likewise, the second frame ending the stream; the second request
    is answered as in early-answer;
  bodiless-length0, bodiless-204, bodiless-304, bodiless-head: a response whose head says it has
    no body (a content-length of 0; 204; 304; a content-length of 1000 for a HEAD request), its
    HEADERS without END_STREAM, then an empty DATA frame that ends the stream; with "-data" after
    the kind, 1,000 bytes of DATA come between them (RFC 9113 8.1.1); the second request is
    answered as in early-answer;
  interim, interim-data: an interim 103 response, then the final one, whose HEADERS end the
    stream; in the second, 10 bytes of DATA between them (RFC 9113 8.1); the second request is
    answered as in early-answer;
  slow-ping: the response's HEADERS, then a PING each quarter of a second for 8 seconds;
  byte-data: the response's HEADERS, then DATA of one byte a frame without end.
"""
import select
import socket
import ssl
import struct
import sys
import threading
import time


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
    "toggled-settings": frame(4, 0, 0, struct.pack(">HI", 4, 65535))
    + frame(4, 0, 0, struct.pack(">HI", 4, 65536)),
    "sparse-data": frame(0, 0, 1) * 31 + frame(0, 0, 1, b"x"),
    "ping-window-update": frame(6, 0, 0, b"12345678") + frame(8, 0, 0, struct.pack(">I", 1)),
    "ping-data": frame(6, 0, 0, b"12345678") + frame(0, 0, 1, b"x"),
    "past-window": frame(0, 0, 1, b"d" * 16384),
    "padded-empty": frame(0, 8, 1, b"\xc8" + b"\0" * 200),
    "byte-data": frame(0, 0, 1, b"b"),
}
LATE_DATA = frame(0, 0, 1, b"l" * 1000)
LATE_UNITS = {
    "closed-data": LATE_DATA,
    "closed-data-ping": LATE_DATA + frame(6, 0, 0, b"12345678"),
    "reset-data": LATE_DATA,
    "reset-data-ping": LATE_DATA + frame(6, 0, 0, b"12345678"),
    "reset-headers": frame(1, 4, 1, STATUS_200),
}


# The floods by turns, in an order in which frames that carry nothing and frames that change
# something come as often, then one byte of DATA after each 1,000 frames.
PING = frame(6, 0, 0, b"12345678")
WINDOW_UPDATE = frame(8, 0, 0, struct.pack(">I", 1))
MIXED_FRAMES = [PING, WINDOW_UPDATE, frame(4, 0, 0, struct.pack(">HI", 4, 65535)), PING,
                frame(4, 0, 0, struct.pack(">HI", 4, 65536)), WINDOW_UPDATE, frame(0, 0, 1),
                frame(2, 0, 1, struct.pack(">IB", 0, 15))]
UNITS["mixed"] = b"".join(MIXED_FRAMES[i % len(MIXED_FRAMES)] for i in range(1000)) + frame(0, 0, 1, b"x")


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


class ClientFrames:
    """The frames that the client has sent, as (type, stream), read from its bytes as they come."""

    def __init__(self):
        self.data = b""
        self.at = 24
        self.frames = []
        self.payloads = []

    def add(self, data):
        self.data += data
        while len(self.data) >= self.at + 9:
            length = int.from_bytes(self.data[self.at:self.at + 3], "big")
            if len(self.data) < self.at + 9 + length:
                break
            stream = int.from_bytes(self.data[self.at + 5:self.at + 9], "big") & 0x7FFFFFFF
            self.frames.append((self.data[self.at + 3], stream))
            self.payloads.append(self.data[self.at + 9:self.at + 9 + length])
            self.at += 9 + length
        self.data, self.at = self.data[self.at:], 0

    def sent(self, kind, stream):
        return (kind, stream) in self.frames

    def after_headers(self, stream):
        """What the client sent on the stream after its HEADERS, as "DATA n" and "RST_STREAM code"."""
        names = []
        for (kind, on), payload in zip(self.frames, self.payloads):
            if on == stream and kind == 0:
                names.append("DATA %d" % len(payload))
            elif on == stream and kind == 3:
                names.append("RST_STREAM %d" % int.from_bytes(payload, "big"))
        return ", ".join(names)


def flood(conn, block, client=None, until=None):
    """Sends the block again and again while reading whatever the client answers, until it goes or
    until(client) holds once its frames are read into client."""
    conn.setblocking(False)
    out = memoryview(b"")
    while True:
        if not out:
            out = memoryview(block)
        readable, writable, _ = select.select([conn], [conn], [])
        if readable:
            try:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        return
                    if client:
                        client.add(data)
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass
            if until and until(client):
                conn.setblocking(True)
                return
        if writable:
            try:
                out = out[conn.send(out[:16384]):]
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass


def wait_for(conn, client, kind, stream):
    """Reads what the client sends until it has sent a frame of that kind on that stream."""
    while not client.sent(kind, stream):
        data = conn.recv(65536)
        if not data:
            raise OSError("closed")
        client.add(data)


def report_first_stream(conn, client):
    """Answers the second request, on stream 3, with what the client sent on stream 1 after its
    HEADERS."""
    wait_for(conn, client, 1, 3)
    report = client.after_headers(1).encode()
    conn.sendall(frame(1, 4, 3, STATUS_200) + frame(0, 1, 3, report))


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
        elif kind.startswith("early-answer"):
            conn.sendall(frame(4, 0, 0, struct.pack(">HI", 4, 16)) + frame(4, 1, 0))
        else:
            conn.sendall(frame(4, 0, 0) + frame(4, 1, 0))
        if kind == "two-status":
            conn.sendall(frame(1, 5, 1, STATUS_200 + STATUS_404))
        elif kind == "trickle":
            conn.sendall(frame(1, 4, 1, STATUS_200))
            seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 70
            for second in range(1, seconds + 1):
                time.sleep(1)
                conn.sendall(frame(6, 0, 0, struct.pack(">Q", second)))
                if second % 5 == 0:
                    conn.sendall(frame(0, 0, 1, b"t" * 1024))
                drain(conn)
            conn.sendall(frame(0, 1, 1))
        elif kind == "small-frames":
            conn.sendall(frame(1, 4, 1, STATUS_200) + frame(0, 0, 1, b"s" * 20) * 1000
                         + frame(0, 1, 1, b"end"))
        elif kind == "tail":
            conn.sendall(frame(1, 4, 1, STATUS_200) + frame(0, 0, 1, b"l" * 29 + b"\n") * 150)
            for _ in range(100):
                time.sleep(0.02)
                conn.sendall(frame(0, 0, 1, b"l" * 29 + b"\n"))
            conn.sendall(frame(0, 1, 1))
        elif kind == "padded":
            conn.sendall(frame(1, 4, 1, STATUS_200)
                         + frame(0, 8, 1, b"\xc8" + b"p" * 40 + b"\0" * 200) * 500
                         + frame(0, 1, 1))
        elif kind == "empty-continuation":
            conn.sendall(frame(1, 0, 1, STATUS_200))
            flood(conn, frame(9, 0, 1) * 64)
        elif kind in LATE_UNITS:
            # The late DATA comes once the second request's HEADERS have.
            client = ClientFrames()
            client.add(got)
            if kind.startswith("closed-data"):
                conn.sendall(frame(1, 4, 1, STATUS_200) + frame(0, 1, 1, b"one"))
            else:
                # 70,000 bytes pass what the client reads of a body past its bound of 1,000 bytes
                # (64 KiB); no more is sent before its RST_STREAM, so that what the stream's
                # window has left is known whatever the machine's load.
                conn.sendall(frame(1, 4, 1, STATUS_200) + LATE_DATA * 70)
                wait_for(conn, client, 3, 1)
            wait_for(conn, client, 1, 3)
            flood(conn, LATE_UNITS[kind] * 16)
        elif kind == "reset-trailers":
            client = ClientFrames()
            client.add(got)
            conn.sendall(frame(1, 4, 1, STATUS_200) + LATE_DATA * 70)
            wait_for(conn, client, 3, 1)
            wait_for(conn, client, 1, 3)
            # A literal field with incremental indexing and a new name (RFC 7541 6.2.1): the
            # first entry of the dynamic table, index 62.
            block = b"\x40\x06x-late\x03one"
            conn.sendall(frame(1, 1, 1, block[:5]) + frame(9, 4, 1, block[5:])
                         + frame(1, 4, 3, STATUS_200 + b"\xbe") + frame(0, 1, 3, b"two"))
        elif kind.startswith("early-answer"):
            client = ClientFrames()
            client.add(got)
            wait_for(conn, client, 0, 1)
            answer = frame(1, 4, 1, STATUS_200) + frame(0, 1, 1, b"early")
            if kind == "early-answer-reset":
                answer += frame(3, 0, 1, struct.pack(">I", 0))
            conn.sendall(answer)
            report_first_stream(conn, client)
        elif kind.startswith("length-"):
            client = ClientFrames()
            client.add(got)
            # content-length, a literal without indexing whose name is static entry 28 (RFC 7541
            # 6.2.2, appendix A).
            declared = kind.split("-")[1].encode()
            head = STATUS_200 + b"\x0f\x0d" + bytes([len(declared)]) + declared
            data = frame(0, 0, 1, b"d" * 1000)
            if kind.endswith("-ended"):
                data += frame(0, 1, 1, b"d" * 1000)
            else:
                data += data + frame(0, 1, 1)
            conn.sendall(frame(1, 4, 1, head) + data)
            report_first_stream(conn, client)
        elif kind.startswith("bodiless-"):
            client = ClientFrames()
            client.add(got)
            # :status 200, 204 and 304 are static entries 8, 9 and 11; content-length is
            # static name 28, sent as a literal without indexing (RFC 7541 6.2.2, appendix A).
            length = {"length0": b"0", "head": b"1000"}
            answer = kind.split("-")[1]
            head = {"204": b"\x89", "304": b"\x8b"}.get(answer, STATUS_200)
            if answer in length:
                head += b"\x0f\x0d" + bytes([len(length[answer])]) + length[answer]
            data = frame(0, 0, 1, b"d" * 1000) if kind.endswith("-data") else b""
            conn.sendall(frame(1, 4, 1, head) + data + frame(0, 1, 1))
            report_first_stream(conn, client)
        elif kind.startswith("interim"):
            client = ClientFrames()
            client.add(got)
            # :status 103 as a literal without indexing whose name is static entry 8.
            data = frame(0, 0, 1, b"e" * 10) if kind.endswith("-data") else b""
            conn.sendall(frame(1, 4, 1, b"\x08\x03103") + data + frame(1, 5, 1, STATUS_200))
            report_first_stream(conn, client)
        elif kind == "slow-ping":
            conn.sendall(frame(1, 4, 1, STATUS_200))
            for count in range(32):
                time.sleep(0.25)
                conn.sendall(frame(6, 0, 0, struct.pack(">Q", count)))
                drain(conn)
            return
        elif kind in UNITS:
            conn.sendall(frame(1, 4, 1, STATUS_200))
            flood(conn, UNITS[kind] * (64 if len(UNITS[kind]) < 1024 else 1))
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
