#!/usr/bin/env python3
"""The desktop program's CPU during a session: the real program (the front end
with driver.js, which starts a call-center session) while both speakers stream
to the fake live service, transcripts come back for both, speech plays into the
sink and the chat server answers the replies asked for (fakes.ts). After the
session has settled, times SECONDS of CPU over every process of the program
(not the fakes, not the sound server), per process and per thread name.

With --minutes M the session lasts M minutes: the private dirty memory of every
process is sampled every 20 s (PSS, and the private count of library pages that
no other process maps at that moment, move by ~50 MB as other WebKit programs on
the machine start and stop), its growth is figured from minute 1 to minute M, then the
driver presses Stop and the memory after Stop is set beside the memory at rest
before the start, with the threads that run after Stop and did not at rest (media
threads left running would show there). With SESSION_SNAPSHOT_DIR set, each
process's smaps and thread names at rest, during the CPU window and after Stop
are written there, for finding which mappings hold what Stop does not give back.

Runs through tests/integration/desktop/live-turn/run.sh (a mount namespace of
its own, as root) under with-display.sh, run_in_keyring.sh and run-with-pulse.sh.
Writes one JSON object to OUT; when the session does not start or no
transcripts arrive it holds "error" and no figure. With --seed-finals N the
live service first sends N finals in quick succession (a half-hour call's
transcript is about 1,000) and the timing starts once the page has saved them.

usage: measure_session.py PROGRAM HOST WEB_DIR OUT [--seconds 20] [--settle 5] [--minutes 0] [--seed-finals 0]
"""
import argparse
import collections
import json
import os
import pathlib
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent), str(HERE.parents[2] / "tests/integration/desktop/live-turn")]
from live_program import (Reports, eventually, program_database, quiet_microphone, redirect_live_service,  # noqa: E402
                          seed_keys_and_company, start_fakes, stop)
from measure_desktop import CLOCK_TICKS, cpu_ticks, descendants, process_name, rollup_kb  # noqa: E402

SPEECH_KEY = "dg-session-bench-key"
CHAT_KEY = "chat-key"
SPEAKERS = ("Agent", "Customer")
# /proc's names are cut to 15 characters.
ROLES = {"WebKitWebProces": "web process (both windows)", "WebKitNetworkPr": "network process",
         "WebKitGPUProces": "GPU process"}
MEMORY_SAMPLE_SECONDS = 20
# The at-rest sample is taken this long after the page reports it is at rest,
# REST_SECONDS before it starts the session.
REST_SECONDS, REST_SAMPLE_SECONDS = 20, 15
AFTER_STOP_SECONDS = 30


def thread_names(root):
    """The names of the threads of the program's processes, by role."""
    found = {}
    for pid in descendants(root):
        names = found.setdefault(role(root, pid, process_name(pid)), collections.Counter())
        names.update(named_threads(pid).values())
    return found


def threads_beyond(now, before):
    """Threads by role in `now` beyond those in `before` (counted by name)."""
    extra = {name: sorted((names - before.get(name, collections.Counter())).elements()) for name, names in now.items()}
    return {name: left for name, left in extra.items() if left}


def write_snapshot(root, label):
    """Each process's smaps and thread names into SESSION_SNAPSHOT_DIR, when set."""
    folder = os.environ.get("SESSION_SNAPSHOT_DIR")
    if not folder:
        return
    for pid in descendants(root):
        base = pathlib.Path(folder) / f"{label}-{process_name(pid)}-{pid}"
        try:
            base.with_suffix(".smaps").write_text(pathlib.Path(f"/proc/{pid}/smaps").read_text())
            base.with_suffix(".threads").write_text(
                "".join(f"{tid} {name}\n" for tid, name in named_threads(pid).items()))
        except OSError:
            pass


class SessionFailed(Exception):
    pass


