#!/usr/bin/python3
"""The maker's documents as HTML pages that any browser shows, for the maker's kit.

Runs with Debian's Python (python3-markdown). Links between the documents are kept (a link to
NAME.md becomes NAME.html); a link to any other file of the repository becomes plain text, since
the kit does not hold it. An index page lists the documents in the order given.
"""
import argparse
import html
import pathlib
import re
import sys

import markdown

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


def title_of(text, fallback):
    for line in text.splitlines():
        if line.startswith("# "):
            return line[2:].strip()
    return fallback


def convert(text, kept):
    def relink(match):
        label, target = match.group(1), match.group(2)
        path, _, anchor = target.partition("#")
        if re.match(r"^[a-z]+:", path) or path == "":
            return match.group(0)
        name = pathlib.PurePosixPath(path).name
        if name.endswith(".md") and name[:-3] in kept:
            return "[{}]({}.html{})".format(label, name[:-3], "#" + anchor if anchor else "")
        return label

    text = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", relink, text)
    return markdown.markdown(text, extensions=["tables", "fenced_code", "toc"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder for the pages (made if missing)")
    parser.add_argument("--version", required=True, help="the version the pages name")
    parser.add_argument("documents", nargs="+", help="Markdown files, in the index's order")
    arguments = parser.parse_args()
    out = pathlib.Path(arguments.out)
    out.mkdir(parents=True, exist_ok=True)
    sources = [pathlib.Path(document) for document in arguments.documents]
    missing = [str(source) for source in sources if not source.is_file()]
    if missing:
        print("docs_to_html: error: no such document: " + ", ".join(missing), file=sys.stderr)
        return 1
    kept = {source.stem for source in sources}
    entries = []
    for source in sources:
        text = source.read_text(encoding="utf-8")
        title = title_of(text, source.stem)
        page = PAGE.format(title=html.escape(title), version=html.escape(arguments.version),
                           body=convert(text, kept))
        (out / (source.stem + ".html")).write_text(page, encoding="utf-8")
        entries.append('<li><a href="{}.html">{}</a></li>'.format(source.stem, html.escape(title)))
    index = PAGE.format(title="tovik " + html.escape(arguments.version),
                        version=html.escape(arguments.version),
                        body="<h1>Documents for makers</h1>\n<ul>\n" + "\n".join(entries) + "\n</ul>")
    (out / "index.html").write_text(index, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
