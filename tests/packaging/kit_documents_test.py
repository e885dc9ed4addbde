#!/usr/bin/python3
"""The maker's documents as the kit ships them: packaging/docs_to_html.py on docs/.

Every page of the kit is read as a browser would: no path of the source tree or source file name
in its text, every link reaching a page of the kit (and the heading it names), code blocks as
blocks. A small document shows each rule of the conversion on its own.
"""
import html.parser
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CONVERTER = ROOT / "packaging" / "docs_to_html.py"
sys.path.insert(0, str(CONVERTER.parent))
import docs_to_html  # noqa: E402

# Folders of the source tree and files a kit does not hold, as a maker would read them (not
# jiggle/, which is also how a trace names the jiggle's model: "jiggle/0").
TREE_FOLDERS = ["build", "scripts", "tests", "bench", "fuzz", "refhost", "authoring",
                "interchange", "platform", "packaging", "cmake", "catalogue", "drawing",
                "formats", "config", "plugin", "tools", "host", "conventions"]
DEVELOPER_PATH = re.compile(r"(?<![\w.-])(?:" + "|".join(TREE_FOLDERS) + r")/")
SOURCE_FILE = re.compile(r"[\w.-]+\.(?:cpp|hpp|h|cmake|sh|mjs|md)\b|CMakeLists\.txt")


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.links = []
        self.ids = set()
        self.open = []
        self.inline_code = []

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if "id" in attributes:
            self.ids.add(attributes["id"])
        if tag == "a" and "href" in attributes:
            self.links.append(attributes["href"])
        if tag == "code" and "pre" not in self.open:
            self.inline_code.append("")
        self.open.append(tag)

    def handle_endtag(self, tag):
        while self.open and self.open.pop() != tag:
            pass

    def handle_data(self, data):
        self.text.append(data)
        if self.open and self.open[-1] == "code" and "pre" not in self.open[:-1]:
            self.inline_code[-1] += data


def read_page(path):
    page = Page()
    page.feed(path.read_bytes().decode("utf-8"))
    return page


class KitPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.out = pathlib.Path(cls.folder.name)
        subprocess.run([sys.executable, str(CONVERTER), "--out", str(cls.out), "--version",
                        "9.8.7"], check=True)
        cls.pages = {path.name: read_page(path) for path in sorted(cls.out.glob("*.html"))}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_kit_holds_the_index_and_each_of_its_documents(self):
        expected = {name + ".html" for name in docs_to_html.KIT_DOCUMENTS} | {"index.html"}
        self.assertEqual(set(self.pages), expected)
        self.assertEqual(
            [link for link in self.pages["index.html"].links if link != "index.html"],
            [name + ".html" for name in docs_to_html.KIT_DOCUMENTS])

    def test_no_page_names_the_source_tree_or_a_source_file(self):
        for name, page in self.pages.items():
            text = "".join(page.text)
            for pattern in (DEVELOPER_PATH, SOURCE_FILE):
                found = sorted({m.group(0) for m in pattern.finditer(text)})
                self.assertEqual(found, [], name)

    def test_every_link_reaches_a_page_of_the_kit_and_its_heading(self):
        for name, page in self.pages.items():
            for link in page.links:
                if re.match(r"^[a-z]+:", link):
                    continue
                target, _, anchor = link.partition("#")
                target = target or name
                with self.subTest(page=name, link=link):
                    self.assertIn(target, self.pages)
                    if anchor:
                        self.assertIn(anchor, self.pages[target].ids)

    def test_code_is_never_a_run_on_line_and_commands_are_the_kits_programs(self):
        for name, page in self.pages.items():
            text = "".join(page.text)
            self.assertNotIn("```", text, name)
            for code in page.inline_code:
                # A fence that was not read as one: "json {..." in a paragraph.
                self.assertNotRegex(code, r"^(json|ini|text|sh)\s", name)
                self.assertNotRegex(code, r"^(qvkit|showcase|refhost|preview) ", name)

    def test_pages_end_their_lines_as_windows_editors_expect(self):
        for path in self.out.glob("*.html"):
            data = path.read_bytes()
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), path.name)


class Conversion(unittest.TestCase):
    def convert(self, text):
        return docs_to_html.convert(text, {"other": "The other page"})

    def test_each_rule_on_a_small_document(self):
        cases = [
            ("a developer passage is left out",
             "Kept.\n\n<!-- developer -->\nBuilt in build/x.\n<!-- /developer -->\n\nAlso kept.\n",
             ["<p>Kept.</p>", "<p>Also kept.</p>"], ["build/x", "developer"]),
            ("a maker passage is shown",
             "<!-- maker\nOpen a command prompt.\n-->\n", ["<p>Open a command prompt.</p>"],
             ["maker", "--&gt;"]),
            ("a command in code names the kit's program",
             "Run `qvkit check mine` or `showcase mine --out a.gif`.\n\n"
             "```\nqvkit sample DIR\n$ refhost x\n```\n\nOr, split `qvkit\ncheck --strict`:\n\n"
             "    preview a b\n",
             ["<code>qvkit.exe check mine</code>", "<code>showcase.exe mine --out a.gif</code>",
              "qvkit.exe sample DIR", "$ refhost.exe x", "<code>qvkit.exe\ncheck --strict</code>",
              "<pre><code>preview.exe a b"], ["<code>qvkit check"]),
            ("a link to a kit page becomes its HTML page, any other its text",
             "See [the tool](other.md#its-part), [the tests](../tests/x_test.cpp), "
             "[other.md](other.md) and [the web](https://example.org/a.md).\n",
             ['<a href="other.html#its-part">the tool</a>', "the tests",
              '<a href="other.html">The other page</a>',
              '<a href="https://example.org/a.md">'], ["x_test.cpp", "other.md"]),
            ("a fenced block in a list item stays in the item and the list goes on",
             "1. First:\n\n   ```json\n   {\"a\": 1,\n    \"b\": 2}\n   ```\n\n"
             "2. Second.\n3. Third.\n",
             ['<pre><code>{"a": 1,\n "b": 2}\n</code></pre>\n</li>'],
             ["<code>json", '<ol start="2">', '<ol start="3">']),
        ]
        for name, source, present, absent in cases:
            with self.subTest(name):
                page = self.convert(source)
                for text in present:
                    self.assertIn(text, page)
                for text in absent:
                    self.assertNotIn(text, page)
        listed = self.convert(cases[-1][1])
        self.assertEqual(listed.count("<ol>"), 1)
        self.assertEqual(listed.count("<li>"), 3)

    def test_a_marker_that_is_not_closed_is_refused(self):
        for source in ["<!-- developer -->\nA\n", "<!-- /developer -->\nA\n<!-- developer -->\n",
                       "1. A\n\n   ```\n   never closed\n"]:
            with self.subTest(source):
                with self.assertRaises(docs_to_html.DocumentError):
                    self.convert(source)


if __name__ == "__main__":
    unittest.main()
