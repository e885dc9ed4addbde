#!/usr/bin/python3
"""The maker's documents as HTML pages that any browser shows, for the maker's kit.

Runs with Debian's Python (python3-markdown). The pages come from the same Markdown as docs/,
written for the kit's reader:
- a passage between <!-- developer --> and <!-- /developer --> is about the source tree and is
  left out; a comment that opens with <!-- maker (up to its -->) is shown in the kit only;
- a command in code starts with the program as the kit holds it (qvkit.exe, showcase.exe);
- a link to a page of the kit becomes NAME.html; a link to any other file becomes its text;
- a fenced code block inside a list item stays inside the item (the fenced_code extension reads
  fences at the top level only).
With no documents named, it converts the kit's own list (KIT_DOCUMENTS) from the docs/ folder
beside this one. An index page lists the documents in the order given. Lines end with CRLF.
"""
import argparse
import html
import pathlib
import re
import sys

import markdown

KIT_DOCUMENTS = ["making-a-character", "qvkit", "importing", "blender-add-on", "showcase",
                 "host-conventions", "scenarios"]
PROGRAMS = ["qvkit", "showcase", "refhost", "preview"]

PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{title}</title>
<style>
body {{ font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.45; }}
code, pre {{ font-family: monospace; background: #f3f3f3; }}
pre {{ padding: 0.6em; overflow-x: auto; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #bbb; padding: 0.25em 0.5em; vertical-align: top; }}
</style></head>
<body>
<p><a href="index.html">tovik {version}: documents for makers</a></p>
{body}
</body></html>
"""

DEVELOPER = re.compile(r"<!-- developer -->.*?<!-- /developer -->\n?", re.S)
MAKER = re.compile(r"<!-- maker\n(.*?)-->\n?", re.S)
FENCE = re.compile(r"^( *)(```|~~~)")
COMMAND = re.compile(r"(^ *|(?<=\$ ))(" + "|".join(PROGRAMS) + r")(?= |$)", re.M)
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)


class DocumentError(Exception):
    pass


def title_of(text, fallback):
    for line in text.splitlines():
        if line.startswith("# "):
            return line[2:].strip()
    return fallback


def maker_text(text, name):
    """The Markdown a maker reads: developer passages out, maker passages in."""
    if text.count("<!-- developer -->") != text.count("<!-- /developer -->"):
        raise DocumentError(name + ": a <!-- developer --> passage is not closed")
    text = DEVELOPER.sub("", text)
    if "<!-- developer" in text or "<!-- /developer" in text:
        raise DocumentError(name + ": <!-- /developer --> comes before its <!-- developer -->")
    return MAKER.sub(lambda match: match.group(1), text)


def as_kit_command(code):
    return COMMAND.sub(lambda match: match.group(1) + match.group(2) + ".exe", code)


LIST_ITEM = re.compile(r"^(\d+\. |[-*] )")


def reindent_lists(text):
    """A list item's blocks indented as far as its text (3 spaces after "1. ") indented by 4, as
    Python-Markdown reads them."""
    out = []
    width = None
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line) and not line.startswith(" "):
            fenced = not fenced
        item = None if fenced else LIST_ITEM.match(line)
        if item:
            width = len(item.group(1))
        elif width is not None and line and not line.startswith(" "):
            width = None
        if width is not None and not item and line.startswith(" " * width) and width < 4:
            line = " " * (4 - width) + line
        out.append(line)
    return "\n".join(out)


def nest_fences(text):
    """Fenced blocks indented under a list item become indented code blocks of that item."""
    out = []
    indent = None
    for line in text.split("\n"):
        fence = FENCE.match(line)
        if indent is None:
            if fence and fence.group(1):
                indent = fence.group(1)
                out.append("")
            else:
                out.append(line)
        elif fence and fence.group(1) == indent:
            indent = None
            out.append("")
        else:
            body = line[len(indent):] if line.startswith(indent) else line.lstrip(" ")
            out.append(indent + "    " + as_kit_command(body) if body else "")
    if indent is not None:
        raise DocumentError("a fenced code block is not closed")
    return "\n".join(out)


def kit_commands(text):
    """Each command in code as a kit user types it."""
    out = []
    prose = []
    fenced = False
    indented = False
    previous = ""

    def flush():
        out.extend(CODE_SPAN.sub(
            lambda match: match.group(1) + as_kit_command(match.group(2)) + match.group(1),
            "\n".join(prose)).split("\n") if prose else [])
        prose.clear()

    for line in text.split("\n"):
        # An indented code block starts after a blank line and runs while lines stay indented.
        indented = line.startswith("    ") and (indented or previous.strip() == "")
        if FENCE.match(line):
            flush()
            fenced = not fenced
            out.append(line)
        elif fenced or indented:
            flush()
            out.append(as_kit_command(line))
        else:
            prose.append(line)
        previous = line
    flush()
    return "\n".join(out)


def convert(text, kept, name="document"):
    """`kept`: the pages of the kit by name (a dict gives their titles)."""
    def relink(match):
        label, target = match.group(1), match.group(2)
        path, _, anchor = target.partition("#")
        if re.match(r"^[a-z]+:", path) or path == "":
            return match.group(0)
        stem = pathlib.PurePosixPath(path).name
        if stem.endswith(".md") and stem[:-3] in kept:
            page = stem[:-3]
            # A link that reads as its file name reads as the page's title.
            if label.strip("`") == stem:
                label = kept[page] if isinstance(kept, dict) else page + ".html"
            return "[{}]({}.html{})".format(label, page, "#" + anchor if anchor else "")
        return label

    text = maker_text(text, name)
    text = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", relink, text)
    text = nest_fences(reindent_lists(kit_commands(text)))
    return markdown.markdown(text, extensions=["tables", "fenced_code", "toc", "sane_lists"])


def write_page(path, text):
    path.write_bytes(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder for the pages (made if missing)")
    parser.add_argument("--version", required=True, help="the version the pages name")
    parser.add_argument("documents", nargs="*",
                        help="Markdown files, in the index's order (default: the kit's list)")
    arguments = parser.parse_args()
    out = pathlib.Path(arguments.out)
    docs = pathlib.Path(__file__).resolve().parent.parent / "docs"
    sources = [pathlib.Path(document) for document in arguments.documents] or [
        docs / (name + ".md") for name in KIT_DOCUMENTS]
    missing = [str(source) for source in sources if not source.is_file()]
    if missing:
        print("docs_to_html: error: no such document: " + ", ".join(missing), file=sys.stderr)
        return 1
    out.mkdir(parents=True, exist_ok=True)
    texts = {source: source.read_text(encoding="utf-8") for source in sources}
    kept = {source.stem: title_of(texts[source], source.stem) for source in sources}
    entries = []
    for source in sources:
        text = texts[source]
        title = kept[source.stem]
        try:
            body = convert(text, kept, str(source))
        except DocumentError as error:
            print("docs_to_html: error: {}".format(error), file=sys.stderr)
            return 1
        page = PAGE.format(title=html.escape(title), version=html.escape(arguments.version),
                           body=body)
        write_page(out / (source.stem + ".html"), page)
        entries.append('<li><a href="{}.html">{}</a></li>'.format(source.stem, html.escape(title)))
    index = PAGE.format(title="tovik " + html.escape(arguments.version),
                        version=html.escape(arguments.version),
                        body="<h1>Documents for makers</h1>\n<ul>\n" + "\n".join(entries) + "\n</ul>")
    write_page(out / "index.html", index)
    return 0


if __name__ == "__main__":
    sys.exit(main())
