#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Serves the files of a folder over HTTP on 127.0.0.1 for the update tests.

Prints "PORT <n>" once it listens. --slow NAME sends that file a few bytes at a time
(so a test can abort it in the middle); --cut NAME sends half of that file and closes the
connection (a transfer that fails after it began); every request is logged to --log.
"""
import argparse
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--slow", default="")
    ap.add_argument("--cut", default="")
    ap.add_argument("--log", default="")
    args = ap.parse_args()
    root = os.path.realpath(args.root)

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            if args.log:
                with open(args.log, "a") as f:
                    f.write(self.path + "\n")
            path = os.path.realpath(os.path.join(root, self.path.lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if args.cut and self.path.endswith("/" + args.cut):
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif args.slow and self.path.endswith("/" + args.slow):
                for i in range(0, len(data), 16):
                    self.wfile.write(data[i:i + 16])
                    self.wfile.flush()
                    time.sleep(0.05)
            else:
                self.wfile.write(data)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
