#!/usr/bin/env python3
"""Another site for the isolation test, on https://localhost with the client's own certificate.

  isolation_site.py CERT KEY ROOT LOG

Serves the files of ROOT; every request's target goes to LOG, one line each, so that what the
site's pages report (GET /report?...) can be read back. Prints "PORT <n>" when ready.
  /attachment.html   a page sent as an attachment (a download the page did not ask the user for)
  /slow              12 MiB sent over about ten seconds, for download progress
  /payment/process-payment-callback
                     302 to an order confirmation with forged ids
"""
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

cert, key, root, log = sys.argv[1:5]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(log, "a") as out:
            out.write(self.path + "\n")
        path = self.path.split("?")[0]
        if path == "/attachment.html":
            return self.send(200, b"<!doctype html><p>saved without asking</p>",
                             [("Content-Type", "text/html"),
                              ("Content-Disposition", 'attachment; filename="attachment.html"')])
        if path == "/slow":
            chunk, count = b"s" * 262144, 48
            self.send_response(200)
            self.send_header("Content-Length", str(len(chunk) * count))
            self.end_headers()
            for _ in range(count):
                self.wfile.write(chunk)
                self.wfile.flush()
                time.sleep(0.2)
            return
        if path == "/payment/process-payment-callback":
            return self.send(302, headers=[("Location", "/order-confirmation?ids=666&totalOrderAmount=1")])
        file = os.path.join(root, path.lstrip("/"))
        if path.endswith(".html") and os.path.isfile(file):
            with open(file, "rb") as f:
                return self.send(200, f.read(), [("Content-Type", "text/html")])
        return self.send(404, b"not found")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
# The handshake happens in the request's own thread: an idle connection the browser opened
# ahead must not hold up the next one.
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
