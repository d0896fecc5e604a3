#!/usr/bin/env python3
"""A small HTTP(S) server on 127.0.0.1 for the client's tests. Prints "PORT <n>" when ready.

  http_test_server.py [--tls CERT KEY] [--blackhole]

Routes:
  /bytes/N          N bytes of "a" with Content-Length
  /gzip/N           N bytes of "a", gzip-encoded, without Content-Length
  /nolength/N       N bytes of "a", closed instead of a Content-Length
  /status/CODE      that status with the body "status CODE"
  /empty            200 with an empty body
  /stall            headers and 5 bytes, then nothing for 30 s
  /twice            the header X-Twice sent twice
  /echo             {"method", "path", "headers", "body"} of the request as JSON
  /redirect         302 to /bytes/3
  /redirect-http/PORT/REST
                    302 to http://127.0.0.1:PORT/REST (plain http, whatever this server speaks)
  /encoded/CODING/N N bytes of "a" coded with CODING (gzip, deflate or zstd), with the Content-Length
                    of the coded body
  /payment/process-payment-callback[?location=L]
                    302 to a shop's order confirmation with ids and amount (or to L)
  /file/NAME        the file NAME from the directory in $TEST_SERVER_FILES

--blackhole listens without ever accepting, its queue full, so that connecting hangs.
"""
import gzip
import subprocess
import zlib
import json
import os
import shutil
import socket
import ssl
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out as separate writes

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = self.path.split("?")[0].strip("/").split("/")
        route, arg = parts[0], (parts[1] if len(parts) > 1 else "")
        if route == "bytes":
            self.send(200, b"a" * int(arg), [("Content-Type", "application/octet-stream")])
        elif route == "gzip":
            packed = gzip.compress(b"a" * int(arg))
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(packed), 8192):
                chunk = packed[start:start + 8192]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        elif route == "nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"a" * int(arg))
            self.close_connection = True
        elif route == "status":
            self.send(int(arg), b"status " + arg.encode())
        elif route == "empty":
            self.send(200)
        elif route == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"12345")
            self.wfile.flush()
            time.sleep(30)
        elif route == "twice":
            self.send(200, b"ok", [("X-Twice", "one"), ("X-Twice", "two")])
        elif route == "echo":
            answer = {"method": self.command, "path": self.path,
                      "headers": {k.lower(): v for k, v in self.headers.items()},
                      "body": body.decode("latin-1")}
            self.send(200, json.dumps(answer).encode(), [("Content-Type", "application/json")])
        elif route == "redirect-http":
            rest = self.path.split("/", 3)[3] if self.path.count("/") >= 3 else ""
            self.send(302, b"", [("Location", "http://127.0.0.1:%s/%s" % (arg, rest))])
        elif route == "encoded":
            coding, size = parts[1], int(parts[2])
            plain = b"a" * size
            if coding == "gzip":
                packed = gzip.compress(plain)
            elif coding == "deflate":
                packed = zlib.compress(plain)
            else:
                packed = subprocess.run(["zstd", "-q", "-c"], input=plain, capture_output=True, check=True).stdout
            self.send(200, packed, [("Content-Encoding", coding)])
        elif route == "redirect":
            self.send(302, b"", [("Location", "/bytes/3")])
        elif route == "payment" and arg == "process-payment-callback":
            # "?location=TEXT" answers with that Location instead, as written (relative ones too).
            query = dict(urllib.parse.parse_qsl(self.path.partition("?")[2]))
            location = query.get("location", "https://shop.invalid/order-confirmation?ids=A1,A2&totalOrderAmount=9.90")
            self.send(302, b"", [("Location", location)])
        elif route == "file":
            path = os.path.join(os.environ["TEST_SERVER_FILES"], arg)
            self.send_response(200)
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.end_headers()
            with open(path, "rb") as f:
                shutil.copyfileobj(f, self.wfile, 1 << 20)
        else:
            self.send(404, b"no route")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


def main():
    args = sys.argv[1:]
    if "--blackhole" in args:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        fillers = []
        for _ in range(4):  # fill the accept queue; later connection attempts hang
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            fillers.append(s)
        print("PORT", port, flush=True)
        time.sleep(3600)
        return
    ThreadingHTTPServer.request_queue_size = 256
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if "--tls" in args:
        i = args.index("--tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args[i + 1], args[i + 2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
