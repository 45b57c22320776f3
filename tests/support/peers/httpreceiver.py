#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A real HTTP receiver of multipart form uploads for the upload tests, on 127.0.0.1.

Each POST is stored as <root>/<n>.json describing its parts (field name, file name,
content type, size) plus the file bodies as <root>/<n>_<field>.bin. Prints "PORT <n>"
once it listens. --fail-on N answers the N-th request (1-based) with 500; --delay S waits S
seconds after storing a request before answering it (a slow server).
"""
import argparse
import email.parser
import email.policy
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY = 16 * 1024 * 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--fail-on", type=int, default=0)
    ap.add_argument("--delay", type=float, default=0)
    args = ap.parse_args()
    counter = {"n": 0}

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_POST(self):
            counter["n"] += 1
            n = counter["n"]
            length = int(self.headers.get("Content-Length", "0"))
            if length > MAX_BODY:
                self.send_error(413)
                return
            body = self.rfile.read(length)
            if n == args.fail_on:
                self.send_error(500)
                return
            raw = b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)
            parts = []
            for i, part in enumerate(msg.iter_parts() if msg.is_multipart() else []):
                data = part.get_payload(decode=True) or b""
                parts.append({
                    "field": part.get_param("name", header="content-disposition"),
                    "filename": part.get_filename(),
                    "type": part.get_content_type(),
                    "size": len(data),
                })
                with open(os.path.join(args.root, "%d_%d.bin" % (n, i)), "wb") as f:
                    f.write(data)
            with open(os.path.join(args.root, "%d.json" % n), "w") as f:
                json.dump({"path": self.path, "parts": parts}, f)
            if args.delay > 0:
                time.sleep(args.delay)
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"OK")

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
