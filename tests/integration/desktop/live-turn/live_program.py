"""The real desktop program against fake outside services: the pieces the
live-turn check and the session benchmark share. Both run as root inside
`unshare --mount` (run.sh) on a display (with-display.sh), in a private keyring
session (run_in_keyring.sh) with a private PulseAudio server (run-with-pulse.sh).

The live service stays wss://api.deepgram.com for the program: the mount
namespace's /etc/hosts sends that name to 127.0.0.1, where the fake listens on
443, and its CA bundle (read by glib-networking) trusts the fake's throw-away
certificate. The chat server listens on the local-model port the policy admits.
"""
import json
import os
import pathlib
import signal
import sqlite3
import subprocess
import time


def eventually(find, timeout):
    deadline = time.monotonic() + timeout
    while True:
        found = find()
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def program_database():
    return pathlib.Path(os.environ["XDG_DATA_HOME"]) / "com.halvyn.velmarind" / "velmarind.sqlite"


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


def seed_keys_and_company(host, speech_key, chat_key):
    """Both service keys in the keyring and the company a call-center session runs for."""
    host_commands(host, [
        ("save_deepgram_api_key", {"apiKey": speech_key}),
        ("save_api_key", {"apiKey": chat_key}),
        ("list_companies", {}),
        ("update_company", lambda r: {"id": r[2][0]["id"], "name": "Northwind Plans",
                                      "description": "Subscription plans for home appliance cover."}),
    ])


class Reports:
    """A driver page's reports: companies in the program's database, the name
    saying what, the description holding JSON."""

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

    def put(self, name, description=None):
        with sqlite3.connect(self.database, timeout=10) as db:
            db.execute("INSERT INTO companies (name, description, created_at) VALUES (?, ?, '')",
                       (name, json.dumps(description or {})))


def start_fakes(fakes_source, web, work, *args):
    """Bundles a fakes script (TypeScript importing the front end's fakes) and runs
    it with node as `node fakes.mjs WORK ARGS...`; it writes WORK/fakes-ready and
    WORK/fake-live.pem once it listens. Returns the process, or exits with its log."""
    bundle = work / "fakes.mjs"
    subprocess.run([str(web / "node_modules/.bin/rolldown"), str(fakes_source), "-p", "node", "-f", "esm",
                    "-o", str(bundle)], check=True, capture_output=True)
    log = open(work / "fakes.log", "w")
    fakes = subprocess.Popen(["node", str(bundle), str(work), *args], stdout=log, stderr=log)
    if not eventually(lambda: (work / "fakes-ready").exists() or fakes.poll() is not None, 30) or fakes.poll() is not None:
        stop(fakes)
        raise SystemExit("the fake services did not start:\n" + (work / "fakes.log").read_text())
    return fakes


def redirect_live_service(work, certificate):
    hosts = work / "hosts"
    hosts.write_text(pathlib.Path("/etc/hosts").read_text() + "\n127.0.0.1 api.deepgram.com\n")
    bundle = work / "ca-certificates.crt"
    bundle.write_text(pathlib.Path("/etc/ssl/certs/ca-certificates.crt").read_text() + certificate.read_text())
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)
    subprocess.run(["mount", "--bind", str(bundle), "/etc/ssl/certs/ca-certificates.crt"], check=True)


def quiet_microphone():
    """A silent default microphone: the monitor of a sink nothing plays into."""
    subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=quiet_room", "rate=48000", "channels=1"],
                   check=True, capture_output=True)
    # The web view lists no monitor sources: a remapped source of the quiet sink is its microphone.
    subprocess.run(["pactl", "load-module", "module-remap-source", "master=quiet_room.monitor", "source_name=quiet_mic"],
                   check=True, capture_output=True)
    subprocess.run(["pactl", "set-default-source", "quiet_mic"], check=True)


def stop(process, timeout=10):
    """SIGTERM, then SIGKILL after `timeout` seconds; returns the exit status (None when killed)."""
    if process.poll() is not None:
        return process.returncode
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None
