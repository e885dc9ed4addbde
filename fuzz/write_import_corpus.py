#!/usr/bin/env python3
"""Writes seeds of the importer's corpus (fuzz/corpus/import/) from glTF files:

    python3 fuzz/write_import_corpus.py OUT_FOLDER FILE...

A .glb is taken as it is; a .gltf has its external buffers inlined as base64 data URIs (the
fuzz target reads no other file), and one whose buffer is missing is kept as it is, as a file
that must be refused. Each seed is named by the SHA-1 of its bytes, as libFuzzer names its
own; seeds over 96 KiB are left out so the runs stay fast.
"""
import base64
import hashlib
import json
import os
import sys

LIMIT = 96 * 1024


def seed_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".glb"):
        return data
    try:
        document = json.loads(data)
    except (ValueError, RecursionError):  # not JSON, or nested past what Python parses
        return data
    changed = False
    for buffer in document.get("buffers", []) if isinstance(document, dict) else []:
        uri = buffer.get("uri") if isinstance(buffer, dict) else None
        if not isinstance(uri, str) or uri.startswith("data:"):
            continue
        external = os.path.join(os.path.dirname(path), uri)
        if not os.path.exists(external):
            continue
        with open(external, "rb") as f:
            payload = base64.b64encode(f.read()).decode("ascii")
        buffer["uri"] = "data:application/octet-stream;base64," + payload
        changed = True
    return json.dumps(document).encode() if changed else data


def main():
    if len(sys.argv) < 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help") else 2)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    written = 0
    for path in sys.argv[2:]:
        data = seed_bytes(path)
        if len(data) > LIMIT:
            print(f"{path}: left out ({len(data)} bytes)", file=sys.stderr)
            continue
        with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)
        written += 1
    print(f"write_import_corpus: {written} seeds in {out}")


main()
