"""A Digest server (RFC 2617) that recomputes every answer with hashlib, auth-int over the body it
received included. Prints the port it listens on; the first argument is the qop list it offers.
User "alice", password "Open sesame", realm "vm realm". Answers 200 with the qop, the body's size
and its MD5 when the answer is right, 401 with a new challenge otherwise, and logs each verdict
to stderr."""
import hashlib
import http.server
import secrets
import sys

QOP = sys.argv[1]
USER, REALM, PASSWORD = "alice", "vm realm", "Open sesame"


def md5(text):
    return hashlib.md5(text if isinstance(text, bytes) else text.encode()).hexdigest()


def parameters(value):
    out, rest = {}, value
    while rest:
        rest = rest.lstrip(" ,")
        name, _, rest = rest.partition("=")
        if rest.startswith('"'):
            end = 1
            text = ""
            while end < len(rest) and rest[end] != '"':
                if rest[end] == "\\":
                    end += 1
                text += rest[end]
                end += 1
            out[name.strip().lower()], rest = text, rest[end + 1:]
        else:
            text, _, rest = rest.partition(",")
            out[name.strip().lower()] = text.strip()
    return out


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, challenge=False):
        self.send_response(code)
        if challenge:
            self.send_header("WWW-Authenticate", 'Digest realm="%s", nonce="%s", qop="%s"' %
                             (REALM, secrets.token_hex(16), QOP))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        header = self.headers.get("Authorization", "")
        if not header.startswith("Digest "):
            return self.answer(401, b"", True)
        p = parameters(header[7:])
        qop = p.get("qop", "")
        a2 = self.command + ":" + p.get("uri", "")
        if qop == "auth-int":
            a2 += ":" + md5(body)
        a1 = md5(USER + ":" + REALM + ":" + PASSWORD)
        expected = md5(a1 + ":" + p.get("nonce", "") + ":" + p.get("nc", "") + ":" +
                       p.get("cnonce", "") + ":" + qop + ":" + md5(a2))
        right = p.get("username") == USER and p.get("response") == expected and \
            qop in QOP.split(",") and p.get("uri") == self.path
        print("verdict", "right" if right else "wrong", qop, len(body), file=sys.stderr,
              flush=True)
        if not right:
            return self.answer(401, b"", True)
        self.answer(200, ("%s %d %s" % (qop, len(body), md5(body))).encode())

    do_GET = do_POST = do_PUT = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
