#!/usr/bin/env python3
"""The running desktop program's cost under Xvfb, beside a bare WebKitGTK window.

Run inside tests/integration/desktop/with-display.sh. For each program: start it
with a private data folder, wait for its page, then sum PSS over the process and
every process it started, and the CPU they use at rest. Writes one JSON object.
With --compare it only alternates cold starts of several builds (A/B on a busy machine).
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def descendants(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def rollup_kb(pid, fields):
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name = line.split(":")[0]
                if name in fields:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kb(pid):
    return rollup_kb(pid, ("Pss",))


# Private pages do not depend on what else runs on the machine; PSS does.
def private_kb(pid):
    return rollup_kb(pid, ("Private_Clean", "Private_Dirty"))


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def largest_mappings(pid, count):
    """PSS by mapped file (anonymous memory as one entry) for finding where memory goes."""
    sizes, current = {}, None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                parts = line.split()
                if "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
                    current = parts[5] if len(parts) > 5 else "[anon]"
                elif parts[0] == "Pss:" and current is not None:
                    sizes[current] = sizes.get(current, 0) + int(parts[1])
    except OSError:
        return []
    return sorted(sizes.items(), key=lambda item: -item[1])[:count]


def stop_program(proc):
    """SIGTERM, then SIGKILL after 10 seconds."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def measure(command, env, settle, idle_seconds, ready_file, detail):
    start = time.monotonic()
    start_epoch_ms = time.time() * 1000.0
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    result = {"command": os.path.basename(command[0])}
    try:
        if ready_file:
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and not os.path.exists(ready_file):
                time.sleep(0.01)
            if os.path.exists(ready_file):
                with open(ready_file) as f:
                    marks = json.load(f)
                result["first_paint_s"] = round((marks["first_paint_epoch_ms"] - start_epoch_ms) / 1000.0, 3)
        time.sleep(settle)
        pids = descendants(proc.pid)
        result["pss_mb"] = {f"{process_name(p)}[{p}]": round(pss_kb(p) / 1024.0, 1) for p in pids}
        result["pss_total_mb"] = round(sum(pss_kb(p) for p in pids) / 1024.0, 1)
        result["private_total_mb"] = round(sum(private_kb(p) for p in pids) / 1024.0, 1)
        before = {p: cpu_ticks(p) for p in pids}
        time.sleep(idle_seconds)
        used = {p: cpu_ticks(p) - before.get(p, 0) for p in descendants(proc.pid)}
        percent = lambda ticks: round(100.0 * ticks / CLOCK_TICKS / idle_seconds, 2)
        result["idle_cpu_percent"] = percent(sum(used.values()))
        result["idle_cpu_by_process"] = {f"{process_name(p)}[{p}]": percent(t) for p, t in used.items()}
        if detail:
            result["mappings"] = {f"{process_name(p)}[{p}]": largest_mappings(p, detail) for p in pids}
    finally:
        stop_program(proc)
    result["elapsed_s"] = round(time.monotonic() - start, 1)
    return result


def probe_events(command, env, marks, seconds):
    """Session-rate events through the running program (see src/platform/gtk/bench_probe.hpp),
    and the CPU all its processes use while they flow."""
    env = dict(env, VELMARIND_EVENT_PROBE_SECONDS=str(seconds))
    start_epoch_ms = time.time() * 1000.0
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result, cpu = {}, None
    try:
        deadline = time.monotonic() + seconds + 30
        while time.monotonic() < deadline:
            if os.path.exists(marks):
                with open(marks) as f:
                    result = json.load(f)
                if "event_lag_p99_ms" in result:
                    break
                if cpu is None and "first_paint_epoch_ms" in result and seconds > 2:
                    # The events start two seconds after the first paint; time the middle of their run.
                    time.sleep(max(0.0, (result["first_paint_epoch_ms"] + 2500) / 1000.0 - time.time()))
                    window = seconds - 1.5
                    before = {p: cpu_ticks(p) for p in descendants(proc.pid)}
                    time.sleep(window)
                    used = sum(cpu_ticks(p) - before.get(p, 0) for p in descendants(proc.pid))
                    cpu = round(100.0 * used / CLOCK_TICKS / window, 2)
                    continue
            time.sleep(0.05)
    finally:
        stop_program(proc)
    if "first_paint_epoch_ms" in result:  # a second start: the disk cache is warm
        result["first_paint_s"] = round((result.pop("first_paint_epoch_ms") - start_epoch_ms) / 1000.0, 3)
    if cpu is not None:
        result["event_cpu_percent"] = cpu
    return result


