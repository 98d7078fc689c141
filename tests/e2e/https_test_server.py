#!/usr/bin/env python3
"""A local HTTPS server for the tests of the holiday download.

Started by the tests themselves (tests/e2e/https_test_server.h), on 127.0.0.1 only, with
certificates made here with openssl at start: a throw-away test root, a server certificate for
127.0.0.1 signed by it, one signed by another root that nobody trusts, and one for another
name. Nothing is trusted on the host.

Everything goes through the folder given with --dir:
  port          written once the server listens (the port it was given)
  routes.json   read at every request: {"/path": {"status": 200, "body_b64": "...", ...}}
  requests.log  one line per request: "GET /path"
  stop          the server ends when this file appears
  stopped       written when it has ended
  server.log    what went wrong, for the test's failure message
It ends by itself when the folder is removed, and after --max-seconds whatever happens.
"""

import argparse
import base64
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

CHAINS = ("trusted", "untrusted", "wrong_name")


def openssl(*args, cwd):
    subprocess.run(("openssl",) + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_root(folder, name, common_name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
            "-days", "2", "-subj", "/CN=" + common_name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def make_server(folder, name, root, common_name, alt_names):
    with open(os.path.join(folder, name + ".ext"), "w") as ext:
        ext.write("subjectAltName=" + alt_names + "\n"
                  "basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=" + common_name, cwd=folder)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", root + ".pem", "-CAkey", root + ".key",
            "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext", cwd=folder)


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)
    if os.path.exists(os.path.join(folder, "done")):
        return
    make_root(folder, "root", "Kairon Test Root")
    make_root(folder, "other_root", "Kairon Untrusted Test Root")
    # Wine's name check reads only DNS entries, so the address is named both ways.
    loopback = "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"
    make_server(folder, "trusted", "root", "127.0.0.1", loopback)
    make_server(folder, "untrusted", "other_root", "127.0.0.1", loopback)
    make_server(folder, "wrong_name", "root", "wrong-name.example", "DNS:wrong-name.example")
    open(os.path.join(folder, "done"), "w").close()


def write_atomically(path, text):
    with open(path + ".tmp", "w") as stream:
        stream.write(text)
    os.replace(path + ".tmp", path)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, folder, context, stopping):
        self.folder = folder
        self.context = context
        self.stopping = stopping
        self.log_lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), Handler)

    # The handshake runs in the request's own thread, so that a slow client holds up no other.
    def finish_request(self, request, client_address):
        request.settimeout(30)
        try:
            secure = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.note("handshake failed: %s" % error)
            return
        try:
            Handler(secure, client_address, self)
        finally:
            try:
                secure.close()
            except OSError:
                pass

    def note(self, line):
        with self.log_lock:
            with open(os.path.join(self.folder, "server.log"), "a") as log:
                log.write(line + "\n")

    def routes(self):
        try:
            with open(os.path.join(self.folder, "routes.json"), encoding="utf-8") as stream:
                return json.load(stream)
        except FileNotFoundError:
            return {}

    def wait(self, seconds):
        """Sleeps, but no longer than the server lives; False when it is stopping."""
        return not self.stopping.wait(seconds)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KaironTestServer/1.0"
    timeout = 30

    def log_message(self, format, *args):
        self.server.note(format % args)

    def do_GET(self):
        with self.server.log_lock:
            with open(os.path.join(self.server.folder, "requests.log"), "a") as log:
                log.write("GET %s\n" % self.path)
        route = self.server.routes().get(self.path, {"status": 404})
        if route.get("drop"):
            self.close_connection = True
            return
        if route.get("stall_seconds"):
            self.server.wait(route["stall_seconds"])
            self.close_connection = True
            return
        if route.get("delay_seconds") and not self.server.wait(route["delay_seconds"]):
            return
        body = base64.b64decode(route.get("body_b64", ""))
        if "body_file" in route:
            with open(route["body_file"], "rb") as stream:
                body = stream.read()
        self.send_response(route.get("status", 200), route.get("reason"))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if not route.get("no_content_length"):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        interval = route.get("drip_interval", 0)
        if interval:
            for index in range(len(body)):
                self.wfile.write(body[index:index + 1])
                self.wfile.flush()
                if not self.server.wait(interval):
                    return
        else:
            self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--chain", choices=CHAINS, default="trusted")
    parser.add_argument("--max-seconds", type=float, default=600)
    options = parser.parse_args()
    folder = options.dir
    sys.stdout = sys.stderr = open(os.path.join(folder, "server.log"), "a", buffering=1)

    certificates = os.path.join(folder, "certs")
    make_certificates(certificates)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certificates, options.chain + ".pem"),
                            os.path.join(certificates, options.chain + ".key"))

    stopping = threading.Event()
    server = Server(folder, context, stopping)
    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    serving.start()
    write_atomically(os.path.join(folder, "port"), str(server.server_address[1]))

    # A folder removed with the Wine prefix of a test that was killed ends the server too.
    deadline = time.monotonic() + options.max_seconds
    while (os.path.isdir(folder) and not os.path.exists(os.path.join(folder, "stop"))
           and time.monotonic() < deadline):
        time.sleep(0.1)
    stopping.set()
    server.shutdown()
    server.server_close()
    if os.path.isdir(folder):
        write_atomically(os.path.join(folder, "stopped"), "")


if __name__ == "__main__":
    main()
