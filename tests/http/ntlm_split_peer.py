"""A keep-alive web server that asks for NTLM and judges it with ntlm_auth, as squid does: one
helper a connection, since NTLM authenticates the connection. The 401 that carries the challenge
is written in two pieces, its head cut after <cut> bytes (GET /<cut>; -1 writes it whole, -2
cuts before the head's last LF).

Usage: ntlm_split_peer.py HELPER-COMMAND... Prints its port, then serves until killed.
"""

import base64
import socket
import subprocess
import sys
import threading
import time

HELPER = sys.argv[1:]


def answer(client, status, headers, cut=-1):
    head = ('HTTP/1.1 %s\r\n%sContent-Length: 2\r\n\r\n' % (
        status, ''.join('%s: %s\r\n' % h for h in headers))).encode()
    whole = head + b'ok'
    if cut == -2:
        cut = len(head) - 1
    if cut < 0:
        client.sendall(whole)
        return
    client.sendall(whole[:cut])
    time.sleep(0.02)
    client.sendall(whole[cut:])


def serve(client):
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    helper = subprocess.Popen(HELPER, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(line):
        helper.stdin.write(line + '\n')
        helper.stdin.flush()
        return helper.stdout.readline().strip()

    pending = b''
    try:
        while True:
            while b'\r\n\r\n' not in pending:
                data = client.recv(65536)
                if not data:
                    return
                pending += data
            head, pending = pending.split(b'\r\n\r\n', 1)
            lines = head.decode().split('\r\n')
            cut = int(lines[0].split(' ')[1].strip('/'))
            token = ''
            for line in lines[1:]:
                name, _, value = line.partition(':')
                if name.lower() == 'authorization' and value.strip().startswith('NTLM '):
                    token = value.strip()[5:]
            if not token:
                answer(client, '401 Unauthorized', [('WWW-Authenticate', 'NTLM')])
                continue
            # The message type follows the 8-byte signature (MS-NLMP 2.2.1).
            kind = base64.b64decode(token)[8]
            verdict = ask(('YR ' if kind == 1 else 'KK ') + token)
            if verdict.startswith('TT '):
                answer(client, '401 Unauthorized', [('WWW-Authenticate', 'NTLM ' + verdict[3:])],
                       cut)
            elif verdict.startswith('AF '):
                answer(client, '200 OK', [('X-User', verdict[3:])])
            else:
                answer(client, '401 Unauthorized', [('WWW-Authenticate', 'NTLM')])
    finally:
        helper.kill()
        helper.wait()
        client.close()


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    accepted, _ = server.accept()
    threading.Thread(target=serve, args=(accepted,), daemon=True).start()
