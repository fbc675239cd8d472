#!/usr/bin/env python3
"""One live turn in the real desktop program: the GTK shell, both windows, the
shipped page security policy. Runs as root inside `unshare --mount` on a
display (with-display.sh), in a private keyring session (run_in_keyring.sh)
with a private PulseAudio server (run-with-pulse.sh).

The live service stays wss://api.deepgram.com for the program: this mount
namespace's /etc/hosts sends that name to 127.0.0.1, where the fake listens on
443, and its CA bundle (read by glib-networking) trusts the fake's throw-away
certificate. The chat server listens on the local-model port the policy admits.

usage: live_turn.py PROGRAM HOST WEB_DIR ARTIFACTS
"""
import json
import os
import pathlib
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SPEECH_KEY = "dg-desktop-turn-key"
CHAT_KEY = "chat-key"
SAME_SPEECH = 0.8  # same waveform up to gain and resampling; a wrong rate, byte order or mix scores near zero
MAIN_TITLE = "^Parlivo AI$"
COACH_TITLE = "^Parlivo AI Vadu Zidaz$"

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what, flush=True)
    if not ok:
        failures.append(what)


def eventually(find, timeout):
    deadline = time.monotonic() + timeout
    while True:
        found = find()
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def host_commands(host, commands):
    """Runs commands through velmarind-host one at a time; returns their results."""
    process = subprocess.Popen([host], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    results = []
    try:
        for number, (cmd, args) in enumerate(commands, 1):
            if callable(args):
                args = args(results)
            process.stdin.write(json.dumps({"id": number, "cmd": cmd, "args": args, "window": "main"}) + "\n")
            process.stdin.flush()
            for line in process.stdout:
                message = json.loads(line)
                if message.get("id") == number:
                    if "err" in message:
                        raise RuntimeError(f"{cmd}: {message['err']}")
                    results.append(message.get("ok"))
                    break
    finally:
        process.stdin.close()
        process.wait(timeout=30)
    return results


class Reports:
    """The driver page's reports: companies in the program's database."""

    def __init__(self, database):
        self.database = database

    def get(self, name):
        if not self.database.exists():
            return None
        try:
            with sqlite3.connect(f"file:{self.database}?mode=ro", uri=True, timeout=10) as db:
                row = db.execute("SELECT description FROM companies WHERE name = ?", (name,)).fetchone()
        except sqlite3.Error:
            return None
        return json.loads(row[0]) if row else None

    def put(self, name):
        with sqlite3.connect(self.database, timeout=10) as db:
            db.execute("INSERT INTO companies (name, description, created_at) VALUES (?, '{}', '')", (name,))


def visible_windows(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True, text=True)
    return out.stdout.split()


def screenshot(title, name, artifacts):
    """Saves the window's picture; true when it shows more than a flat colour."""
    def shot():
        windows = visible_windows(title)
        if len(windows) != 1:
            return False
        file = artifacts / f"{name}.png"
        if subprocess.run(["import", "-window", windows[0], str(file)], capture_output=True).returncode != 0:
            return False
        colours = subprocess.run(["convert", str(file), "-format", "%k", "info:"], capture_output=True, text=True)
        return int(colours.stdout or 0) > 8
    return eventually(shot, 30)


def redirect_live_service(work, certificate):
    hosts = work / "hosts"
    hosts.write_text(pathlib.Path("/etc/hosts").read_text() + "\n127.0.0.1 api.deepgram.com\n")
    bundle = work / "ca-certificates.crt"
    bundle.write_text(pathlib.Path("/etc/ssl/certs/ca-certificates.crt").read_text() + certificate.read_text())
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)
    subprocess.run(["mount", "--bind", str(bundle), "/etc/ssl/certs/ca-certificates.crt"], check=True)


