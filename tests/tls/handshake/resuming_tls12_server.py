"""A TLS 1.2 server on tlslite-ng for two connections: the first a full handshake whose session it
keeps, in its cache or in a ticket (RFC 5077) as TRANSPORT says, the second answering the client's
session id or ticket with that session, altered as MODE asks. Each connection that completes
answers one HTTP request. It prints its port first, and one line a connection to the file REPORT:
"resumed", "full" or "alert NAME" (the client's alert), or "closed" when the client went without
one.

Usage: resuming_tls12_server.py CERT KEY MODE REPORT [TRANSPORT]
  TRANSPORT   id (the default) or ticket
  MODE  same        the session as it was
        suite       another cipher suite than the session's, with the session's master secret
        ems-dropped a session of the extended master secret, resumed without the extension
        ems-added   a session without the extended master secret, resumed with the extension
        sentinel    no resumption; the second ServerHello's random ends in the TLS 1.2 downgrade
                    sentinel of RFC 8446 section 4.1.3
        ems-unasked one connection, whose ServerHello carries extended_master_secret whether or
                    not the client's hello asked for it (RFC 5246 section 7.4.1.4 forbids it)
        ems-twice   the session as it was, in a ServerHello that carries extended_master_secret
                    twice (RFC 5246 section 7.4.1.4 forbids it)
        certificate the session as it was, with a Certificate message after the ServerHello,
                    where the abbreviated handshake has the ChangeCipherSpec
        plain-finished
                    the session as it was, with the Finished in the clear and no ChangeCipherSpec
                    before it
"""

import os
import socket
import sys

from tlslite import HandshakeSettings, SessionCache, TLSConnection, X509CertChain, parsePEMKey
from tlslite.errors import TLSAbruptCloseError, TLSRemoteAlert
from tlslite.constants import AlertDescription, CertificateType, ExtensionType
from tlslite.extensions import TLSExtension
from tlslite.messages import Certificate, ChangeCipherSpec, ClientHello, ServerHello

cert_path, key_path, mode, report_path = sys.argv[1:5]
transport = sys.argv[5] if len(sys.argv) > 5 else "id"
chain = X509CertChain()
chain.parsePemList(open(cert_path).read())
key = parsePEMKey(open(key_path).read(), private=True)

# TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 and TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384: a session of
# either is resumed with the other.
OTHER_SUITE = {0xC02F: 0xC030, 0xC030: 0xC02F}
TICKET_KEY = bytearray(os.urandom(32))


def settings_for(connection):
    settings = HandshakeSettings()
    settings.maxVersion = (3, 3)
    settings.cipherNames = ["aes128gcm", "aes256gcm"]
    settings.keyExchangeNames = ["ecdhe_rsa"]
    # A session that the second connection resumes with the extension needs none in the first.
    settings.useExtendedMasterSecret = not (mode == "ems-added" and connection == 0)
    if transport == "ticket":
        settings.ticketKeys = [TICKET_KEY]
    return settings


def hide_extended_master_secret():
    """Lets the server resume a session of the extended master secret as though the client's
    hello had not asked for it, so that its ServerHello goes without the extension."""
    original = ClientHello.getExtension

    def get_extension(self, kind):
        if kind == ExtensionType.extended_master_secret:
            return None
        return original(self, kind)

    ClientHello.getExtension = get_extension


def answer_extended_master_secret():
    """Lets the server take every hello as one that asks for the extended master secret."""
    original = ClientHello.getExtension

    def get_extension(self, kind):
        if kind == ExtensionType.extended_master_secret:
            return original(self, kind) or TLSExtension().create(kind, bytearray(0))
        return original(self, kind)

    ClientHello.getExtension = get_extension


def mark_downgrade():
    original = ServerHello.create

    def create(self, version, random, *arguments, **keywords):
        random = bytearray(random)
        random[-8:] = b"DOWNGRD\x01"
        return original(self, version, random, *arguments, **keywords)

    ServerHello.create = create


def repeat_extended_master_secret():
    original = ServerHello.write

    def write(self):
        if self.extensions and any(e.extType == ExtensionType.extended_master_secret
                                   for e in self.extensions):
            self.extensions = self.extensions + [
                TLSExtension().create(ExtensionType.extended_master_secret, bytearray(0))]
        return original(self)

    ServerHello.write = write


def certificate_before_finished():
    """The server's Finished of the abbreviated handshake, sent first, comes after a Certificate
    that only a full handshake has."""
    original = TLSConnection._sendFinished

    def send_finished(self, *arguments, **keywords):
        certificate = Certificate(CertificateType.x509, self.version).create(chain)
        for result in self._sendMsg(certificate):
            yield result
        for result in original(self, *arguments, **keywords):
            yield result

    TLSConnection._sendFinished = send_finished


def finished_in_the_clear():
    """No ChangeCipherSpec, and so no change of keys, before the server's Finished."""
    send_message = TLSConnection._sendMsg

    def send_msg(self, message, *arguments, **keywords):
        if isinstance(message, ChangeCipherSpec):
            return iter(())
        return send_message(self, message, *arguments, **keywords)

    TLSConnection._sendMsg = send_msg
    TLSConnection._changeWriteState = lambda self: None


def alter(cache):
    """The change of MODE, made to the one session of the cache, or to the session that the
    client's ticket opens."""
    if mode == "sentinel":
        mark_downgrade()
        return
    if mode == "ems-twice":
        repeat_extended_master_secret()
        return
    if mode == "certificate":
        certificate_before_finished()
        return
    if mode == "plain-finished":
        finished_in_the_clear()
        return
    if mode == "same":
        return
    if transport == "ticket":
        original = TLSConnection._ticket_to_session

        def ticket_to_session(self, settings, ticket_ext):
            session = original(self, settings, ticket_ext)
            if session:
                alter_session(session)
            return session

        TLSConnection._ticket_to_session = ticket_to_session
        return
    (session_id,) = list(cache.entriesDict)
    alter_session(cache.entriesDict[session_id])


def alter_session(session):
    if mode == "suite":
        session.cipherSuite = OTHER_SUITE[session.cipherSuite]
    elif mode == "ems-dropped":
        session.extendedMasterSecret = False
        hide_extended_master_secret()
    elif mode == "ems-added":
        session.extendedMasterSecret = True


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
listener.settimeout(30)
cache = SessionCache()
with open(report_path, "w") as report:
    if mode == "ems-unasked":
        answer_extended_master_secret()
    for connection in range(1 if mode == "ems-unasked" else 2):
        if connection == 1:
            alter(cache)
        sock, _ = listener.accept()
        sock.settimeout(20)
        tls = TLSConnection(sock)
        try:
            tls.handshakeServer(certChain=chain, privateKey=key,
                                sessionCache=cache if transport == "id" and mode != "sentinel"
                                else None,
                                settings=settings_for(connection))
            report.write(("resumed" if tls.resumed else "full") + "\n")
            request = b""
            while b"\r\n\r\n" not in request:
                piece = tls.read()
                if not piece:
                    break
                request += piece
            tls.write(b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
                      b"connection")
            tls.close()
        except TLSRemoteAlert as alert:
            report.write("alert " + AlertDescription.toStr(alert.description) + "\n")
        except (TLSAbruptCloseError, ConnectionError, socket.timeout):
            report.write("closed\n")
        finally:
            report.flush()
            sock.close()
