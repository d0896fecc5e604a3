#!/usr/bin/env python3
"""A forward HTTP proxy on 127.0.0.1 for the tests: CONNECT tunnels and absolute-form requests,
to loopback targets only. Each request line is appended to LOG as
"METHOD TARGET auth=<decoded Proxy-Authorization credentials or ->". Prints "PORT <n>" once ready."""
import base64
import socket
import socketserver
import sys
import threading
import urllib.parse

LOG = sys.argv[1]
lock = threading.Lock()


def record(line):
    with lock, open(LOG, "a") as log:
        log.write(line + "\n")


def pipe(source, sink):
    try:
        while data := source.recv(65536):
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def relay(client, upstream, first=b""):
    if first:
        upstream.sendall(first)
    back = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
    back.start()
    pipe(client, upstream)
    back.join()
    upstream.close()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        head = b""
        while b"\r\n\r\n" not in head:
            data = client.recv(65536)
            if not data:
                return
            head += data
        head, rest = head.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        headers = [line.split(":", 1) for line in lines[1:] if ":" in line]
        auth = "-"
        for name, value in headers:
            if name.strip().lower() == "proxy-authorization" and value.strip().lower().startswith("basic "):
                auth = base64.b64decode(value.strip()[6:]).decode()
        record(f"{method} {target} auth={auth}")
        if method == "CONNECT":
            host, port = target.rsplit(":", 1)
        else:
            url = urllib.parse.urlsplit(target)
            host, port = url.hostname, url.port or 80
        if host not in ("127.0.0.1", "localhost"):
            client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        try:
            upstream = socket.create_connection((host, int(port)))
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        if method == "CONNECT":
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            return relay(client, upstream, rest)
        path = urllib.parse.urlunsplit(("", "", url.path or "/", url.query, ""))
        kept = [f"{n}:{v}" for n, v in headers
                if n.strip().lower() not in ("proxy-authorization", "proxy-connection", "connection")]
        request = "\r\n".join([f"{method} {path} {version}", *kept, "Connection: close", "", ""])
        relay(client, upstream, request.encode("latin-1") + rest)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(f"PORT {server.server_address[1]}", flush=True)
server.serve_forever()
