"""A loopback HTTP/1.1 server for the client's tests. Prints its port, then serves until killed.

Routes: /text/N (N bytes), /chunked, /gzip, /deflate (zlib format), /rawdeflate, /cut (a Content-Length
of 20 and 10 bytes), /redirect/CODE?to=URL, /basic (user "u", password "p"), /echo (the request as
received), /gunzip (the request head, then the posted body un-gzipped as its Content-Encoding says), /tsa (an RFC 3161 reply from `openssl ts -reply`, see below; ?delay=S first waits S seconds), /file/NAME (from FILES_DIR), /stall
and /stall/N (ten bytes of a body of 1,000 or N bytes, then a pause). Under /raw/ it answers as a hostile server would, written
byte for byte and then closed: /raw/redirect-cr (a Location holding a bare CR), /raw/headers/N/SIZE (N
header fields of SIZE bytes), /raw/length/KIND (Content-Length values of RAW_LENGTHS), /raw/interim/N (N answers
100 before the final one), /raw/chunk/KIND (a chunked body framed as RAW_CHUNKS says), /raw/sized/FRAMING/N (N bytes framed by
length, chunks or the close), POST /raw/flood (an
answer that never ends, sent without reading the request), /raw/endless/KIND (a head of ENDLESS, then its
unit again and again until the client goes). /bodiless/KIND answers with a head that says there is no
body (length0: a Content-Length of 0; 204; 304; head: a Content-Length of 6, asked with HEAD) and keeps
the connection; with ?extra a whole second response follows it at once, which no request asked for,
and with ?late the same response follows it after 0.3 seconds.
"""
import base64
import gzip
import http.server
import os
import socketserver
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

TEXT = b"compressed body " * 300
RAW_LENGTHS = {
    "differ": b"Content-Length: 2\r\nContent-Length: 3\r\n",
    "list": b"Content-Length: 2, 3\r\n",
    "signed": b"Content-Length: +2\r\n",
    "negative": b"Content-Length: -1\r\n",
    "repeated": b"Content-Length: 2, 2\r\nContent-Length: 2\r\n",
}

