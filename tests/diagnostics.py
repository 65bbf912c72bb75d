#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Every tool's man page against the messages its sources print: each entry
# of DIAGNOSTICS must be a line the tool can print, and each line its
# sources can print must have an entry (in the page of a tool that links the
# file that prints it).
#   diagnostics.py SOURCEDIR
#
# A message is a string literal (adjacent ones joined) that ends in a
# newline, as every line of die, diewith and say does, or a literal in the
# arguments of a call that composes a refusal printed after its file's name
# (see COMPOSERS). printf conversions and the man page's italic words both
# stand for "anything".
import functools
import os
import re
import sys

# Where each tool's messages live: its own file and the formats' files that
# print on its behalf. A file listed here that is not found fails the test,
# so that a move of the sources is followed here.
COMMON = ["common/tool.cpp", "common/field.cpp", "common/tile.cpp", "common/font.cpp", "common/output.cpp"]
TLBR = ["tlbr/tlbr.h", "tlbr/tlbr.cpp"]
MAPREAD = ["tiled/mapxml.cpp", "tiled/mapjson.cpp", "tiled/layerdata.cpp", "tiled/tilesetcheck.cpp", "tiled/mapfield.cpp"]
TOOLS = {
    "peeklib": ["tilelib/peeklib.cpp"] + TLBR,
    "packlib": ["tilelib/packlib.cpp", "common/bmpread.cpp"],
    "tilebake": ["tilelib/tilebake.cpp"] + TLBR,
    "gridpic": ["renderers/gridpic.cpp", "renderers/picture.cpp"],
    "gridkey": ["renderers/gridkey.cpp", "renderers/picture.cpp"],
    "gridnote": ["renderers/gridnote.cpp", "renderers/picture.cpp", "renderers/panel.cpp"],
    "gridtext": ["makers/gridtext.cpp", "makers/textfield.cpp"],
    "gridrand": ["makers/gridrand.cpp"],
    "fld2tmx": ["tiled/fld2tmx.cpp"] + MAPREAD + ["common/pngread.cpp", "common/pngwrite.cpp"],
    "tmx2fld": ["tiled/tmx2fld.cpp"] + MAPREAD,
    "gridview": ["web/gridview.cpp", "web/page.h"],
    "libview": ["web/libview.cpp", "web/page.h"] + TLBR,
    "tlb2png": ["sheets/tlb2png.cpp", "sheets/atlas.cpp", "common/pngwrite.cpp"] + TLBR,
    "png2tlb": ["sheets/png2tlb.cpp", "sheets/atlas.cpp", "common/pngread.cpp"] + TLBR,
}
GIT = ["gittools/parts.cpp", "gittools/merge3.cpp", "gittools/textout.cpp", "gittools/writeover.h"]
for tool in ["fld2txt", "tlb2txt", "fon2txt", "fldiff", "tlbdiff", "fldmerge", "tlbmerge"]:
    TOOLS[tool] = ["gittools/" + tool + ".cpp"] + GIT + TLBR
FONTS = ["fonts/bdf.cpp", "fonts/glyphplaces.cpp"]
for tool in ["fon2bdf", "bdf2fon"]:
    TOOLS[tool] = ["fonts/" + tool + ".cpp"] + FONTS
# Calls and assignments whose literals are the pieces of a refusal that
# another line prints after the file's name ("%s: %s\n"), and a reason
# printed into a buffer named why.
COMPOSERS = re.compile(r"\b(refuse|stop|note|notatile|cellplace|fail|snprintf(?=\s*\(\s*why\b))\s*\("
                       r"|\b(why|\w*refusal|differs|bad)\s*=[^=]")
# Lines ending in a newline that are no diagnostics: --help and --version,
# and what the tools write as their output (the git tools' text forms and
# lists of what differs, the lines of a BDF font), which their pages
# describe as such: the calls that print them, the bodies of the functions
# that write them.
NOT_DIAGNOSTICS = {"Usage: %s%s%s\n%sSee %s(1).\n", "%s (gridkit) %s\n"}
OUTPUTS = re.compile(r"\b((?:text|listline)\s*\(|writebdf\s*\([^;{}]*\)\s*\{)")

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
CONVERSION = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXcsfgp]")
ANY = "\x01"  # a variable part, in a man page's sample line


def unescape(text):
    escapes = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "'": "'", "0": "\0"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(1)), text)


