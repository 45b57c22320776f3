#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Load on a running web page, as bench/web_load puts it: N sessions over HTTP keep-alive, each
logging in and checking its own PESEL numbers through /api/sprawdz. The numbers are distinct valid
PESELs unknown to ewus-sim (its answer: not in the register), numbered from --first, so no two
confirmations share a file name. The password is read from stdin. One line per check: the PESEL,
a tab, "answered" (the service's answer is shown) or what went wrong, a tab, the shown text."""
import argparse
import http.client
import json
import sys
import threading

WAGI = (1, 3, 7, 9, 1, 3, 7, 9, 1, 3)


def pesel(i):
    s = "73%02d%02d%04d" % (1 + (i // 28 // 1000) % 12, 1 + (i // 1000) % 28, i % 1000 * 10 + 1)
    suma = sum(int(c) * w for c, w in zip(s, WAGI))
    return s + str((10 - suma % 10) % 10)


def session(port, password, numbers, out, lock):
    lines = []
    origin = "http://127.0.0.1:%d" % port
    sid = ""

    def post(c, path, body):
        nonlocal sid
        c.request("POST", path, json.dumps(body), {"Origin": origin, "Content-Type": "application/json",
                                                  "Cookie": "PELMORA_SID=" + sid})
        r = c.getresponse()
        data = r.read()
        cookie = r.getheader("Set-Cookie")
        if cookie and cookie.startswith("PELMORA_SID="):
            sid = cookie[12:44]
        return r.status, data

    c = http.client.HTTPConnection("127.0.0.1", port, timeout=180)
    try:
        c.request("GET", "/")
        r = c.getresponse()
        r.read()
        cookie = r.getheader("Set-Cookie")
        if cookie:
            sid = cookie[12:44]
        status, data = post(c, "/api/zaloguj", {"haslo": password})
        if status != 200 or not json.loads(data).get("ok"):
            raise RuntimeError("login refused: %d %r" % (status, data[:80]))
    except Exception as e:  # noqa: BLE001 - every number of the session is reported
        lines += ["%s\tlogin: %s\t" % (n, e) for n in numbers]
        numbers = []
    for n in numbers:
        try:
            status, data = post(c, "/api/sprawdz", {"pesel": n})
            o = json.loads(data) if data else {}
            linie = o.get("wynik", {}).get("linie", [])
            text = " | ".join(linie)
            if status == 200 and linie and linie[0] == "eWUŚ: [PESEL %s]" % n and "Brak pacjenta w CWU!" in text:
                lines.append("%s\tanswered\t%s" % (n, text))
            else:
                lines.append("%s\t%s\t%s" % (n, ("alert: " + o["alert"].replace("\r", " ").replace("\n", " "))
                                             if o.get("alert") else "status %d" % status, text))
        except Exception as e:  # noqa: BLE001
            lines.append("%s\t%s: %s\t" % (n, type(e).__name__, e))
            c.close()
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=180)
    c.close()
    with lock:
        out.extend(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--sessions", type=int, default=8)
    ap.add_argument("--checks", type=int, default=5)
    ap.add_argument("--first", type=int, default=0)
    a = ap.parse_args()
    password = sys.stdin.readline().rstrip("\n")
    out, lock = [], threading.Lock()
    ts = []
    for s in range(a.sessions):
        numbers = [pesel(a.first + s * a.checks + i) for i in range(a.checks)]
        ts.append(threading.Thread(target=session, args=(a.port, password, numbers, out, lock)))
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
