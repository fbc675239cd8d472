#!/usr/bin/env python3
"""Builds the page bundle of the knowledge-import check: the real front end
(web/dist) with the check's driver added to index.html and the PDF fixtures
beside it.

usage: assemble.py WEB_DIST CHECK_SOURCES OUT_DIR FIXTURE_SCRIPT
"""
import base64
import json
import pathlib
import shutil
import subprocess
import sys


def main():
    dist, sources, out, fixture_script = map(pathlib.Path, sys.argv[1:5])
    if not (dist / "index.html").exists():
        sys.exit(f"assemble.py: {dist}/index.html is missing; build the front end first (cd web && npm run build)")
    staging = out.with_name(out.name + ".staging")
    shutil.rmtree(staging, ignore_errors=True)
    shutil.copytree(dist, staging)
    for name in ("setup.js", "driver.js"):
        shutil.copy(sources / name, staging / f"knowledge-check-{name}")
    fixtures = staging / "fixtures"
    subprocess.run([sys.executable, str(fixture_script), str(fixtures)], check=True)
    # The page's security policy allows no fetch of our own origin: the PDFs
    # travel as a script module instead.
    pdfs = {path.name: base64.b64encode(path.read_bytes()).decode() for path in sorted(fixtures.glob("*.pdf"))}
    (staging / "knowledge-check-fixtures.js").write_text(f"export const pdfs = {json.dumps(pdfs)};\n", encoding="utf-8")
    shutil.rmtree(fixtures)
    index = staging / "index.html"
    html = index.read_text(encoding="utf-8")
    # The setup runs before the app's module script; the driver after it.
    html = html.replace("<head>", '<head>\n    <script src="/knowledge-check-setup.js"></script>', 1)
    html = html.replace("</body>", '    <script type="module" src="/knowledge-check-driver.js"></script>\n  </body>', 1)
    index.write_text(html, encoding="utf-8")
    shutil.rmtree(out, ignore_errors=True)
    staging.rename(out)


if __name__ == "__main__":
    main()
