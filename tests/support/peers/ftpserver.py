#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A real FTP server for the upload tests (pyftpdlib), on 127.0.0.1.

Prints "PORT <n>" on stdout once it listens. Options let a test demand explicit TLS,
serve plain FTP only, answer slowly after a stored file, or drop the connection in the middle of a stored file.
"""
import argparse
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler, TLS_DTPHandler
from pyftpdlib.servers import FTPServer


class EarlyTlsDTPHandler(TLS_DTPHandler):
    """Lets a client finish the data channel's TLS handshake before it sends STOR or NLST.

    The stock handler closes a data connection that becomes readable before a transfer
    command arrived, which is exactly when a client such as libcurl sends its ClientHello.
    """

    def readable(self):
        if self._ssl_requested and not self.receive and not self._initialized:
            return self._ssl_accepting
        return super().readable()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one")
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--drop-after-files", type=int, default=-1,
                    help="close the control connection when this many files were stored before")
    ap.add_argument("--store-delay", type=float, default=0,
                    help="seconds to wait after a stored file before confirming it")
    ap.add_argument("--no-passive", action="store_true",
                    help="refuse PASV and EPSV, as behind a firewall that blocks passive data ports")
    args = ap.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    base = TLS_FTPHandler if args.tls_cert else FTPHandler

    class Handler(base):
        stored = 0

        def on_file_received(self, file):
            Handler.stored += 1

        def respond(self, resp, *rest, **named):
            # A slow server: the client waits for the confirmation of a file it has sent.
            if args.store_delay > 0 and resp.startswith("226"):
                time.sleep(args.store_delay)
            return super().respond(resp, *rest, **named)

        def ftp_PASV(self, line):
            if args.no_passive:
                return self.respond("502 Passive mode refused.")
            return super().ftp_PASV(line)

        def ftp_EPSV(self, line):
            if args.no_passive:
                return self.respond("502 Passive mode refused.")
            return super().ftp_EPSV(line)

        def ftp_STOR(self, file, mode="w"):
            if 0 <= args.drop_after_files <= Handler.stored:
                # Accept the data connection, take part of the file, then vanish.
                self.close()
                return
            return super().ftp_STOR(file, mode)

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    Handler.timeout = 30
    if args.tls_cert:
        Handler.certfile = args.tls_cert
        Handler.keyfile = args.tls_key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        Handler.dtp_handler = EarlyTlsDTPHandler

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.address[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    sys.exit(main())
