"""A TLS 1.2 server of one connection that makes the client work: it answers the ClientHello with a
ServerHello, its certificate and, as asked, a signed DHE ServerKeyExchange over a group of its own
or a Certificate message of 262,144 bytes sent one byte a record, then ServerHelloDone. It prints
its port first; it ends once the client answers a group, and when the client closes otherwise.

Usage: hostile_tls12_server.py CERT KEY MODE [PRIME]
  MODE   dhe (a good signature), dhe-forged (a signature that does not verify) or certificate
  PRIME  for dhe: the group's prime in hex
"""

import socket
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

cert_path, key_path, mode = sys.argv[1:4]
certificate = x509.load_pem_x509_certificate(open(cert_path, "rb").read())
der = certificate.public_bytes(serialization.Encoding.DER)
key = serialization.load_pem_private_key(open(key_path, "rb").read(), password=None)


def u16(value):
    return struct.pack(">H", value)


def u24(value):
    return struct.pack(">I", value)[1:]


def message(kind, body):
    return bytes([kind]) + u24(len(body)) + body


def records(payload, size):
    return b"".join(b"\x16\x03\x03" + u16(len(payload[at:at + size])) + payload[at:at + size]
                    for at in range(0, len(payload), size))


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        piece = connection.recv(count - len(data))
        if not piece:
            sys.exit(0)
        data += piece
    return data


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
connection.settimeout(20)

header = read_exactly(connection, 5)
hello = read_exactly(connection, struct.unpack(">H", header[3:5])[0])
client_random = hello[4 + 2:4 + 2 + 32]
server_random = bytes(range(32))

# TLS_DHE_RSA_WITH_AES_128_GCM_SHA256 or TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, no extensions.
suite = 0x009E if mode.startswith("dhe") else 0xC02F
server_hello = message(2, u16(0x0303) + server_random + b"\x00" + u16(suite) + b"\x00")
chain = u24(len(der)) + der
flight = server_hello + message(11, u24(len(chain)) + chain)

if mode.startswith("dhe"):
    p = bytes.fromhex(sys.argv[4])
    params = u16(len(p)) + p + u16(1) + b"\x02" + u16(1) + b"\x05"
    signature = key.sign(client_random + server_random + params, padding.PKCS1v15(),
                         hashes.SHA256())
    if mode == "dhe-forged":
        signature = signature[:-1] + bytes([signature[-1] ^ 1])
    flight += message(12, params + u16(0x0401) + u16(len(signature)) + signature)
    connection.sendall(records(flight + message(14, b""), 16384))
    # The client's alert or its key exchange, which is not answered.
    connection.recv(4096)
    sys.exit(0)
else:
    # The real certificate, then one of junk that fills the message to the most a client holds.
    filler = 262144 - 3 - len(chain) - 3
    body = u24(len(chain) + 3 + filler) + chain + u24(filler) + b"\x30" * filler
    connection.sendall(records(server_hello, 16384))
    connection.sendall(records(message(11, body), 1))
    connection.sendall(records(message(14, b""), 16384))

try:
    while connection.recv(4096):
        pass
except OSError:
    pass