def threads(pid):
    try:
        return [int(tid) for tid in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return []


def named_threads(pid):
    """The process's threads, id to name."""
    return {tid: process_name(f"{pid}/task/{tid}") for tid in threads(pid)}


def snapshot(root):
    """CPU ticks of each of the program's processes, and of each of their threads."""
    return {pid: {"ticks": cpu_ticks(pid),
                  "threads": {tid: (name, cpu_ticks(f"{pid}/task/{tid}")) for tid, name in named_threads(pid).items()}}
            for pid in descendants(root)}


def role(root, pid, name):
    return "UI process" if pid == root else ROLES.get(name, "other")


def memory_by_role(root):
    """Private dirty memory in MB of the program's processes, summed by role."""
    found = {}
    for pid in descendants(root):
        name = role(root, pid, process_name(pid))
        found[name] = found.get(name, 0.0) + rollup_kb(pid, ("Private_Dirty",)) / 1024.0
    return found


class MemorySampler:
    """memory_by_role every `every` seconds on a thread of its own, from now until stop()."""

    def __init__(self, root, every):
        self.root, self.every, self.samples = root, every, []
        self.started = time.monotonic()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            self.samples.append((time.monotonic() - self.started, memory_by_role(self.root)))
            if self.stopping.wait(self.every - (time.monotonic() - self.started) % self.every):
                return

    def stop(self):
        self.stopping.set()
        self.thread.join()
        return self.samples


def slope_per_minute(points):
    """The median of the slopes between every two (seconds, MB) points, in MB a minute: a
    passing rise (the reply window shown for a while) does not tilt it as it would a fitted line."""
    return 60.0 * statistics.median((v2 - v1) / (t2 - t1) for i, (t1, v1) in enumerate(points)
                                    for t2, v2 in points[i + 1:] if t2 > t1)


def with_total(by_role):
    return {**{name: round(mb, 1) for name, mb in by_role.items()}, "all processes": round(sum(by_role.values()), 1)}


def memory_growth(samples, at_rest, after_stop, minutes):
    """Growth by role and in total from minute 1 to minute `minutes`, with the memory at rest,
    at both ends and after Stop."""
    window = [(t, with_total(by_role)) for t, by_role in samples if 60 - 1 <= t <= minutes * 60 + 1]
    if len(window) < 3:
        raise SessionFailed(f"too few memory samples between minute 1 and minute {minutes:g}: {len(window)}")
    names = sorted({name for _, by_role in window for name in by_role}, key=lambda n: n == "all processes")
    return {
        "minutes": minutes, "sample_seconds": MEMORY_SAMPLE_SECONDS,
        "growth_mb_per_minute": {name: round(slope_per_minute([(t, m.get(name, 0.0)) for t, m in window]), 2)
                                 for name in names},
        "private_mb": {"at rest": with_total(at_rest), "minute 1": window[0][1], f"minute {minutes:g}": window[-1][1],
                   "after stop": with_total(after_stop)},
        "samples_mb": [[round(t), m] for t, m in window],
    }


def cpu_split(root, before, after, seconds):
    """Per-process CPU between two snapshots, as percent of one core; threads summed by name."""
    percent = lambda ticks: round(100.0 * ticks / CLOCK_TICKS / seconds, 2)
    processes = []
    for pid, now in after.items():
        then = before.get(pid, {"ticks": 0, "threads": {}})
        by_name = {}
        for tid, (name, ticks) in now["threads"].items():
            by_name[name] = by_name.get(name, 0) + ticks - then["threads"].get(tid, (name, 0))[1]
        name = process_name(pid)
        processes.append({
            "pid": pid, "name": name,
            "role": role(root, pid, name),
            "cpu_percent": percent(now["ticks"] - then["ticks"]),
            "threads": {n: percent(t) for n, t in sorted(by_name.items(), key=lambda item: -item[1])[:6] if t > 0},
        })
    return sorted(processes, key=lambda p: -p["cpu_percent"])


def saved_finals(database):
    """Transcript lines the page has saved so far, by speaker."""
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=10) as db:
        rows = db.execute("SELECT speaker, COUNT(*) FROM transcript_segments GROUP BY speaker").fetchall()
    return {speaker: dict(rows).get(speaker, 0) for speaker in SPEAKERS}


def read_status(work):
    try:
        return json.loads((work / "status.json").read_text())
    except (OSError, ValueError):
        return {}


def streamed_seconds(status, speaker):
    return sum(c["audioSeconds"] for c in status.get("connections", []) if c["speaker"] == speaker)


