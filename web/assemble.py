#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the page one file: web/index.html with the style, the page's script
and the worker (the emscripten module, its WebAssembly in base64, followed by
web/worker.js) put in its place holders. Usage: assemble.py WEB_DIR WASM_JS OUT"""
import pathlib
import sys


def main():
    web, wasm_js, out = (pathlib.Path(a) for a in sys.argv[1:4])
    page = (web / "index.html").read_text()
    worker = wasm_js.read_text() + "\n" + (web / "worker.js").read_text()
    parts = {"/*STYLE*/": (web / "style.css").read_text(), "/*PAGE*/": (web / "page.js").read_text(),
             "/*WORKER*/": worker}
    for holder, text in parts.items():
        if "</script" in text.lower() or "<!--" in text:
            sys.exit("assemble.py: %s would end its script element early" % holder)
        if page.count(holder) != 1:
            sys.exit("assemble.py: %s must appear once in index.html" % holder)
        page = page.replace(holder, text)
    out.write_text(page)


if __name__ == "__main__":
    main()
