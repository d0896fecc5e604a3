"""Runs the headless client with few descriptors and floods its server with idle connections.

    descriptor_flood.py LIMIT CONNECTIONS

The client ($VELQUIN --headless) starts under `ulimit -n LIMIT`; once its server answers, a probe
opens one kept-alive TLS connection, then CONNECTIONS plain TCP connections are opened and left
idle (they never start TLS), more than the client has descriptors for. Once the client holds all
its descriptors, its CPU time is read over a short window, while the probe's connection and the
bridge must still answer; then the flood ends and a new connection must be served. Prints one
line of figures; exits 1 with the reason when anything fails.
"""
import http.client
import json
import os
import resource
import select
import socket
import ssl
import subprocess
import sys
import time

WINDOW = 1.0  # seconds of wall time the CPU time is measured over
MAX_BUSY = 0.3  # share of that window the client may spend on the processor


def fail(reason):
    print("FAIL: " + reason, file=sys.stderr)
    sys.exit(1)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Bridge:
    def __init__(self, client):
        self.client, self.next_id = client, 0
        # Read from the descriptor itself: a buffered readline can take two lines in one read,
        # and select() then waits on a descriptor that has nothing more to say.
        self.fd, self.pending = client.stdout.fileno(), b""

    def line(self, timeout, what):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            remaining = deadline - time.monotonic()
            ready = select.select([self.fd], [], [], remaining)[0] if remaining > 0 else []
            if not ready:
                fail("no %s from the client within %d s" % (what, timeout))
            chunk = os.read(self.fd, 65536)
            if not chunk:
                fail("the client ended")
            self.pending += chunk
        text, self.pending = self.pending.split(b"\n", 1)
        return json.loads(text)

    def ask(self, message):
        self.next_id += 1
        self.client.stdin.write(json.dumps({"id": self.next_id, "args": [message]}) + "\n")
        self.client.stdin.flush()
        while True:
            answer = self.line(30, "answer to %s" % message["action"])
            if answer.get("id") == self.next_id:
                return answer


def get(connection, path="/health"):
    connection.request("GET", path)
    response = connection.getresponse()
    return response.status, response.read()


def main():
    limit, count = int(sys.argv[1]), int(sys.argv[2])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = count + 64
    if hard != resource.RLIM_INFINITY and hard < want:
        fail(f"this test needs {want} descriptors of its own; the hard limit is {hard}")
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, want), hard))
    client = subprocess.Popen(["bash", "-c", f'ulimit -n {limit} && exec "$VELQUIN" --headless'],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    bridge = Bridge(client)
    started = bridge.line(60, "started line")
    url, support = started.get("localServerUrl"), started.get("supportDir")
    if not url:
        fail("no server address: %r" % started)
    port = int(url.rsplit(":", 1)[1])
    # The start's own work (the configuration's first load) is over before anything is measured.
    seen = [started]
    while seen[-1].get("event") != "config":
        seen.append(bridge.line(60, "configuration report after %r" % seen))
    context = ssl.create_default_context(cafile=os.path.join(support, "tls", "localhost.crt"))

    def connect():
        return http.client.HTTPSConnection("localhost", port, context=context, timeout=30)

    probe = connect()
    if get(probe)[0] != 200:
        fail("the probe's first request")
    flood = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
    # The server takes connections until the client has no descriptor left (each accepted one
    # waits for its TLS handshake for 10 s).
    deadline = time.monotonic() + 8
    while descriptors(client.pid) < limit and time.monotonic() < deadline:
        time.sleep(0.05)
    held = descriptors(client.pid)
    if held < limit:
        fail(f"the client holds {held} descriptors of {limit}: the flood did not exhaust them")
    # The measurement: the processor time the client takes while it cannot accept and nothing
    # else happens. A loop that retried the failing accept at once would take all of the window.
    before = cpu_seconds(client.pid)
    time.sleep(WINDOW)
    busy = cpu_seconds(client.pid) - before
    if busy > MAX_BUSY * WINDOW:
        fail(f"the client took {busy:.2f} s of processor time in {WINDOW} s without accepting")
    # What it holds goes on being served: the probe's connection and the bridge.
    status, body = get(probe)
    if (status, body) != (200, b"OK"):
        fail(f"the kept connection during the flood: {status} {body!r}")
    answer = bridge.ask({"action": "GET_APP_VERSION"})
    if "result" not in answer:
        fail(f"the bridge during the flood: {answer!r}")
    for s in flood:
        s.close()
    fresh = connect()
    status, body = get(fresh)
    if (status, body) != (200, b"OK"):
        fail(f"a new connection after the flood: {status} {body!r}")
    fresh.close()
    probe.close()
    client.stdin.close()
    client.stdout.read()
    if client.wait(60) != 0:
        fail(f"the client exited with {client.returncode}")
    print(f"descriptors held {held}/{limit}, processor {busy:.3f} s in {WINDOW} s, "
          f"version {answer['result']!r}")


main()
