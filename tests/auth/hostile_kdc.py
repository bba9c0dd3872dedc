"""A KDC that misbehaves, for the bounds of the Kerberos client. Prints its UDP port, then answers
every datagram as its mode says: 'loop' asks for pre-authentication forever, 'junk' sends a large
datagram that is no Kerberos message, 'truncated' an AS-REP that claims 2 GB, 'elsewhere' answers from another port. The TCP modes listen on TCP instead: 'tcp-reserved' answers with
a length prefix whose reserved top bit is set, 'tcp-huge' with one that claims 2 GB, followed by bytes
until the client goes. Counts the requests it got in the file named by its second argument."""
import socket
import sys


def der(tag, content):
    n = len(content)
    if n < 128:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


def integer(value):
    return der(0x02, value.to_bytes(max(1, (value.bit_length() + 8) // 8), 'big'))


def krb_error(code):
    name = der(0x30, der(0xA0, integer(2)) + der(0xA1, der(0x30, der(0x1B, b'krbtgt') +
                                                           der(0x1B, b'EXAMPLE.COM'))))
    fields = (der(0xA0, integer(5)) + der(0xA1, integer(30)) +
              der(0xA4, der(0x18, b'20260101000000Z')) + der(0xA5, integer(0)) +
              der(0xA6, integer(code)) + der(0xA9, der(0x1B, b'EXAMPLE.COM')) + der(0xAA, name))
    return der(0x7E, der(0x30, fields))


mode, count_file = sys.argv[1], sys.argv[2]
if mode.startswith('tcp-'):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    peer, _ = listener.accept()
    peer.recv(65536)
    with open(count_file, 'w') as f:
        f.write('1')
    prefix = b'\x80\x00\x00\x10' if mode == 'tcp-reserved' else b'\x7f\xff\xff\xff'
    try:
        peer.sendall(prefix)
        while True:
            peer.sendall(b'\x00' * 65536)
    except OSError:
        sys.exit(0)
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(('127.0.0.1', 0))
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind(('127.0.0.1', 0))
print(server.getsockname()[1], flush=True)
requests = 0
while True:
    data, sender = server.recvfrom(65536)
    requests += 1
    with open(count_file, 'w') as f:
        f.write(str(requests))
    if mode == 'loop':
        server.sendto(krb_error(25), sender)
    elif mode == 'junk':
        server.sendto(b'\x00' * 60000, sender)
    elif mode == 'truncated':
        server.sendto(b'\x6b\x84\x7f\xff\xff\xff' + b'\xff' * 60000, sender)
    elif mode == 'elsewhere':
        other.sendto(krb_error(25), sender)