def main():
    program, host, web, artifacts = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
    artifacts.mkdir(parents=True, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="live-turn-"))
    database = pathlib.Path(os.environ["XDG_DATA_HOME"]) / "com.halvyn.velmarind" / "velmarind.sqlite"
    reports = Reports(database)

    subprocess.run([str(web / "node_modules/.bin/rolldown"), str(HERE / "fakes.ts"), "-p", "node", "-f", "esm",
                    "-o", str(work / "fakes.mjs")], check=True, capture_output=True)
    fakes_log = open(work / "fakes.log", "w")
    fakes = subprocess.Popen(["node", str(work / "fakes.mjs"), str(work), SPEECH_KEY], stdout=fakes_log, stderr=fakes_log)
    app = None
    try:
        if not eventually(lambda: (work / "fakes-ready").exists() or fakes.poll() is not None, 30) or fakes.poll() is not None:
            sys.exit("the fake services did not start:\n" + (work / "fakes.log").read_text())
        redirect_live_service(work, work / "fake-live.pem")

        host_commands(host, [
            ("save_deepgram_api_key", {"apiKey": SPEECH_KEY}),
            ("save_api_key", {"apiKey": CHAT_KEY}),
            ("list_companies", {}),
            ("update_company", lambda r: {"id": r[2][0]["id"], "name": "Northwind Plans",
                                          "description": "Subscription plans for home appliance cover."}),
        ])

        # The microphone hears silence: the question reaches the program only as playback.
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=quiet_room", "rate=48000", "channels=1"],
                       check=True, capture_output=True)
        # The web view lists no monitor sources: a remapped source of the quiet sink is its microphone.
        subprocess.run(["pactl", "load-module", "module-remap-source", "master=quiet_room.monitor", "source_name=quiet_mic"],
                       check=True, capture_output=True)
        subprocess.run(["pactl", "set-default-source", "quiet_mic"], check=True)
        app_log = open(work / "program.stderr", "w")
        app = subprocess.Popen([program], stderr=app_log)
        for view, windows in (("dashboard", [(MAIN_TITLE, "live-turn-dashboard"), (COACH_TITLE, "live-turn-floating-window")]),
                              ("attached", [(MAIN_TITLE, "live-turn-dashboard-attached")]),
                              ("history", [(MAIN_TITLE, "live-turn-history")])):
            report = eventually(lambda: reports.get(f"live-turn {view}") or app.poll() is not None, 120)
            if not isinstance(report, dict):
                check(False, f"the driver reported {view}")
                break
            check("error" not in report, f"{view}: {json.dumps(report) if 'error' in report else json.dumps(report)[:600]}")
            if "error" in report:
                break
            for title, name in windows:
                check(screenshot(title, name, artifacts), f"screenshot {artifacts / name}.png shows content")
            reports.put(f"live-turn shot {view}")
        coach = reports.get("live-turn coach")
        check(bool(coach) and "forty dollars a month" in coach.get("text", ""), f"the floating window shows the reply: {coach}")

        seen = json.loads(eventually(lambda: (work / "fakes.json").exists() and (work / "fakes.json").read_text(), 10) or "{}")
        print(json.dumps(seen, indent=2), flush=True)
        check("error" not in seen, "the fakes saw the turn")
        check(seen.get("finalText") == seen.get("question"), "the live service's last final is the question")
        requests = seen.get("chatRequests") or [{}]
        check(requests[0].get("model") == "turn-model" and requests[0].get("authorization") == f"Bearer {CHAT_KEY}",
              "the chat request carries the page's model and the saved key")
        check("price of the premium plan" in requests[0].get("messages", ""), "the chat request asks the question")
        check((seen.get("speechMatch") or 0) > SAME_SPEECH,
              f"the audio the live service got is the played question (match {seen.get('speechMatch')})")
        check((seen.get("byteSwappedMatch") or 1) < SAME_SPEECH / 2, "a byte-swapped copy does not match")
        print(f"desktop live turn: {seen.get('finalToChatMs')} ms from the question's last final to the chat request", flush=True)

        app.send_signal(signal.SIGTERM)
        try:
            status = app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, f"the program exits 0 on SIGTERM (got {status})")
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        fakes.send_signal(signal.SIGTERM)
        try:
            fakes.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fakes.kill()
        if failures:
            for log in ("program.stderr", "fakes.log"):
                if (work / log).exists():
                    print(f"--- {log}\n" + (work / log).read_text()[-4000:], flush=True)
        subprocess.run(["rm", "-rf", str(work)])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
