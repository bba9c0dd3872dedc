"""A TLS 1.3 server of one connection (TLS_AES_128_GCM_SHA256 over x25519, an RSA-PSS signature)
that sends the message that MODE names malformed, and prints what the client answered: "alert N"
for the alert it sent, "finished" for a client that took the whole flight and sent its Finished,
or "closed" when it went without a word.

Usage: hostile_tls13_server.py CERT KEY PORT MODE
  good                 the flight as RFC 8446 has it
  sh-extension-past    a ServerHello whose last extension's length passes the end of its block
  sh-version-byte      a ServerHello whose supported_versions has a byte after the version
  certificate-junk-last, certificate-junk-middle
                       a Certificate whose last (or second of three) entry is bytes that are no
                       certificate
  certificate-entry-past
                       a Certificate whose last entry's length passes the end of the list
  verify-past          a CertificateVerify whose signature length passes the end of the message
  verify-two-after     a CertificateVerify with two bytes after its signature
"""

import hashlib
import hmac
import os
import socket
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, x25519
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

cert_path, key_path, port, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
der = x509.load_pem_x509_certificate(open(cert_path, "rb").read()).public_bytes(
    serialization.Encoding.DER)
signing_key = serialization.load_pem_private_key(open(key_path, "rb").read(), password=None)


def u8(value):
    return bytes([value])


def u16(value):
    return struct.pack(">H", value)


def u24(value):
    return struct.pack(">I", value)[1:]


def message(kind, body):
    return u8(kind) + u24(len(body)) + body


def extension(kind, body):
    return u16(kind) + u16(len(body)) + body


def expand_label(secret, label, context, length):
    info = u16(length) + u8(6 + len(label)) + b"tls13 " + label + u8(len(context)) + context
    out, block, counter = b"", b"", 1
    while len(out) < length:
        block = hmac.new(secret, block + info + u8(counter), hashlib.sha256).digest()
        out += block
        counter += 1
    return out[:length]


def extract(salt, key):
    return hmac.new(salt, key, hashlib.sha256).digest()


class Direction:
    def __init__(self, secret):
        self.key = expand_label(secret, b"key", b"", 16)
        self.iv = expand_label(secret, b"iv", b"", 12)
        self.sequence = 0

    def nonce(self):
        padded = b"\0" * 4 + struct.pack(">Q", self.sequence)
        self.sequence += 1
        return bytes(a ^ b for a, b in zip(self.iv, padded))

    def seal(self, inner_type, data):
        plain = data + u8(inner_type)
        header = b"\x17\x03\x03" + u16(len(plain) + 16)
        return header + AESGCM(self.key).encrypt(self.nonce(), plain, header)

    def open(self, header, sealed):
        plain = AESGCM(self.key).decrypt(self.nonce(), sealed, header).rstrip(b"\0")
        return plain[-1], plain[:-1]


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        piece = connection.recv(count - len(data))
        if not piece:
            return None
        data += piece
    return data


def read_record(connection):
    header = read_exactly(connection, 5)
    if header is None:
        return None, None, None
    return header, header[0], read_exactly(connection, struct.unpack(">H", header[3:5])[0])


def client_share(hello):
    """The session id and the x25519 key share of a ClientHello message."""
    at = 4 + 2 + 32
    session_id = hello[at + 1:at + 1 + hello[at]]
    at += 1 + hello[at]
    at += 2 + struct.unpack(">H", hello[at:at + 2])[0]
    at += 1 + hello[at]
    end = at + 2 + struct.unpack(">H", hello[at:at + 2])[0]
    at += 2
    while at < end:
        kind, length = struct.unpack(">HH", hello[at:at + 4])
        body = hello[at + 4:at + 4 + length]
        at += 4 + length
        if kind == 51:
            inner = 2
            while inner < len(body):
                group, size = struct.unpack(">HH", body[inner:inner + 4])
                if group == 29:
                    return session_id, body[inner + 4:inner + 4 + size]
                inner += 4 + size
    sys.exit("no x25519 share")


def server_hello(session_id, public):
    versions = extension(43, u16(0x0304) + (b"\0" if mode == "sh-version-byte" else b""))
    share = extension(51, u16(29) + u16(len(public)) + public)
    block = versions + share
    if mode == "sh-extension-past":
        # The key share claims four bytes more than its block, and the message, hold.
        block = versions + u16(51) + u16(len(public) + 8) + u16(29) + u16(len(public)) + public
    body = u16(0x0303) + os.urandom(32) + u8(len(session_id)) + session_id + u16(0x1301) + b"\0"
    return message(2, body + u16(len(block)) + block)


def certificate():
    entries = [der, b"\x30\x03junk" if mode.startswith("certificate-junk") else None]
    if mode == "certificate-junk-middle":
        entries.append(der)
    listed = b"".join(u24(len(e)) + e + u16(0) for e in entries if e is not None)
    if mode == "certificate-entry-past":
        listed += u24(len(der) + 10) + der + u16(0)
    return message(11, u8(0) + u24(len(listed)) + listed)


def certificate_verify(transcript):
    content = b" " * 64 + b"TLS 1.3, server CertificateVerify\0" + hashlib.sha256(transcript).digest()
    signature = signing_key.sign(
        content, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())
    if mode == "verify-past":
        return message(15, u16(0x0804) + u16(len(signature) + 1) + signature)
    if mode == "verify-two-after":
        return message(15, u16(0x0804) + u16(len(signature)) + signature + b"\0\0")
    return message(15, u16(0x0804) + u16(len(signature)) + signature)


def answer(connection, reader):
    """What the client sent back: an alert, in the clear or sealed, or its Finished."""
    while True:
        header, kind, body = read_record(connection)
        if header is None or body is None:
            return "closed"
        if kind == 20:
            continue
        if kind == 21:
            return "alert %d" % body[1]
        if kind == 23 and reader is not None:
            inner, plain = reader.open(header, body)
            if inner == 21:
                return "alert %d" % plain[1]
            if inner == 22 and plain[:1] == b"\x14":
                return "finished"
        return "record %d" % kind


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    listener.settimeout(10)
    connection, _ = listener.accept()
    connection.settimeout(10)
    _, _, record = read_record(connection)
    session_id, peer_public = client_share(record)
    own = x25519.X25519PrivateKey.generate()
    public = own.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    hello = server_hello(session_id, public)
    transcript = record + hello
    connection.sendall(b"\x16\x03\x03" + u16(len(hello)) + hello)
    if mode.startswith("sh-"):
        print(answer(connection, None), flush=True)
        return

    shared = own.exchange(x25519.X25519PublicKey.from_public_bytes(peer_public))
    early = extract(b"\0" * 32, b"\0" * 32)
    derived = expand_label(early, b"derived", hashlib.sha256(b"").digest(), 32)
    handshake = extract(derived, shared)
    digest = hashlib.sha256(transcript).digest()
    server_secret = expand_label(handshake, b"s hs traffic", digest, 32)
    writer = Direction(server_secret)
    reader = Direction(expand_label(handshake, b"c hs traffic", digest, 32))

    flight = b""
    for produce in (lambda: message(8, u16(0)), certificate,
                    lambda: certificate_verify(transcript)):
        piece = produce()
        transcript += piece
        flight += writer.seal(22, piece)
    finished_key = expand_label(server_secret, b"finished", b"", 32)
    verify = hmac.new(finished_key, hashlib.sha256(transcript).digest(), hashlib.sha256).digest()
    flight += writer.seal(22, message(20, verify))
    connection.sendall(flight)
    print(answer(connection, reader), flush=True)


main()
