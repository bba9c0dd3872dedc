"""A TLS server of one connection: it answers one request with a short body framed as asked, and
then ends the session as asked, with close_notify or by closing TCP without it, as someone who
cuts the connection on the way would. It prints its port first.

Usage: tls_closing_peer.py CERT KEY VERSION FRAMING ENDING
  VERSION  1.2 or 1.3
  FRAMING  close (the body ends with the connection), length (Content-Length) or chunked
  ENDING   notify (close_notify, then the peer's is awaited) or cut (TCP closed without it)
"""

import socket
import ssl
import sys

cert, key, version, framing, ending = sys.argv[1:6]

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
context.minimum_version = context.maximum_version = (
    ssl.TLSVersion.TLSv1_3 if version == "1.3" else ssl.TLSVersion.TLSv1_2)

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)

raw, _ = listener.accept()
raw.settimeout(10)
tls = context.wrap_socket(raw, server_side=True)
request = b""
while b"\r\n\r\n" not in request:
    data = tls.recv(4096)
    if not data:
        sys.exit(0)
    request += data

body = b"the whole body\n"
head = b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
if framing == "length":
    head += b"Content-Length: %d\r\n" % len(body)
elif framing == "chunked":
    head += b"Transfer-Encoding: chunked\r\n"
    body = b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body)
tls.sendall(head + b"\r\n" + body)

if ending == "notify":
    tls.unwrap().close()
else:
    # The TLS object is dropped before the socket is shut, so no alert is written.
    tls.shutdown(socket.SHUT_RDWR)
    tls.close()
