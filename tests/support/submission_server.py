#!/usr/bin/python3
"""A real SMTP submission server for the tests and benchmarks.

It speaks STARTTLS or implicit TLS (or plain text), takes AUTH PLAIN and
LOGIN against a "user:password" file, and delivers each accepted message
into the recipient's maildir (<maildirs>/<user>/new), stored with LF line
ends as a local delivery would, so a POP3 server on the same maildirs hands
it back. Runs until SIGTERM.
"""
import argparse
import asyncio
import os
import signal
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--mode", choices=["plain", "starttls", "tls"], required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--users", required=True, help="file of user:password lines")
    p.add_argument("--maildirs", required=True)
    p.add_argument("--domain", default="mirla.test")
    p.add_argument("--owner", default="", help="uid:gid of delivered files")
    p.add_argument("--no-auth", action="store_true", help="offer no AUTH at all")
    return p.parse_args()


class Delivery:
    def __init__(self, args, users):
        self.args = args
        self.users = users
        self.serial = 0
        self.owner = tuple(int(x) for x in args.owner.split(":")) if args.owner else None

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.args.no_auth:
            responses = [r for r in responses if not r[4:].upper().startswith("AUTH")]
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        user, _, domain = address.partition("@")
        if domain.lower() != self.args.domain or user not in self.users:
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content.replace(b"\r\n", b"\n")
        for address in envelope.rcpt_tos:
            user = address.partition("@")[0]
            root = os.path.join(self.args.maildirs, user)
            self.serial += 1
            name = "%d.S%dP%d.submission" % (time.time(), self.serial, os.getpid())
            tmp = os.path.join(root, "tmp", name)
            with open(tmp, "wb") as f:
                f.write(data)
            if self.owner:
                os.chown(tmp, *self.owner)
            os.rename(tmp, os.path.join(root, "new", name))
        return "250 2.0.0 Delivered"


def main():
    args = parse_args()
    users = {}
    with open(args.users) as f:
        for line in f:
            name, _, password = line.rstrip("\n").partition(":")
            if name:
                users[name] = password

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and users.get(auth_data.login.decode()) == auth_data.password.decode()
        print("AUTH %s %s" % (mechanism, "accepted" if ok else "refused"), flush=True)
        # A refusal left unhandled gets the standard 535 reply.
        return AuthResult(success=ok, handled=ok, auth_data=auth_data)

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    handler = Delivery(args, users)

    def factory():
        return SMTP(
            handler,
            hostname="submission.test",
            data_size_limit=256 * 1024 * 1024,
            tls_context=context if args.mode == "starttls" else None,
            require_starttls=args.mode == "starttls",
            auth_required=not args.no_auth,
            # Implicit TLS protects the whole session; the check is for
            # STARTTLS sessions that have not upgraded yet.
            auth_require_tls=args.mode == "starttls",
            authenticator=authenticate,
        )

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", args.port, ssl=context if args.mode == "tls" else None))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
