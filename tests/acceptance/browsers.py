#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Two headless browsers against a running web page at the same time: each logs in and checks its
own list of PESELs. Prints one line per check: browser number, PESEL, the result box's text (line
breaks as " | "), its background colour. Exit 1 when a page could not be used."""
import argparse
import os
import sys
import threading
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from browser_test import browser, check, colour, login, wait_result  # noqa: E402


class Page:
    def __init__(self, url):
        self.url = url


def run(i, url, password, pesels, out, failed, go):
    d = None
    try:
        d = browser()
        login(d, Page(url), password)
        go.wait(60)
        for pesel in pesels:
            check(d, pesel)
            box = wait_result(d)
            out.append((i, pesel, box.text.replace("\n", " | "), colour(box, "background-color")))
            # The next check must not read this box: wait until the page took the new text.
            d.execute_script("document.getElementById('leWUSInfo').className = 'wynik'")
    except Exception:  # noqa: BLE001 - reported and counted
        failed.append(f"browser {i}:\n{traceback.format_exc()}")
    finally:
        if d is not None:
            d.quit()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--url", required=True)
    ap.add_argument("--lists", nargs=2, required=True, help="comma-separated PESELs, one list per browser")
    a = ap.parse_args()
    password = sys.stdin.readline().rstrip("\n")
    out, failed = [], []
    go = threading.Barrier(2)
    ts = [threading.Thread(target=run, args=(i + 1, a.url, password, a.lists[i].split(","), out, failed, go))
          for i in range(2)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    for i, pesel, text, bg in out:
        print(f"{i}\t{pesel}\t{text}\t{bg}")
    for f in failed:
        print(f, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
