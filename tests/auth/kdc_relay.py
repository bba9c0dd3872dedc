"""A man in the middle between the Kerberos client and a real KDC. Prints the port it listens on
(UDP for the rewriting modes, TCP for the dripping ones), forwards each request to the KDC at the
port of its first argument, and answers with the KDC's reply, as its mode says:
'etype' asks the KDC for RC4 in place of every etype of the request; 'swap' asks for the
client carol2 where the request names alice2; 'half' answers with the first half of the KDC's
reply alone; 'drip' hands on the reply a byte every 0.4 s;
'pieces' in three pieces, each 0.2 s after the one before. Appends a line for each request to
the file of its third argument."""
import socket
import sys
import time

mode, kdc_port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def rewrite(request):
    if mode == 'etype':
        # The etype list is the body's last field, [8] SEQUENCE OF INTEGER, one byte each here.
        start = request.rindex(b'\xa8')
        body = bytearray(request[start:])
        for i in range(4, len(body), 3):
            body[i + 2] = 23
        return request[:start] + bytes(body)
    if mode == 'swap':
        return request.replace(b'alice2', b'carol2')
    return request


def note(line):
    with open(log, 'a') as f:
        f.write(line + '\n')


if mode in ('etype', 'swap', 'half'):
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(('127.0.0.1', 0))
    print(server.getsockname()[1], flush=True)
    while True:
        request, client = server.recvfrom(65536)
        note('request')
        kdc = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        kdc.sendto(rewrite(request), ('127.0.0.1', kdc_port))
        reply, _ = kdc.recvfrom(65536)
        server.sendto(reply[:len(reply) // 2] if mode == 'half' else reply, client)

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(('127.0.0.1', 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)


def read_framed(sock):
    data = b''
    while len(data) < 4 or len(data) < 4 + int.from_bytes(data[:4], 'big'):
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    return data


while True:
    peer, _ = listener.accept()
    try:
        while True:
            request = read_framed(peer)
            if request is None:
                break
            note('request')
            kdc = socket.create_connection(('127.0.0.1', kdc_port))
            kdc.sendall(request)
            reply = read_framed(kdc)
            kdc.close()
            if mode == 'drip':
                for i in range(len(reply)):
                    peer.sendall(reply[i:i + 1])
                    time.sleep(0.4)
            else:
                third = len(reply) // 3 + 1
                for i in range(0, len(reply), third):
                    peer.sendall(reply[i:i + third])
                    time.sleep(0.2)
    except OSError:
        pass
    peer.close()
