#!/usr/bin/env python3
"""Checks the troubleshooting page against the sources.

Every message the page quotes (a Markdown block quote: consecutive lines starting with ">",
indented or not) must exist in a string literal under src/. In a quote "…" stands for a part the program fills
in (a file name, a reason, a number): in the sources that is a %1-style placeholder or a value
streamed between two literals. Line breaks and runs of blanks count as one blank on both
sides. Also checks that the relative links and images of every page under docs/ lead to
existing files.

Usage: check_messages.py [REPO_ROOT]   (default: two levels above this file)
"""

import pathlib
import re
import sys

ELLIPSIS = "\u2026"
SIMPLE_ESCAPES = {
    "n": "\n", "r": "\r", "t": "\t", "0": "\0", "a": "\a", "b": "\b", "f": "\f", "v": "\v",
    "\\": "\\", "'": "'", '"': '"', "?": "?",
}


def decode_escapes(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1] if i + 1 < len(body) else ""
        if nxt == "u":
            out.append(chr(int(body[i + 2:i + 6], 16)))
            i += 6
        elif nxt == "U":
            out.append(chr(int(body[i + 2:i + 10], 16)))
            i += 10
        elif nxt == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif nxt in "1234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(SIMPLE_ESCAPES.get(nxt, nxt))
            i += 2
    return "".join(out)


RAW_OPEN = re.compile(r'(u8|u|U|L)?R"([^()\\ ]{0,16})\(')
PLAIN_OPEN = re.compile(r'(u8|u|U|L)?"')


def string_literal(text, i):
    """(decoded text, index after it) for a string literal starting at i, else (None, i)."""
    starts_token = i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
    m = RAW_OPEN.match(text, i)
    if m and starts_token:
        close = ")" + m.group(2) + '"'
        end = text.find(close, m.end())
        return text[m.end():end], end + len(close)
    m = PLAIN_OPEN.match(text, i)
    if m and (starts_token or m.group(1) is None):
        j = m.end()
        while text[j] != '"':
            j += 2 if text[j] == "\\" else 1
        return decode_escapes(text[m.end():j]), j + 1
    return None, i


def literals(text):
    """The string literals of a C++ source in order; adjacent ones (only blanks and comments
    between them) are joined as the compiler joins them."""
    result = []
    i = 0
    n = len(text)
    joinable = False  # the last token was a string literal
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        if c.isspace():
            i += 1
            continue
        body, after = string_literal(text, i)
        if body is not None:
            if joinable:
                result[-1] += body
            else:
                result.append(body)
            joinable = True
            i = after
            continue
        if c == "'" and not (i > 0 and text[i - 1].isdigit()):
            # A character literal, prefixed or not; after a digit it is a digit separator.
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            joinable = False
            continue
        joinable = False
        i += 1
    return result


def normalise(text):
    text = re.sub(r"%\d+", ELLIPSIS, text)
    return re.sub(r"\s+", " ", text).strip()


def source_literals(src):
    """Per source file: its literals one by one, and all of them run together (a message streamed
    piece by piece, "text " << value << " more", has its fixed parts in separate literals)."""
    files = {}
    for path in sorted(src.rglob("*")):
        if path.suffix in (".cpp", ".h") and path.is_file():
            raw = literals(path.read_text(encoding="utf-8"))
            files[path] = ([normalise(s) for s in raw], normalise("".join(raw)))
    return files


MD_ESCAPE = re.compile(r"\\([!-/:-@\[-`{-~])")


def quoted_messages(text):
    """(line number, message) for every block quote of a page's text."""
    messages = []
    current = None
    start = 0
    for number, line in enumerate(text.splitlines(), 1):
        line = line.lstrip()  # also a quote inside a list item
        if line.startswith(">"):
            part = line[1:]
            part = part[1:] if part.startswith(" ") else part
            part = part.rstrip()
            if part.endswith("\\"):
                part = part[:-1].rstrip()  # a hard line break
            if len(part) >= 2 and part.startswith("`") and part.endswith("`"):
                part = part[1:-1]
            else:
                part = MD_ESCAPE.sub(r"\1", part)
            if current is None:
                current, start = [], number
            current.append(part)
        elif current is not None:
            messages.append((start, normalise(" ".join(current))))
            current = None
    if current is not None:
        messages.append((start, normalise(" ".join(current))))
    return messages


def fragments(message):
    """The fixed parts of a message, in order."""
    return [f.strip() for f in message.split(ELLIPSIS) if f.strip()]


def found_in_order(parts, text):
    pos = 0
    for part in parts:
        at = text.find(part, pos)
        if at < 0:
            return False
        pos = at + len(part)
    return True


def message_exists(message, files):
    parts = fragments(message)
    if not parts:
        return False
    for strings, joined in files.values():
        if any(message in s for s in strings) or found_in_order(parts, joined):
            return True
    return False


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)[^)]*\)")


def broken_links(page):
    broken = []
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target) or target.startswith("#"):
                continue
            path = (page.parent / target.split("#", 1)[0]).resolve()
            if not path.exists():
                broken.append((number, target))
    return broken


SELF_TEST_SOURCE = r'''// "a comment"
auto a = u"Nie można\u0020" "otworzyć \"%1\""_s; char q = '"'; int n = 1'000;
auto r = uR"x(surowy "tekst")x"; /* "x" */ f(u'"', "b");
err << "cannot read \"" << name << "\": " << reason;
'''
SELF_TEST_PAGE = "> a\\\n> b\n\ntext\n  > `c*d`\n> e\\*\n"


def self_test():
    """The reader's own cases: a fault here would let wrong quotes pass or right ones fail."""
    raw = literals(SELF_TEST_SOURCE)
    expected = ['Nie można otworzyć "%1"', 'surowy "tekst"', "b", 'cannot read "', '": ']
    if raw != expected:
        return f"literals: {raw} != {expected}"
    files = {"x.cpp": ([normalise(s) for s in raw], normalise("".join(raw)))}
    cases = [('Nie można otworzyć "…"', True), ('Nie można otworzyć "x"', False),
             ('cannot read "…": …', True), ('cannot write "…": …', False), ("…", False)]
    for message, exists in cases:
        if message_exists(message, files) != exists:
            return f"message_exists({message!r}) != {exists}"
    quotes = quoted_messages(SELF_TEST_PAGE)
    if quotes != [(1, "a b"), (5, "c*d e*")]:
        return f"quoted_messages: {quotes}"
    return None


def main():
    failure = self_test()
    if failure:
        print(f"check_messages.py self-test failed: {failure}")
        return 1
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    page = root / "docs" / "rozwiazywanie-problemow.md"
    files = source_literals(root / "src")
    problems = []
    messages = quoted_messages(page.read_text(encoding="utf-8"))
    if not messages:
        problems.append(f"{page}: no quoted messages found (block quotes starting with \"> \")")
    for number, message in messages:
        if not message_exists(message, files):
            problems.append(f"{page.name}:{number}: not in src/: {message}")
    for doc in sorted((root / "docs").glob("*.md")):
        for number, target in broken_links(doc):
            problems.append(f"{doc.name}:{number}: link to a missing file: {target}")
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"{len(messages)} quoted messages found in src/; links of docs/*.md resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main())