def measure(program, host, web, work, settle, seconds, minutes, seed_finals):
    database = program_database()
    redirect_live_service(work, work / "fake-live.pem")
    seed_keys_and_company(host, SPEECH_KEY, CHAT_KEY)
    quiet_microphone()
    if minutes:
        # The last sample is taken before the driver presses Stop.
        Reports(database).put("session plan", {"restSeconds": REST_SECONDS, "stopAfterSeconds": minutes * 60 + 10})
    app = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=open(work / "program.stderr", "w"))
    sampler = None
    try:
        if minutes:
            if not isinstance(eventually(lambda: Reports(database).get("program at rest") or app.poll() is not None, 120),
                              dict):
                raise SessionFailed("the page never reported that it was at rest")
            time.sleep(REST_SAMPLE_SECONDS)
            at_rest, threads_at_rest = memory_by_role(app.pid), thread_names(app.pid)
            write_snapshot(app.pid, "rest")
        started = eventually(lambda: Reports(database).get("live-session started") or app.poll() is not None, 120)
        if not isinstance(started, dict):
            raise SessionFailed("the session did not start: the driver never reported"
                                + (f" (the program exited {app.returncode})" if app.poll() is not None else ""))
        if "error" in started:
            raise SessionFailed(f"the session did not start: {started['error']} ({started.get('engineReason')})")
        if minutes:
            sampler = MemorySampler(app.pid, MEMORY_SAMPLE_SECONDS)
        flowing = lambda: all(streamed_seconds(read_status(work), s) > 1 for s in SPEAKERS)
        if not eventually(flowing, 45):
            status = read_status(work)
            raise SessionFailed("audio of both speakers did not reach the live service: "
                                + json.dumps({s: streamed_seconds(status, s) for s in SPEAKERS}))
        if seed_finals:
            # The echo test may drop a few of the microphone's lines, as it would in a call.
            seeded = lambda: (read_status(work).get("seeded") == seed_finals
                              and sum(saved_finals(database).values()) >= 0.95 * seed_finals)
            if not eventually(seeded, 300):
                raise SessionFailed(f"the page saved {json.dumps(saved_finals(database))} of {seed_finals} seeded finals")
            # Caught up: no more than the conversation's own pace of new lines.
            def caught_up():
                before = sum(saved_finals(database).values())
                time.sleep(2)
                return sum(saved_finals(database).values()) - before <= 1
            if not eventually(caught_up, 300):
                raise SessionFailed("the page did not catch up with the seeded finals")
        time.sleep(settle)

        status_before, finals_before = read_status(work), saved_finals(database)
        load_before = os.getloadavg()
        before, clock = snapshot(app.pid), time.monotonic()
        time.sleep(seconds)
        after, elapsed = snapshot(app.pid), time.monotonic() - clock
        write_snapshot(app.pid, "session")
        load_after = os.getloadavg()
        status_after = read_status(work)
        # A final said at the window's end reaches the database a moment later.
        time.sleep(2)
        finals = saved_finals(database)
        if app.poll() is not None:
            raise SessionFailed(f"the program exited {app.returncode} during the session")
        if not all("sent" in status for status in (status_before, status_after)):
            raise SessionFailed(f"the fake services stopped: {status_after.get('error', 'no status')}")

        finals_saved = {s: finals[s] - finals_before[s] for s in SPEAKERS}
        missing = [s for s in SPEAKERS if finals_saved[s] == 0]
        if missing:
            raise SessionFailed(f"no transcripts arrived for {' and '.join(missing)} "
                                f"(the page saved {json.dumps(finals_saved)} finals in {seconds} s)")
        processes = cpu_split(app.pid, before, after, elapsed)
        sent = lambda s, kind: status_after["sent"][s][kind] - status_before["sent"][s][kind]
        memory = {}
        if minutes:
            time.sleep(max(0.0, minutes * 60 + 1 - (time.monotonic() - sampler.started)))
            samples = sampler.stop()
            stopped = eventually(lambda: Reports(database).get("live-session stopped") or app.poll() is not None, 120)
            if not isinstance(stopped, dict) or "error" in stopped:
                raise SessionFailed(f"the session did not stop: {(stopped or {}).get('error', 'no report')}")
            time.sleep(AFTER_STOP_SECONDS)
            memory = {"memory": {**memory_growth(samples, at_rest, memory_by_role(app.pid), minutes),
                                 "threads_after_stop_beyond_rest": threads_beyond(thread_names(app.pid), threads_at_rest)}}
            write_snapshot(app.pid, "stopped")
        return {**memory,
            "seconds": round(elapsed, 2), "settle_seconds": settle,
            "cpu_percent": round(sum(p["cpu_percent"] for p in processes), 2),
            "by_process": processes,
            "load_average": {"before": [round(x, 2) for x in load_before], "after": [round(x, 2) for x in load_after]},
            "cores": os.cpu_count(),
            "per_speaker": {s: {
                "interims_per_s": round(sent(s, "interims") / elapsed, 2),
                "finals_sent": sent(s, "finals"),
                "finals_saved_by_page": finals_saved[s],
                "audio_seconds_streamed": round(streamed_seconds(status_after, s) - streamed_seconds(status_before, s), 2),
            } for s in SPEAKERS},
            "replies_requested": status_after["chatRequests"] - status_before["chatRequests"],
            "replies_requested_whole_session": status_after["chatRequests"],
            "transcript_finals_before": sum(finals_before.values()),
        }
    finally:
        if sampler:
            sampler.stop()
        stop(app, timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("host")
    parser.add_argument("web", type=pathlib.Path)
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--minutes", type=float, default=0.0,
                        help="session length for the memory growth from minute 1 (0: CPU only)")
    parser.add_argument("--seed-finals", type=int, default=0)
    args = parser.parse_args()
    if args.minutes and args.minutes * 60 < args.settle + args.seconds + 60:
        parser.error("--minutes must leave a minute beside the CPU window (settle + seconds)")
    work = pathlib.Path(tempfile.mkdtemp(prefix="session-bench-"))
    fakes = None
    try:
        fakes = start_fakes(HERE / "fakes.ts", args.web, work, SPEECH_KEY, str(args.seed_finals))
        result = measure(args.program, args.host, args.web, work, args.settle, args.seconds, args.minutes, args.seed_finals)
    except (SessionFailed, SystemExit, OSError, subprocess.CalledProcessError, RuntimeError, sqlite3.Error) as failure:
        result = {"error": str(failure)}
        for log in ("program.stderr", "fakes.log"):
            if (work / log).exists():
                print(f"--- {log}\n" + (work / log).read_text()[-3000:], file=sys.stderr, flush=True)
    finally:
        if fakes:
            stop(fakes)
        subprocess.run(["rm", "-rf", str(work)])
    args.out.write_text(json.dumps(result, indent=1) + "\n")
    print(json.dumps(result, indent=1))
    sys.exit(1 if "error" in result else 0)


if __name__ == "__main__":
    main()
