"""Loopback peers for the socket tests. Prints its port, then serves until killed.

  echo     sends "hello\\r\\n" on connect, then echoes every byte; "close\\r\\n" ends the connection
           after "bye" without a line end.
  socks5   a SOCKS 5 proxy that wants user "alice" with password "secret" (RFC 1929); its grant
           names a bound address in the domain-name form, then it answers as socks4 does.
  udp      answers every datagram with "echo: " and the datagram, from a UDP port.
  peer     sends "from <address> <port>\r\n" (the client's end as seen here), then echoes.
  silent   reads what comes and never answers, as a server that hangs.
  drip     never falls silent and never gets anywhere: the header of a 16 KB TLS handshake record,
           then its body a zero byte each 0.2 s, for 10 s.
  socks4   a SOCKS 4 and 4A proxy (the request's destination is not dialled): it grants the request,
           answers "DEST <user> <host>:<port>\\r\\n", then echoes. A user "deny" is refused (91).
"""
import socket
import socketserver
import struct
import sys
import time


def echo(connection, first=b"hello\r\n"):
    connection.sendall(first)
    received = b""
    echoed = 0
    while True:
        data = connection.recv(65536)
        if not data:
            return
        received += data
        end = received.find(b"close\r\n", max(0, echoed - 7))
        if end >= 0:
            connection.sendall(received[echoed:end] + b"bye")
            return
        # Holds back what may be the start of the marker.
        held = next((n for n in range(6, 0, -1) if received.endswith(b"close\r\n"[:n])), 0)
        upto = max(echoed, len(received) - held)
        connection.sendall(received[echoed:upto])
        echoed = upto


def read_until_nul(connection):
    out = b""
    while True:
        byte = connection.recv(1)
        if not byte or byte == b"\0":
            return out
        out += byte


def socks4(connection):
    header = b""
    while len(header) < 8:
        header += connection.recv(8 - len(header))
    version, command, port = struct.unpack(">BBH", header[:4])
    address = header[4:8]
    user = read_until_nul(connection)
    host = socket.inet_ntoa(address)
    if address[:3] == b"\0\0\0" and address[3] != 0:
        host = read_until_nul(connection).decode()
    if version != 4 or command != 1 or user == b"deny":
        connection.sendall(b"\0\x5b" + b"\0" * 6)
        return
    connection.sendall(b"\0\x5a" + b"\0" * 6)
    echo(connection, b"DEST %s %s:%d\r\n" % (user, host.encode(), port))


def read_exactly(connection, count):
    out = b""
    while len(out) < count:
        data = connection.recv(count - len(out))
        if not data:
            raise OSError("closed")
        out += data
    return out


def socks5(connection):
    version, count = read_exactly(connection, 2)
    methods = read_exactly(connection, count)
    if version != 5 or 2 not in methods:
        connection.sendall(b"\x05\xff")
        return
    connection.sendall(b"\x05\x02")
    _, user_length = read_exactly(connection, 2)
    user = read_exactly(connection, user_length)
    password = read_exactly(connection, read_exactly(connection, 1)[0])
    if (user, password) != (b"alice", b"secret"):
        connection.sendall(b"\x01\x01")
        return
    connection.sendall(b"\x01\x00")
    version, command, _, kind = read_exactly(connection, 4)
    if kind == 3:
        host = read_exactly(connection, read_exactly(connection, 1)[0]).decode()
    elif kind == 1:
        host = socket.inet_ntoa(read_exactly(connection, 4))
    else:
        host = socket.inet_ntop(socket.AF_INET6, read_exactly(connection, 16))
    port = struct.unpack(">H", read_exactly(connection, 2))[0]
    bound = b"bound.example"
    connection.sendall(b"\x05\x00\x00\x03" + bytes([len(bound)]) + bound + b"\x04\x38")
    echo(connection, b"DEST %s %s:%d\r\n" % (user, host.encode(), port))


def peer(connection):
    host, port = connection.getpeername()[:2]
    echo(connection, b"from %s %d\r\n" % (host.encode(), port))


def silent(connection):
    while connection.recv(65536):
        pass


def drip(connection):
    connection.sendall(b"\x16\x03\x03\x40\x00")
    for _ in range(50):
        time.sleep(0.2)
        connection.sendall(b"\0")
    time.sleep(60)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            MODES[sys.argv[1]](self.request)
        except OSError:
            pass


MODES = {"echo": echo, "peer": peer, "silent": silent, "socks4": socks4, "socks5": socks5,
         "drip": drip}


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


if sys.argv[1] == "udp":
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    print(udp.getsockname()[1], flush=True)
    while True:
        datagram, sender = udp.recvfrom(65535)
        udp.sendto(b"echo: " + datagram, sender)

server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
