#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A server that answers every HTTP request with a never-ending trickle, on 127.0.0.1.

It reads the request (headers and a Content-Length body), sends a status line and headers
promising a large body, then two bytes every half second: too fast for a stall rule, far
too slow to ever finish (with --silent: no answer at all). With --tls-cert/--tls-key it speaks HTTPS. Prints "PORT <n>".
"""
import argparse
import socket
import ssl
import sys
import threading
import time

SILENT = False


def serve(conn):
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                return
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = conn.recv(65536)
            if not chunk:
                return
            body += chunk
        if SILENT:
            time.sleep(3600)
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n")
        while True:
            conn.sendall(b"<a")
            time.sleep(0.5)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--silent", action="store_true", help="take the request, then never answer")
    args = ap.parse_args()
    global SILENT
    SILENT = args.silent
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    context = None
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        if context:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