def code_of(path):
    """The file's text without comments, its literals kept."""
    text, out, i = open(path, encoding="utf-8").read(), [], 0
    while i < len(text):
        if text.startswith("//", i):
            i = text.find("\n", i) if "\n" in text[i:] else len(text)
        elif text.startswith("/*", i):
            i = text.index("*/", i) + 2
        elif text[i] == '"':
            m = LITERAL.match(text, i)
            out.append(m.group(0))
            i = m.end()
        elif text[i] == "'":
            m = re.match(r"'(?:[^'\\]|\\.)*'", text[i:])
            out.append(m.group(0))
            i += m.end()
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def literal_groups(code):
    """(offset, text) of every run of adjacent literals, outside a toolinfo."""
    about = [(m.start(), code.index("};", m.start())) for m in re.finditer(r"\btoolinfo\s+\w+\s*\{", code)]
    for m in re.finditer(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+', code):
        if not any(a <= m.start() < b for a, b in about):
            yield m.start(), "".join(unescape(t) for t in LITERAL.findall(m.group(0)))


def composed_spans(code, calls=COMPOSERS):
    """The argument or right-hand side of each composing call or assignment."""
    for m in calls.finditer(code):
        depth, i = (1, m.end()) if m.group(1) else (0, m.end())
        while i < len(code):
            c = code[i]
            if c == '"':
                i = LITERAL.match(code, i).end()
                continue
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
                if depth < 0 or (depth == 0 and m.group(1)):
                    break
            elif c == ";" and depth <= 0:
                break
            i += 1
        yield m.start(), i


class Sources:
    def __init__(self, root, files):
        self.messages = {}  # message -> the file it is in
        self.fragments = set()  # every literal piece, split at conversions
        self.reasons = set()  # the pieces of the composed refusals alone
        for f in files:
            code = code_of(os.path.join(root, f))
            spans = list(composed_spans(code))
            outputs = list(composed_spans(code, OUTPUTS))
            for at, text in literal_groups(code):
                for piece in CONVERSION.split(text):
                    if piece.strip():
                        self.fragments.add(piece.strip())
                if any(a <= at < b for a, b in outputs):
                    continue
                if text.startswith("<"):
                    continue  # a page's markup, which gridview writes into its page
                if text.endswith("\n") and text not in NOT_DIAGNOSTICS:
                    for line in text[:-1].split("\n"):  # a usage of two lines is two
                        self.messages[line] = f
                elif any(a <= at < b for a, b in spans) and re.search(r"[A-Za-z]{2}", text):
                    self.messages.setdefault(ANY + ": " + text, f)
                    self.reasons.update(p.strip() for p in CONVERSION.split(text) if p.strip())

    def pattern(self, message):
        return re.compile("".join(".*" if p == ANY or CONVERSION.fullmatch(p) else re.escape(p)
                                  for p in re.split("(" + CONVERSION.pattern + "|" + ANY + ")", message)), re.S)


def troff_text(args, fonts):
    """A macro's arguments in alternating fonts: (text, italic) pieces."""
    if len(fonts) == 1:  # .B and .I: one piece, spaces and all
        return inline(args[1:-1] if re.fullmatch(r'"[^"]*"', args) else args, fonts == "I")
    words = re.findall(r'"((?:[^"]|"")*)"|(\S+)', args)
    pieces = []
    for k, (quoted, bare) in enumerate(words):
        pieces += inline(quoted if quoted or not bare else bare, fonts[k % len(fonts)] == "I")
    return pieces


def inline(text, italic):
    """Escapes and in-line font changes of one piece of a man page."""
    text = (text.replace(r"\-", "-").replace(r"\(dq", '"').replace(r"\(mu", "x").replace(r"\(aq", "'")
            .replace(r"\&", "").replace(r"\e", "\\").replace(r"\~", " ").replace(r"\ ", " "))
    pieces = []
    for k, part in enumerate(re.split(r"\\f([BIRP])", text)):
        if k % 2:
            italic = part == "I"
        elif part:
            pieces.append((part, italic))
    return pieces


def diagnostics(page):
    """The tag lines of the page's DIAGNOSTICS, as samples, and its text."""
    section = page.split("\n.SH DIAGNOSTICS\n", 1)[1].split("\n.SH ", 1)[0].split("\n")
    tags, text = [], []
    for k, line in enumerate(section):
        m = re.match(r"\.(B|I|BI|IB|BR|RB|IR|RI)\s+(.*)", line)
        pieces = troff_text(m.group(2), m.group(1)) if m else [] if line.startswith(".") else inline(line, False)
        text.append("".join(t for t, _ in pieces))
        if k > 0 and section[k - 1] in (".TP", ".TQ"):
            tags.append("".join(ANY if italic else t for t, italic in pieces))
    return tags, " ".join(text)


def covered(run, fragments):
    """Whether a literal run of a man page's line is made of the sources'
    pieces: whole ones inside, the end of one at its start, the start of
    one at its end; numbers and punctuation may come from anywhere."""
    n = len(run)
    reach = [True] + [False] * n
    for i in range(n):
        if not reach[i]:
            continue
        for j in range(i + 1, n + 1):
            piece = run[i:j].strip()
            if (not re.search(r"[A-Za-z]", run[i:j]) or piece in fragments
                    or (i == 0 and any(f.endswith(piece) for f in fragments))
                    or (j == n and any(f.startswith(piece) for f in fragments))
                    or (i == 0 and j == n and any(piece in f for f in fragments))):
                reach[j] = True
    return reach[n]


def check_entries(tool, tags, src, faults):
    """Every entry is a line the tool prints: one of its messages, or a
    refusal composed of its pieces after a file's name ("%s: %s"), or the
    reason alone of such a refusal, made of the composed pieces only, where
    the page lists the reasons under the line that gives them."""
    printed = [m for m in src.messages if re.search(r"[A-Za-z]{2}", CONVERSION.sub("", m))]
    composers = [src.pattern(m) for m in src.messages if not re.search(r"[A-Za-z]{2}", CONVERSION.sub("", m))]
    for tag in tags:
        # One line, or several alike ones named in a list.
        if any(all(any(agree(part, m) for m in printed) for part in parts) for parts in ([tag], tag.split(", "))):
            continue
        runs = [r for r in tag.split(ANY) if re.search(r"[A-Za-z]", r)]
        if any(p.fullmatch(tag) for p in composers) and all(covered(r, src.fragments) for r in runs):
            continue
        if runs and all(covered(r, src.reasons) for r in runs):
            continue
        faults.append(f"{tool}(1) lists a line the tool does not print: {tag.replace(ANY, '<...>')!r}")


def check_messages(own, users, pages, faults):
    """Every message of a tool's own files has an entry in the page of a
    tool that links the file; a refusal's pieces are in its text."""
    for message, f in own.messages.items():
        readers = users[f]
        if message.startswith(ANY + ": "):
            text = " ".join(pages[t][1] for t in readers)
            for piece in CONVERSION.split(message[3:]):
                if re.search(r"[A-Za-z]{2}", piece) and piece.strip() not in text:
                    faults.append(f"{f}: no DIAGNOSTICS of {', '.join(readers)} explains {piece.strip()!r}")
        elif re.search(r"[A-Za-z]{2}", CONVERSION.sub("", message)):  # not pieces only, as "%s: %s"
            # A line, one of a list of alike lines, or the reason a line
            # gives after a name ("FILE: reason").
            tags = [part for t in readers for tag in pages[t][0]
                    for part in [tag] + tag.split(", ") + [tag[k + 2:] for k in range(len(tag)) if tag[k:k + 2] == ": "]]
            if not any(agree(tag, message) for tag in tags):
                faults.append(f"{f}: {message!r} is in no DIAGNOSTICS of {', '.join(readers)}")


class Faults(list):
    """Each fault once, in the order found."""

    def append(self, fault):
        if fault not in self:
            super().append(fault)


def main(root):
    faults, users = [], {}
    for page in sorted(os.listdir(os.path.join(root, "man"))):
        if page.endswith(".1") and page[:-2] not in TOOLS:
            faults.append(f"{page[:-2]}: a tool with no entry in tests/diagnostics.py; say where its messages live")
    for tool, own in TOOLS.items():
        for f in own + COMMON:
            if not os.path.exists(os.path.join(root, f)):
                faults.append(f"{tool}: {f} is not there; say in tests/diagnostics.py where its messages went")
            users.setdefault(f, []).append(tool)
    if faults:
        return faults
    faults = Faults()
    pages = {t: diagnostics(open(os.path.join(root, "man", t + ".1"), encoding="utf-8").read()) for t in TOOLS}
    for tool, own in TOOLS.items():
        check_entries(tool, pages[tool][0], Sources(root, own + COMMON), faults)
        check_messages(Sources(root, own), users, pages, faults)
    return faults


def agree(tag, message):
    """Whether some line is both the page's (its italic parts anything) and
    the message (its conversions anything), with most of the letters each
    writes out written out alike by the other: each side's variable part may
    stand for a word of the other, but a line of the page that is mostly
    variables explains no message in particular."""
    a, b = tag, CONVERSION.sub(ANY, message)

    @functools.lru_cache(maxsize=None)
    def meet(i, j):  # the most letters written alike, or -1 where they cannot meet
        if i == len(a) or j == len(b):
            return 0 if a[i:].strip(ANY) == "" and b[j:].strip(ANY) == "" else -1
        best = -1
        if a[i] == ANY:
            best = max(meet(i + 1, j), meet(i, j + 1))
        if b[j] == ANY:
            best = max(best, meet(i, j + 1), meet(i + 1, j))
        if a[i] == b[j] and a[i] != ANY:
            alike = meet(i + 1, j + 1)
            if alike >= 0:
                best = max(best, alike + a[i].isalpha())
        return best

    alike = meet(0, 0)
    return alike > 0 and 2 * alike >= min(sum(c.isalpha() for c in a), sum(c.isalpha() for c in b))


if __name__ == "__main__":
    sys.setrecursionlimit(20000)
    found = main(os.path.realpath(sys.argv[1]))
    for f in found:
        print(f)
    print(f"diagnostics: {len(TOOLS)} man pages against their tools' messages: {len(found)} disagreements")
    sys.exit(1 if found else 0)
