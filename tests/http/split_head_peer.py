"""A keep-alive HTTP/1.1 server that writes each response in pieces, for a client that must read
a line cut between two reads as one line and keep its connection.

GET /<form>/<cut> answers with the response of that form written in two pieces, the first of
<cut> bytes (-1 for one piece, -2 for all but the head's last LF); GET /large/<segment> writes a
head of some 4 KB in pieces of <segment> bytes. GET /ntlm/<cut> asks for NTLM and judges it with
HELPER-COMMAND, as squid does: one helper a connection, since NTLM authenticates the connection.
Only the 401 that carries the challenge is cut; the other answers are written whole. Each response
names its connection's serial number in X-Connection, so that a client shows whether it kept the
connection.

Usage: split_head_peer.py [HELPER-COMMAND...] Prints its port, then serves until killed.
"""

import base64
import socket
import subprocess
import sys
import threading
import time

HELPER = sys.argv[1:]
FORMS = {
    'length': (b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Connection: %d\r\n'
               b'Content-Length: 5\r\n\r\nhello'),
    'chunked': (b'HTTP/1.1 200 OK\r\nX-Connection: %d\r\nTransfer-Encoding: chunked\r\n\r\n'
                b'3;name=value\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: 1\r\n\r\n'),
}
connections = 0
lock = threading.Lock()


def cut_in_two(whole, cut):
    if cut == -2:
        cut = whole.index(b'\r\n\r\n') + 3
    if cut < 0:
        return [whole]
    return [whole[:cut], whole[cut:]]


class Ntlm:
    """The NTLM of one connection, judged by a helper of its own, started when first asked."""

    def __init__(self):
        self.helper = None

    def ask(self, line):
        if self.helper is None:
            self.helper = subprocess.Popen(HELPER, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           text=True)
        self.helper.stdin.write(line + '\n')
        self.helper.stdin.flush()
        return self.helper.stdout.readline().strip()

    def answer(self, lines):
        """The status and headers that answer a request's header lines, and whether they carry
        the challenge."""
        token = ''
        for line in lines:
            name, _, value = line.partition(':')
            if name.lower() == 'authorization' and value.strip().startswith('NTLM '):
                token = value.strip()[5:]
        if token:
            # The message type follows the 8-byte signature (MS-NLMP 2.2.1).
            kind = base64.b64decode(token)[8]
            verdict = self.ask(('YR ' if kind == 1 else 'KK ') + token)
            if verdict.startswith('TT '):
                return '401 Unauthorized', [('WWW-Authenticate', 'NTLM ' + verdict[3:])], True
            if verdict.startswith('AF '):
                return '200 OK', [('X-User', verdict[3:])], False
        return '401 Unauthorized', [('WWW-Authenticate', 'NTLM')], False

    def close(self):
        if self.helper is not None:
            self.helper.kill()
            self.helper.wait()


def pieces(serial, lines, ntlm):
    form, size = lines[0].split(' ')[1].strip('/').split('/')
    size = int(size)
    if form == 'large':
        head = b'HTTP/1.1 200 OK\r\nX-Connection: %d\r\n' % serial
        head += b''.join(b'X-Filler-%d: %s\r\n' % (i, b'f' * 60) for i in range(56))
        whole = head + b'Content-Length: 5\r\n\r\nhello'
        return [whole[at:at + size] for at in range(0, len(whole), size)]
    if form == 'ntlm':
        status, headers, challenge = ntlm.answer(lines[1:])
        whole = ('HTTP/1.1 %s\r\n%sX-Connection: %d\r\nContent-Length: 5\r\n\r\nhello' % (
            status, ''.join('%s: %s\r\n' % h for h in headers), serial)).encode()
        return cut_in_two(whole, size if challenge else -1)
    return cut_in_two(FORMS[form] % serial, size)


def serve(client):
    global connections
    with lock:
        connections += 1
        serial = connections
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    ntlm = Ntlm()
    pending = b''
    try:
        while True:
            while b'\r\n\r\n' not in pending:
                data = client.recv(65536)
                if not data:
                    return
                pending += data
            head, pending = pending.split(b'\r\n\r\n', 1)
            for piece in pieces(serial, head.decode().split('\r\n'), ntlm):
                client.sendall(piece)
                # Long enough for the client to read the first piece alone.
                time.sleep(0.005)
    finally:
        ntlm.close()
        client.close()


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    accepted, _ = server.accept()
    threading.Thread(target=serve, args=(accepted,), daemon=True).start()
