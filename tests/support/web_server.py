#!/usr/bin/python3
"""A real HTTP(S) server for the web-mail tests.

The first segment of the request's path chooses what it does:
  slow      waits 30 s before answering (clients must give up first)
  huge      streams 50 MB of page, without a length
  hugelen   the same with its Content-Length
  loop      redirects to itself, for ever
  error     answers 500 with a page that would otherwise count
  redirect  redirects once, to the same path without "/redirect"
  <name>    the file <pages>/<name>, 200; 404 when there is none
Every request is logged as one line: the request line, the User-Agent,
Cache-Control and Pragma, separated by tabs. Runs until SIGTERM.
"""
import argparse
import os
import signal
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HUGE = 50 * 1000 * 1000
CHUNK = b"<p>" + b"x" * 65530 + b"</p>\n"
ERROR_PAGE = b"<!-- FILE: title.asp-->Inbox (5 new)"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pages", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    return p.parse_args()


ARGS = parse_args()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        pass

    def record(self):
        fields = [self.requestline, self.headers.get("User-Agent", ""),
                  self.headers.get("Cache-Control", ""), self.headers.get("Pragma", "")]
        with open(ARGS.log, "a", encoding="latin-1") as log:
            log.write("\t".join(fields) + "\n")

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def stream(self, with_length):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        if with_length:
            self.send_header("Content-Length", str(HUGE))
        self.end_headers()
        sent = 0
        try:
            while sent < HUGE:
                self.wfile.write(CHUNK)
                sent += len(CHUNK)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def do_GET(self):
        self.record()
        path = self.path
        mode = path.split("?")[0].split("/")[1] if path.startswith("/") else ""
        if mode == "slow":
            time.sleep(30)
            self.reply(200, b"(1)")
        elif mode == "huge":
            self.stream(False)
        elif mode == "hugelen":
            self.stream(True)
        elif mode == "loop":
            self.reply(302, headers=[("Location", path)])
        elif mode == "error":
            self.reply(500, ERROR_PAGE)
        elif mode == "redirect":
            self.reply(302, headers=[("Location", path[len("/redirect"):])])
        else:
            name = os.path.join(ARGS.pages, os.path.basename(mode))
            if mode and os.path.isfile(name):
                with open(name, "rb") as f:
                    self.reply(200, f.read())
            else:
                self.reply(404, b"not here")


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", ARGS.port), Handler)
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
