"""A TLS client on tlslite-ng's messages that sends a ClientHello with one fault, as MODE says,
and prints the alert that the server answers with, "alert LEVEL DESCRIPTION", or "closed" when
the server went without one.

Usage: hostile_tls_client.py PORT MODE
  MODE  no-signature-algorithms  a TLS 1.3 hello without signature_algorithms
        zero-x25519-share        a TLS 1.3 hello whose X25519 share is all zeros
        retry-without-share      a TLS 1.3 hello without a share, answered again without one
        bad-supported-groups     a TLS 1.2 hello whose supported_groups list ends mid-entry
"""

import os
import socket
import sys

from tlslite.constants import ExtensionType, GroupName
from tlslite.extensions import (ClientKeyShareExtension, KeyShareEntry,
                                SignatureAlgorithmsExtension, SupportedGroupsExtension,
                                SupportedVersionsExtension, TLSExtension)
from tlslite.messages import ClientHello

port, mode = int(sys.argv[1]), sys.argv[2]

# TLS_AES_128_GCM_SHA256 and TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256.
SUITES = [0x1301, 0xC02B]
SCHEMES = [(4, 3), (8, 4)]  # ecdsa_secp256r1_sha256, rsa_pss_rsae_sha256


def hello():
    tls13 = mode != "bad-supported-groups"
    extensions = []
    if tls13:
        extensions.append(SupportedVersionsExtension().create([(3, 4)]))
    if mode == "bad-supported-groups":
        extensions.append(TLSExtension().create(ExtensionType.supported_groups,
                                                bytearray(b"\x00\x03\x00\x17\x00")))
    else:
        extensions.append(SupportedGroupsExtension().create([GroupName.x25519,
                                                             GroupName.secp256r1]))
    if mode != "no-signature-algorithms":
        extensions.append(SignatureAlgorithmsExtension().create(SCHEMES))
    if tls13:
        shares = []
        if mode == "zero-x25519-share":
            shares = [KeyShareEntry().create(GroupName.x25519, bytearray(32))]
        elif mode == "no-signature-algorithms":
            shares = [KeyShareEntry().create(GroupName.x25519, bytearray(os.urandom(32)))]
        extensions.append(ClientKeyShareExtension().create(shares))
    message = ClientHello().create((3, 3), bytearray(os.urandom(32)), bytearray(32), SUITES,
                                   extensions=extensions)
    body = message.write()
    return b"\x16\x03\x01" + len(body).to_bytes(2, "big") + bytes(body)


def read_record(sock):
    header = b""
    while len(header) < 5:
        piece = sock.recv(5 - len(header))
        if not piece:
            return None, b""
        header += piece
    length = int.from_bytes(header[3:5], "big")
    body = b""
    while len(body) < length:
        piece = sock.recv(length - len(body))
        if not piece:
            return None, b""
        body += piece
    return header[0], body


sock = socket.create_connection(("127.0.0.1", port), timeout=10)
sock.sendall(hello())
sent_second = False
while True:
    kind, body = read_record(sock)
    if kind is None:
        print("closed", flush=True)
        break
    if kind == 21:
        print("alert %d %d" % (body[0], body[1]), flush=True)
        break
    # The HelloRetryRequest (a handshake record), answered once more without a share; the
    # ChangeCipherSpec of middlebox compatibility that may follow it is passed over.
    if kind == 22 and mode == "retry-without-share" and not sent_second:
        sock.sendall(hello())
        sent_second = True
sock.close()