# RFC 9112 7.1: chunk sizes with bytes after the digits, an extension, and chunked below gzip.
RAW_CHUNKS = {
    "junk": b"Transfer-Encoding: chunked\r\n\r\n2zz\r\nok\r\n0\r\n\r\n",
    "space": b"Transfer-Encoding: chunked\r\n\r\n2 9\r\nok\r\n0\r\n\r\n",
    "extension": b"Transfer-Encoding: chunked\r\n\r\n2 ;a=b\r\nok\r\n0\r\n\r\n",
    # 1*HEXDIG: leading zeros, in a size and in the last chunk's.
    "zeros": b"Transfer-Encoding: chunked\r\n\r\n0002\r\nok\r\n0000\r\n\r\n",
    "gzip": b"Transfer-Encoding: gzip, chunked\r\n\r\n%x\r\n%s\r\n0\r\n\r\n"
    % (len(gzip.compress(b"ok")), gzip.compress(b"ok")),
}
# Heads and the unit that follows them without end.
ENDLESS = {
    # A redirect whose body ends with the close, and one in chunks.
    "302": (b"HTTP/1.1 302 Found\r\nLocation: /text/3\r\n\r\n", b"x" * 65536),
    "302-chunked": (b"HTTP/1.1 302 Found\r\nLocation: /text/3\r\nTransfer-Encoding: chunked\r\n\r\n",
                    b"4000\r\n" + b"x" * 16384 + b"\r\n"),
    "500": (b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1000000000000\r\n\r\n",
            b"x" * 65536),
    "401": (b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
            b"Transfer-Encoding: chunked\r\n\r\n", b"4000\r\n" + b"x" * 16384 + b"\r\n"),
    # One byte of body for each 16 KB of chunk extension.
    "extensions": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                   b"1;" + b"e" * 16380 + b"\r\nx\r\n"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, code=200, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        if self.headers.get("Transfer-Encoding", "").lower() != "chunked":
            return self.rfile.read(int(self.headers.get("Content-Length", "0")))
        posted = b""
        while True:
            size = int(self.rfile.readline().split(b";")[0], 16)
            if size == 0:
                self.rfile.readline()
                return posted
            posted += self.rfile.read(size)
            self.rfile.readline()

    def do_GET(self):
        self.route(b"")

    def do_HEAD(self):
        self.route(b"")

    def do_POST(self):
        if self.path == "/raw/flood":
            self.flood()
        else:
            self.route(self.body())

    def flood(self):
        self.close_connection = True
        block = b"x" * 65536
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n")
            while True:
                self.wfile.write(block)
        except OSError:
            pass

    def route(self, posted):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        if parts[0] == "text":
            self.send_body(b"x" * int(parts[1]))
        elif parts[0] == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"abc", b"\r\n", TEXT):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif parts[0] == "gzip":
            self.send_body(gzip.compress(TEXT), headers=[("Content-Encoding", "gzip")])
        elif parts[0] == "deflate":
            self.send_body(zlib.compress(TEXT), headers=[("Content-Encoding", "deflate")])
        elif parts[0] == "rawdeflate":
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            self.send_body(packer.compress(TEXT) + packer.flush(),
                           headers=[("Content-Encoding", "deflate")])
        elif parts[0] == "cut":
            self.send_response(200)
            self.send_header("Content-Length", "20")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.close_connection = True
        elif parts[0] == "redirect":
            self.send_body(b"moved", int(parts[1]), [("Location", query["to"][0])])
        elif parts[0] == "basic":
            expected = "Basic " + base64.b64encode(b"u:p").decode()
            if self.headers.get("Authorization") == expected:
                self.send_body(b"welcome")
            else:
                self.send_body(b"", 401, [("WWW-Authenticate", 'Basic realm="test"')])
        elif parts[0] == "echo":
            head = self.requestline + "\r\n" + str(self.headers)
            self.send_body(head.encode() + posted)
        elif parts[0] == "gunzip":
            head = self.requestline + "\r\n" + str(self.headers)
            if self.headers.get("Content-Encoding", "").lower() == "gzip":
                posted = gzip.decompress(posted)
            self.send_body(head.encode() + posted)
        elif parts[0] == "tsa":
            # ?delay=SECONDS: a slow authority, for callers that must stay responsive meanwhile.
            time.sleep(float(query.get("delay", ["0"])[0]))
            self.timestamp(posted)
        elif parts[0] == "stall":
            # Headers, a little of the body, then nothing for a long while.
            self.send_response(200)
            self.send_header("Content-Length", parts[1] if len(parts) > 1 else "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(30)
        elif parts[0] == "bodiless":
            head = {"length0": b"200 OK\r\nContent-Length: 0", "204": b"204 No Content",
                    "304": b"304 Not Modified", "head": b"200 OK\r\nContent-Length: 6"}[parts[1]]
            self.wfile.write(b"HTTP/1.1 " + head + b"\r\n\r\n")
            if url.query in ("extra", "late"):
                if url.query == "late":
                    self.wfile.flush()
                    time.sleep(0.3)
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged")
        elif parts[0] == "raw" and parts[1] == "endless":
            self.endless(*ENDLESS[parts[2]])
        elif parts[0] == "raw":
            self.raw(parts[1:])
        elif parts[0] == "file":
            with open(os.path.join(os.environ["FILES_DIR"], parts[1]), "rb") as served:
                self.send_body(served.read())
        else:
            self.send_body(b"not here", 404)

    def endless(self, head, unit):
        self.close_connection = True
        block = unit * max(1, 262144 // len(unit))
        try:
            self.wfile.write(head)
            while True:
                self.wfile.write(block)
        except OSError:
            pass

    def raw(self, parts):
        ok = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
        if parts[0] == "redirect-cr":
            answer = b"HTTP/1.1 302 Found\r\nLocation: /echo\rX-Injected: yes\r\nContent-Length: 0\r\n\r\n"
        elif parts[0] == "headers":
            field = b"X-A: " + b"b" * int(parts[2]) + b"\r\n"
            answer = b"HTTP/1.1 200 OK\r\n" + field * int(parts[1]) + ok[17:]
        elif parts[0] == "length":
            answer = b"HTTP/1.1 200 OK\r\n" + RAW_LENGTHS[parts[1]] + b"\r\nok"
        elif parts[0] == "chunk":
            answer = b"HTTP/1.1 200 OK\r\n" + RAW_CHUNKS[parts[1]]
        elif parts[0] == "sized":
            # /raw/sized/FRAMING/N: N bytes of body framed by its length, in 16 KB chunks, or by
            # the close.
            body = b"x" * int(parts[2])
            if parts[1] == "length":
                answer = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body
            elif parts[1] == "chunked":
                answer = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                for at in range(0, len(body), 16384):
                    piece = body[at:at + 16384]
                    answer += b"%x\r\n" % len(piece) + piece + b"\r\n"
                answer += b"0\r\n\r\n"
            else:
                answer = b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body
        else:
            answer = b"HTTP/1.1 100 Continue\r\n\r\n" * int(parts[1]) + ok
        self.close_connection = True
        try:
            self.wfile.write(answer)
        except OSError:
            pass

    def timestamp(self, request):
        # FILES_DIR holds tsa.cnf and the key and certificate of the authority TSA_NAME.
        folder = os.environ["FILES_DIR"]
        name = os.path.join(folder, os.environ["TSA_NAME"])
        with tempfile.NamedTemporaryFile(dir=folder, suffix=".tsq", delete=False) as query:
            query.write(request)
        try:
            reply = subprocess.run(
                ["openssl", "ts", "-reply", "-config", os.path.join(folder, "tsa.cnf"),
                 "-queryfile", query.name, "-signer", name + ".pem", "-inkey", name + ".key"],
                capture_output=True, check=True, cwd=folder).stdout
        finally:
            os.unlink(query.name)
        self.send_body(reply, headers=[("Content-Type", "application/timestamp-reply")])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
