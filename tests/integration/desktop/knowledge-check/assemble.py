#!/usr/bin/env python3
"""Builds the page bundle of a desktop check: the real front end (web/dist)
with the check's setup.js and driver.js added to index.html as
/NAME-setup.js and /NAME-driver.js, the drivers' shared /driver-tools.js, and,
for the knowledge-import check, the PDF fixtures made by FIXTURE_SCRIPT beside them.

usage: assemble.py WEB_DIST CHECK_SOURCES OUT_DIR NAME [FIXTURE_SCRIPT]
"""
import base64
import json
import pathlib
import shutil
import subprocess
import sys


def main():
    dist, sources, out = map(pathlib.Path, sys.argv[1:4])
    name = sys.argv[4]
    fixture_script = pathlib.Path(sys.argv[5]) if len(sys.argv) > 5 else None
    if not (dist / "index.html").exists():
        sys.exit(f"assemble.py: {dist}/index.html is missing; build the front end first (cd web && npm run build)")
    staging = out.with_name(out.name + ".staging")
    shutil.rmtree(staging, ignore_errors=True)
    shutil.copytree(dist, staging)
    for part in ("setup.js", "driver.js"):
        shutil.copy(sources / part, staging / f"{name}-{part}")
    shutil.copy(pathlib.Path(__file__).resolve().parent / "driver-tools.js", staging / "driver-tools.js")
    if fixture_script:
        fixtures = staging / "fixtures"
        subprocess.run([sys.executable, str(fixture_script), str(fixtures)], check=True)
        # The page's security policy allows no fetch of our own origin: the PDFs
        # travel as a script module instead.
        pdfs = {path.name: base64.b64encode(path.read_bytes()).decode() for path in sorted(fixtures.glob("*.pdf"))}
        (staging / f"{name}-fixtures.js").write_text(f"export const pdfs = {json.dumps(pdfs)};\n", encoding="utf-8")
        shutil.rmtree(fixtures)
    index = staging / "index.html"
    html = index.read_text(encoding="utf-8")
    # The setup runs before the app's module script; the driver after it.
    html = html.replace("<head>", f'<head>\n    <script src="/{name}-setup.js"></script>', 1)
    html = html.replace("</body>", f'    <script type="module" src="/{name}-driver.js"></script>\n  </body>', 1)
    index.write_text(html, encoding="utf-8")
    shutil.rmtree(out, ignore_errors=True)
    staging.rename(out)


if __name__ == "__main__":
    main()