def home_env(home, marks):
    """The environment of a program started with `home` as its private data folder."""
    return dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                XDG_CONFIG_HOME=f"{home}/config", VELMARIND_MARKS_FILE=marks)


def compare_starts(commands, rounds, settle, warm):
    """Starts each command in turn, `rounds` times, the order reversed every other round (the
    machine's load drifts); each start gets a fresh data folder, or with `warm` one kept per
    command after an unmeasured first start. Medians of first paint and of memory `settle` s later."""
    folders = [tempfile.mkdtemp() for _ in commands] if warm else None
    starts = {label: [] for label, _ in commands}
    loads = [os.getloadavg()[0]]
    try:
        for round_index in range(-1 if warm else 0, rounds):
            order = list(enumerate(commands))
            for index, (label, command) in order if round_index % 2 == 0 else reversed(order):
                with tempfile.TemporaryDirectory() as fresh:
                    home = folders[index] if warm else fresh
                    marks = f"{home}/marks.json"
                    if os.path.exists(marks):
                        os.unlink(marks)
                    result = measure(command, home_env(home, marks), settle, 0.1, marks, 0)
                if round_index >= 0:
                    starts[label].append(result)
            loads.append(os.getloadavg()[0])
    finally:
        for folder in folders or []:
            shutil.rmtree(folder, ignore_errors=True)
    median = lambda values: round(statistics.median(values), 3) if values else None
    out = {"rounds": rounds, "warm": warm, "load_average": [round(min(loads), 2), round(max(loads), 2)]}
    for label, results in starts.items():
        paints = [r["first_paint_s"] for r in results if "first_paint_s" in r]
        out[label] = {"first_paint_s": paints, "first_paint_median_s": median(paints),
                      "first_paint_min_s": min(paints, default=None),
                      "pss_median_mb": median([r["pss_total_mb"] for r in results]),
                      "private_median_mb": median([r["private_total_mb"] for r in results])}
    return out


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--bare")
    parser.add_argument("--compare", nargs="+", metavar="LABEL=PROGRAM",
                        help="only alternate cold starts of these programs (a program ending in bare_webview "
                             "runs with --lean); first paint and memory after --settle, medians")
    parser.add_argument("--rounds", type=int, default=5, help="starts of each program with --compare")
    parser.add_argument("--warm", action="store_true", help="with --compare: keep each program's data folder")
    parser.add_argument("--settle", type=float, default=8.0)
    # CPU time comes in ticks of 10 ms: 30 s at rest resolves 0.03 % of a core.
    parser.add_argument("--idle", type=float, default=30.0)
    parser.add_argument("--event-seconds", type=int, default=10)
    parser.add_argument("--detail", type=int, default=0, help="list this many largest mappings per process")
    parser.add_argument("--out", required=True, help="where the JSON goes (services started here print to stdout)")
    args = parser.parse_args()
    if args.compare:
        commands = []
        for item in args.compare:
            label, _, program = item.partition("=")
            commands.append((label, [program] + (["--lean"] if program.endswith("bare_webview") else [])))
        out = compare_starts(commands, args.rounds, args.settle, args.warm)
        with open(args.out, "w") as f:
            json.dump(out, f, indent=1)
        return
    if not args.program or not args.bare:
        parser.error("--program and --bare are needed (or --compare)")
    out = {}
    with tempfile.TemporaryDirectory() as home:
        marks = f"{home}/marks.json"
        env = home_env(home, marks)
        out["bare_defaults"] = measure([args.bare], env, args.settle, args.idle, marks, args.detail)
        if os.path.exists(marks):
            os.unlink(marks)
        out["bare_lean"] = measure([args.bare, "--lean"], env, args.settle, args.idle, marks, args.detail)
        if os.path.exists(marks):
            os.unlink(marks)
        out["program"] = measure([args.program], env, args.settle, args.idle, marks, args.detail)
        out["events"] = probe_events([args.program], dict(env, VELMARIND_MARKS_FILE=f"{home}/events.json"),
                                     f"{home}/events.json", args.event_seconds)
    with open(args.out, "w") as f:
        json.dump(out, f, indent=1)


if __name__ == "__main__":
    main()
