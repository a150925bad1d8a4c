"""Turns the page store into C++ for the browser server: every stored file as bytes, and for each
page the hashes of its inline scripts and event handlers, which its Content-Security-Policy
allows and nothing else.

Usage: embed_store.py OUTPUT.cpp HOST_SCRIPT STORED_FILE...

Stored pages (named by their numbers) are windows-1251, as their head declares; a browser hashes
a script as UTF-8, so the hashes are taken over the decoded text. The host script is added to
every page just before its body ends, so that it runs before the page's load handler.
"""

import base64
import hashlib
import html
import os
import re
import sys

SCRIPT_BLOCK = re.compile(rb"<script(?![^>]*\bsrc\s*=)[^>]*>(.*?)</script>", re.I | re.S)
HANDLER = re.compile(rb"\son[a-z]+\s*=\s*\"([^\"]*)\"", re.I)
BODY_END = re.compile(rb"</body>", re.I)
HOST_SCRIPT_NAME = "TAVRO-HOST.JS"


def sha256(text: str) -> str:
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def page_hashes(page: bytes) -> str:
    hashes = []
    for block in SCRIPT_BLOCK.findall(page):
        hashes.append(sha256(block.decode("cp1251")))
    for handler in HANDLER.findall(page):
        hashes.append(sha256(html.unescape(handler.decode("cp1251"))))
    return " ".join(dict.fromkeys(hashes))


def content_type(name: str) -> str:
    if name.isdigit():
        return "text/html"  # the page's head names its code page
    ext = name.rsplit(".", 1)[-1]
    return {
        "CSS": "text/css",
        "GIF": "image/gif",
        "JPG": "image/jpeg",
        "JPEG": "image/jpeg",
        "PNG": "image/png",
        "JS": "text/javascript; charset=utf-8",
        "HTML": "text/html; charset=utf-8",  # the server's own pages, not the store's
    }.get(ext, "application/octet-stream")


def literal(data: bytes) -> str:
    out = []
    for start in range(0, len(data), 32):
        out.append("  " + ",".join(str(b) for b in data[start:start + 32]) + ",")
    return "\n".join(out)


def main(output: str, host_script: str, stored: list) -> int:
    files = []
    with open(host_script, "rb") as f:
        files.append((HOST_SCRIPT_NAME, f.read(), ""))
    host_tag = ('<script src="/' + HOST_SCRIPT_NAME.lower() + '"></script>\n').encode("ascii")
    for path in stored:
        name = os.path.basename(path).upper()
        with open(path, "rb") as f:
            data = f.read()
        hashes = ""
        if name.isdigit():
            hashes = page_hashes(data)
            ends = list(BODY_END.finditer(data))
            if not ends:
                print(f"{path}: a page without </body>", file=sys.stderr)
                return 1
            at = ends[-1].start()
            data = data[:at] + host_tag + data[at:]
        files.append((name, data, hashes))

    lines = ['// Made by web/embed_store.py from the page store; not edited by hand.',
             '#include "web/served_store.h"', "", "namespace tavro::web {", "namespace {", ""]
    for i, (name, data, _) in enumerate(files):
        lines.append(f"const unsigned char kFile{i}[] = {{")
        lines.append(literal(data))
        lines.append("};")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const std::vector<ServedFile>& ServedFiles() {")
    lines.append("  static const std::vector<ServedFile> files = {")
    for i, (name, data, hashes) in enumerate(files):
        lines.append(f'      {{"{name}", "{content_type(name)}",')
        lines.append(f"       {{reinterpret_cast<const char*>(kFile{i}), {len(data)}}},")
        lines.append(f'       "{hashes}"}},')
    lines.append("  };")
    lines.append("  return files;")
    lines.append("}")
    lines.append("")
    lines.append("}  // namespace tavro::web")
    text = "\n".join(lines) + "\n"
    if os.path.exists(output):
        with open(output, "r", encoding="utf-8") as f:
            if f.read() == text:
                return 0
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
