#!/usr/bin/env python3
"""The English catalogue (super_translate_en.ts) against the texts of the sources and forms.

All texts are translated in one context, "t" (tr_t, QCoreApplication::translate("t", ...), forms
of class "t"). lupdate files a tr_t call under its enclosing class or namespace, so its output is
merged here into context "t".

  catalogue.py update --lupdate LUPDATE --source-dir DIR --ts FILE
      Regenerates FILE: texts already there keep their place and translation, new texts are
      appended unfinished, texts no longer in the sources are removed.
  catalogue.py check --lupdate LUPDATE --source-dir DIR --ts FILE
      Fails, listing them, when a text of the sources or forms has no finished translation, a
      tr_t call is out of lupdate's reach (outside every class and named namespace), or a Russian
      string literal of the program is not marked for translation at all.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

CONTEXT = "t"


def source_files(source_dir):
    """Program sources (src/, without tests and benchmarks) and the forms (gui/*.ui)."""
    files = []
    src = os.path.join(source_dir, "src")
    for root, dirs, names in os.walk(src):
        dirs[:] = sorted(d for d in dirs if d not in ("tests", "bench"))
        files += [os.path.join(root, n) for n in sorted(names) if n.endswith((".cpp", ".h"))]
    gui = os.path.join(source_dir, "gui")
    files += [os.path.join(gui, n) for n in sorted(os.listdir(gui)) if n.endswith(".ui")]
    return files


def extract(lupdate, source_dir):
    """The texts lupdate finds, in the order it lists them: [(source, comment)] without repeats."""
    with tempfile.TemporaryDirectory(prefix="tarnis-lupdate-") as tmp:
        lst = os.path.join(tmp, "files.lst")
        with open(lst, "w", encoding="utf-8") as f:
            f.write("\n".join(source_files(source_dir)) + "\n")
        ts = os.path.join(tmp, "extracted.ts")
        run = subprocess.run(
            [lupdate, "-locations", "none", "-I", os.path.join(source_dir, "src"), "-no-obsolete", "-tr-function-alias", "tr+=tr_t",
             "@" + lst, "-ts", ts],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0 or not os.path.exists(ts):
            sys.exit("lupdate failed:\n" + run.stdout)
        # A tr_t call outside every class and named namespace has no context for lupdate: its text
        # would be missing from the catalogue.
        unreachable = [line for line in run.stdout.splitlines() if "cannot be called without context" in line]
        texts = []
        seen = set()
        for message in ET.parse(ts).getroot().iter("message"):
            key = message_key(message)
            if key not in seen:
                seen.add(key)
                texts.append(key)
        return texts, unreachable


def string_literals(text):
    """(line, value) of the string literals of C++ source text, comments skipped; adjacent
    literals are joined as the compiler joins them."""
    literals = []
    i, n, line = 0, len(text), 1
    pending = None  # (line, value) of a literal that a following one may continue
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "'" and not text[i - 1:i].isalnum():  # not a digit separator
            i += 1
            while i < n and text[i] != "'":
                i += 2 if text[i] == "\\" else 1
            i += 1
        elif c == '"' or (c == "R" and text.startswith('R"', i) and not (text[i - 1:i].isalnum() or text[i - 1:i] == "_")):
            start_line = line
            if c == "R":
                open_paren = text.index("(", i)
                close = ")" + text[i + 2:open_paren] + '"'
                end = text.index(close, open_paren)
                value = text[open_paren + 1:end]
                i = end + len(close)
            else:
                i += 1
                chars = []
                while i < n and text[i] != '"':
                    if text[i] == "\\" and i + 1 < n:
                        chars.append({"n": "\n", "t": "\t"}.get(text[i + 1], text[i + 1]))
                        i += 2
                    else:
                        chars.append(text[i])
                        i += 1
                value = "".join(chars)
                i += 1
            line += value.count("\n") if c == "R" else 0
            if pending is not None:
                pending = (pending[0], pending[1] + value)
            else:
                pending = (start_line, value)
            continue
        elif c.isspace():
            i += 1
            continue
        else:
            i += 1
        if pending is not None and c not in "\n":
            literals.append(pending)
            pending = None
    if pending is not None:
        literals.append(pending)
    return literals


def unmarked_texts(source_dir, texts):
    """Russian string literals of the program sources that are no part of a catalogue text: shown
    to the operator, they would stay Russian in the English program."""
    extracted = "\n".join(source for source, _ in texts)
    found = []
    for path in source_files(source_dir):
        if not path.endswith((".cpp", ".h")):
            continue
        with open(path, encoding="utf-8") as f:
            for line, value in string_literals(f.read()):
                if any("\u0400" <= ch <= "\u04ff" for ch in value) and value not in extracted:
                    found.append(f"{os.path.relpath(path, source_dir)}:{line}: {value!r}")
    return found


def message_key(message):
    comment = message.find("comment")
    return (message.find("source").text or "", comment.text if comment is not None else None)


def read_catalogue(path):
    """(source, comment) -> message element of the catalogue, in file order."""
    messages = {}
    for message in ET.parse(path).getroot().iter("message"):
        messages.setdefault(message_key(message), message)
    return messages


def translated(message):
    translation = message.find("translation") if message is not None else None
    return (translation is not None and translation.get("type") is None
            and bool((translation.text or "").strip()))


def new_message(source, comment):
    message = ET.Element("message")
    ET.SubElement(message, "source").text = source
    if comment is not None:
        ET.SubElement(message, "comment").text = comment
    ET.SubElement(message, "translation", type="unfinished")
    return message


def serialise(root):
    """The catalogue in Linguist's own layout (context at the margin, four spaces per level)."""
    def element(node, level):
        attrs = "".join(f' {k}="{escape(v, {chr(34): "&quot;"})}"' for k, v in node.attrib.items())
        pad = "    " * level
        children = list(node)
        if not children:
            text = escape(node.text or "")
            return [f"{pad}<{node.tag}{attrs}>{text}</{node.tag}>" if text else f"{pad}<{node.tag}{attrs}/>"
                    if node.tag != "translation" else f"{pad}<{node.tag}{attrs}></{node.tag}>"]
        lines = [f"{pad}<{node.tag}{attrs}>"]
        for child in children:
            lines += element(child, level + 1)
        return lines + [f"{pad}</{node.tag}>"]

    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>"]
    attrs = "".join(f' {k}="{v}"' for k, v in root.attrib.items())
    lines.append(f"<TS{attrs}>")
    for context in root:
        lines += element(context, 0)
    lines.append("</TS>")
    return "\n".join(lines) + "\n"


def report_unreachable(unreachable):
    for line in unreachable:
        print("text out of lupdate's reach (name the enclosing namespace): " + line)


def update(args):
    texts, unreachable = extract(args.lupdate, args.source_dir)
    report_unreachable(unreachable)
    wanted = set(texts)
    old = read_catalogue(args.ts)
    language = ET.parse(args.ts).getroot()
    repeated = sum(1 for _ in language.iter("message")) - len(old)
    root = ET.Element("TS", dict(language.attrib))
    context = ET.SubElement(root, "context")
    ET.SubElement(context, "name").text = CONTEXT
    for key, message in old.items():
        if key in wanted:
            for location in message.findall("location"):
                message.remove(location)
            context.append(message)
    added = [key for key in texts if key not in old]
    for source, comment in added:
        context.append(new_message(source, comment))
    with open(args.ts, "w", encoding="utf-8") as f:
        f.write(serialise(root))
    removed = len(old) - (len(texts) - len(added))
    print(f"{args.ts}: {len(texts)} texts, {len(added)} new, {removed} removed, {repeated} repeated entries dropped")
    for source, _ in added:
        print("  untranslated: " + source)


def check(args):
    texts, unreachable = extract(args.lupdate, args.source_dir)
    report_unreachable(unreachable)
    catalogue = read_catalogue(args.ts)
    missing = [source for source, comment in texts if not translated(catalogue.get((source, comment)))]
    found = set(texts)
    stale = [source for source, comment in catalogue if (source, comment) not in found]
    for source in stale:
        print("not in the sources (run the tarnis_lupdate target): " + repr(source))
    for source in missing:
        print("no English translation: " + repr(source))
    unmarked = unmarked_texts(args.source_dir, texts)
    for place in unmarked:
        print("Russian text not marked for translation (tr_t or QT_TRANSLATE_NOOP(\"t\", ...)): " + place)
    if missing or unreachable or unmarked:
        sys.exit(f"{len(missing)} of {len(texts)} texts have no translation in {args.ts}, "
                 f"{len(unreachable)} are out of lupdate's reach, {len(unmarked)} are not marked")
    print(f"all {len(texts)} texts of the sources and forms are translated")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=("update", "check"))
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--ts", required=True)
    args = parser.parse_args()
    update(args) if args.command == "update" else check(args)


if __name__ == "__main__":
    main()
