#!/usr/bin/env python3
"""One live turn in the real desktop program: the GTK shell, both windows, the
shipped page security policy. Runs as root inside `unshare --mount` on a
display (with-display.sh), in a private keyring session (run_in_keyring.sh)
with a private PulseAudio server (run-with-pulse.sh).

The outside services are fakes on loopback (see live_program.py).

usage: live_turn.py PROGRAM HOST WEB_DIR ARTIFACTS
"""
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile

from live_program import (Reports, eventually, program_database, quiet_microphone, redirect_live_service,
                          seed_keys_and_company, start_fakes, stop)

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


def check_hidden_main_window(report):
    """The turn ran with the main window in the tray: its page kept its timers' pace
    and went on mirroring the transcript."""
    # WebKit otherwise aligns a hidden page's chained timers to whole seconds: 1,000 ms gaps
    # from ~5 s after hiding. The median tells the two apart on a loaded machine too.
    for key, when in (("idleHiddenTimerGapsMs", "before the session"), ("hiddenTimerGapsMs", "during the turn")):
        gaps = report.get(key) or []
        print(f"main page hidden {when}: 650 ms timeouts fired after {gaps} ms", flush=True)
        check(len(gaps) >= 20 and statistics.median(gaps[10:]) < 800,
              f"the hidden main page's 650 ms timeouts keep their pace {when}")
    check(report.get("visibilityWhileHidden") == "hidden", "the main page was hidden during the turn")
    check("premium plan" in report.get("mirroredTranscript", ""), "the transcript mirror went on while hidden")


def main():
    program, host, web, artifacts = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
    artifacts.mkdir(parents=True, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="live-turn-"))
    reports = Reports(program_database())
    fakes = app = None
    try:
        fakes = start_fakes(HERE / "fakes.ts", web, work, SPEECH_KEY)
        redirect_live_service(work, work / "fake-live.pem")
        seed_keys_and_company(host, SPEECH_KEY, CHAT_KEY)
        # The microphone hears silence: the question reaches the program only as playback.
        quiet_microphone()
        app_log = open(work / "program.stderr", "w")
        app = subprocess.Popen([program], stderr=app_log)
        for view, windows in (("dashboard", [(MAIN_TITLE, "live-turn-dashboard"), (COACH_TITLE, "live-turn-floating-window")]),
                              ("attached", [(MAIN_TITLE, "live-turn-dashboard-attached")]),
                              ("settings", [(MAIN_TITLE, "live-turn-settings")]),
                              ("history", [(MAIN_TITLE, "live-turn-history")])):
            report = eventually(lambda: reports.get(f"live-turn {view}") or app.poll() is not None, 120)
            if not isinstance(report, dict):
                check(False, f"the driver reported {view}")
                break
            check("error" not in report, f"{view}: {json.dumps(report) if 'error' in report else json.dumps(report)[:600]}")
            if "error" in report:
                break
            if view == "dashboard":
                check_hidden_main_window(report)
            if view == "settings":
                check(report.get("testMicrophoneDisabled") is True and report.get("testPlaybackDisabled") is True,
                      "during the session Settings offers no microphone or playback test")
                check("Microphone in use by the running session" in report.get("microphonePanel", ""),
                      "the microphone panel says the session holds the microphone")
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
        final_to_chat = seen.get("finalToChatMs")
        print(f"desktop live turn, main window hidden: {final_to_chat} ms from the question's last final to the chat request",
              flush=True)
        # The wait is 650 ms; the timers' pace while hidden is checked above, so this bound
        # leaves room for a loaded machine.
        check(final_to_chat is not None and 600 <= final_to_chat < 1500,
              f"the chat request follows the last final after the 650 ms wait ({final_to_chat} ms)")

        status = stop(app, timeout=30)
        check(status == 0, f"the program exits 0 on SIGTERM (got {status})")
    finally:
        if app:
            stop(app, timeout=0)
        if fakes:
            stop(fakes)
        if failures:
            for log in ("program.stderr", "fakes.log"):
                if (work / log).exists():
                    print(f"--- {log}\n" + (work / log).read_text()[-4000:], flush=True)
        subprocess.run(["rm", "-rf", str(work)])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
