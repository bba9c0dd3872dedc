"""A keep-alive HTTP/1.1 server that writes each response in pieces, for a client that must read
a line cut between two reads as one line.

GET /<form>/<cut> answers with the response of that form written in two pieces, the first of
<cut> bytes (-1 for one piece); GET /large/<segment> writes a head of some 4 KB in pieces of
<segment> bytes. Each response names its connection's serial number in X-Connection, so that a
client shows whether it kept the connection. Prints its port, then serves until killed.
"""

import socket
import sys
import threading
import time

FORMS = {
    'length': (b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Connection: %d\r\n'
               b'Content-Length: 5\r\n\r\nhello'),
    'chunked': (b'HTTP/1.1 200 OK\r\nX-Connection: %d\r\nTransfer-Encoding: chunked\r\n\r\n'
                b'3;name=value\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: 1\r\n\r\n'),
}
connections = 0
lock = threading.Lock()


def pieces(response, path):
    form, size = path.strip('/').split('/')
    size = int(size)
    if form == 'large':
        head = b'HTTP/1.1 200 OK\r\nX-Connection: %d\r\n' % response
        head += b''.join(b'X-Filler-%d: %s\r\n' % (i, b'f' * 60) for i in range(56))
        whole = head + b'Content-Length: 5\r\n\r\nhello'
        return [whole[at:at + size] for at in range(0, len(whole), size)]
    whole = FORMS[form] % response
    if size < 0:
        return [whole]
    return [whole[:size], whole[size:]]


def serve(client):
    global connections
    with lock:
        connections += 1
        serial = connections
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b''
    while True:
        while b'\r\n\r\n' not in pending:
            data = client.recv(65536)
            if not data:
                client.close()
                return
            pending += data
        head, pending = pending.split(b'\r\n\r\n', 1)
        path = head.split(b' ')[1].decode()
        for piece in pieces(serial, path):
            client.sendall(piece)
            # Long enough for the client to read the first piece alone.
            time.sleep(0.005)


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    accepted, _ = server.accept()
    threading.Thread(target=serve, args=(accepted,), daemon=True).start()
