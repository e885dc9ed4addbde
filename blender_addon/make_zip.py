#!/usr/bin/env python3
"""Writes the add-on's installable zip: the package folder `tovik/` with its Python files, the
project's version written into bl_info. The same sources give the same bytes (entries in name
order, one fixed date). Written whole or not at all.

    make_zip.py --version 0.2.0 --out tovik-blender-0.2.0.zip
"""

import argparse
import os
import re
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "tovik"
DATE = (2020, 1, 1, 0, 0, 0)
VERSION_LINE = re.compile(r'^(\s*"version":\s*)\(0, 0, 0\)(,.*)$', re.MULTILINE)


def sources():
    folder = os.path.join(HERE, PACKAGE)
    return sorted(name for name in os.listdir(folder) if name.endswith(".py"))


def contents(name, version):
    with open(os.path.join(HERE, PACKAGE, name), encoding="utf-8") as f:
        text = f.read()
    if name == "__init__.py":
        numbers = tuple(int(part) for part in version.split("."))
        text, count = VERSION_LINE.subn(lambda m: f"{m.group(1)}{numbers}{m.group(2)}", text)
        if count != 1:
            raise SystemExit(f"make_zip: no version line in {PACKAGE}/__init__.py")
        text = text.replace("  # the build writes the project's version here", "")
    return text.encode("utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", required=True, help="the project version, N.N.N")
    parser.add_argument("--out", required=True, help="the zip to write")
    options = parser.parse_args()
    if not re.fullmatch(r"\d+\.\d+\.\d+", options.version):
        print(f"make_zip: the version \"{options.version}\" is not N.N.N", file=sys.stderr)
        return 2
    partial = options.out + ".partial"
    try:
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
            for name in sources():
                entry = zipfile.ZipInfo(f"{PACKAGE}/{name}", DATE)
                entry.compress_type = zipfile.ZIP_DEFLATED
                entry.external_attr = 0o644 << 16
                archive.writestr(entry, contents(name, options.version))
        os.replace(partial, options.out)
    except BaseException:
        if os.path.exists(partial):
            os.remove(partial)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
