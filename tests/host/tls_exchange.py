"""Sends hand-made bytes to the loopback server over TLS and reports what came back.

    tls_exchange.py PORT CAFILE REQUEST_FILE [--body-mib N] [--wait SECONDS]

Prints the status line of every answer in the order they came, then how the connection ended:
"EOF" (the server closed it), "OPEN" (still open after --wait seconds) or "RESET" (the answer
was lost to a reset). With --body-mib, N MiB of "x" follow the request bytes, all sent before
anything is read, as a client that writes its whole request first does.
"""
import re
import socket
import ssl
import sys


def main():
    port, cafile, request_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    body_mib, wait = 0, 2.0
    args = sys.argv[4:]
    while args:
        if args[0] == "--body-mib":
            body_mib = int(args[1])
        elif args[0] == "--wait":
            wait = float(args[1])
        args = args[2:]
    with open(request_file, "rb") as f:
        request = f.read()
    context = ssl.create_default_context(cafile=cafile)
    context.set_alpn_protocols(["http/1.1"])
    raw = socket.create_connection(("127.0.0.1", port), timeout=10)
    tls = context.wrap_socket(raw, server_hostname="localhost")
    received = b""
    ending = "EOF"
    try:
        tls.sendall(request)
        if body_mib:
            chunk = b"x" * 65536
            for _ in range(body_mib * 16):
                tls.sendall(chunk)
        tls.settimeout(wait)
        while True:
            data = tls.recv(65536)
            if not data:
                break
            received += data
    except socket.timeout:
        ending = "OPEN"
    except (ConnectionResetError, BrokenPipeError, ssl.SSLError):
        ending = "RESET"
    # A status line may follow a body directly ("OKHTTP/1.1 200 OK"); the fixtures' bodies hold
    # nothing that looks like one.
    for line in re.findall(rb"HTTP/\d\.\d \d{3}[^\r\n]*", received):
        print(line.decode("latin-1"))
    print(ending)


main()
