#!/usr/bin/env python3
"""One table of the performance figures, their goals and their baselines.

Reads the Google Benchmark JSON files and the desktop measurement that
scripts/run-bench wrote into one folder (argument 1).
"""
import json
import os
import sys


def load(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def benchmarks(folder):
    """Each benchmark's run, or the median of its repetitions when it was repeated."""
    found = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith("_bench.json"):
            for entry in load(folder, name).get("benchmarks", []):
                if "aggregate_name" not in entry:
                    found[entry["name"]] = entry
                elif entry["aggregate_name"] == "median":
                    found[entry["run_name"]] = entry
    return found


def fmt(value, unit="", digits=0):
    if value is None:
        return "not measured"
    return f"{value:,.{digits}f}{unit}"


def ratio(value, base):
    return f"{value / base:.1f}x" if value and base else ""


def session_rows(session, label="CPU during a session, all processes (two speakers, fake live service)",
                 goal="<= 10 %", base=None):
    """The whole program's CPU in a session, then where it goes, process by process."""
    if not session:
        return [(label, "not measured", goal, "the session measurement did not run (see its output above)", "")]
    if "error" in session:
        error = session["error"].splitlines()[0]
        return [(label, "not measured", goal, error[:140] + ("..." if len(error) > 140 else ""), "")]
    speakers = session["per_speaker"]
    interims = "/".join(f"{s['interims_per_s']:.1f}" for s in speakers.values())
    finals = "/".join(str(s["finals_saved_by_page"]) for s in speakers.values())
    load_average = session["load_average"]["after"][0]
    rows = [(label, fmt(session["cpu_percent"], " %", 1), goal,
             f"{session['seconds']:.0f} s: {interims} interims/s and {finals} finals (agent/customer), "
             f"{session['replies_requested']} replies asked; load average {load_average:.2f} on {session['cores']} cores",
             f"{session['cpu_percent'] / base['cpu_percent']:.2f}x" if base else "")]
    for process in session["by_process"]:
        threads = ", ".join(f"{name} {share:.1f}" for name, share in list(process["threads"].items())[:4])
        rows.append((f"  {process['role']} ({process['name']})", fmt(process["cpu_percent"], " %", 1), "",
                     f"threads: {threads}" if threads else "", ""))
    return rows


def call_history_rows(history):
    """Opening Call History in Chromium by the number of saved calls (web/bench/callHistory.bench.ts)."""
    if not history:
        return [("Call History shown, Chromium", "not measured", "<= 200 ms", "", "")]
    rows = []
    for size in history["sizes"]:
        rows.append((f"Call History shown at {size['calls']:,} calls, Chromium (first open / reopen)",
                     f"{size['first_open_ms']:,} / {size['reopen_ms']:,} ms", "<= 200 ms",
                     f"{size['elements']:,} elements in the page; every row built: 0.44 s at 1,000, 1.9 s at 10,000", ""))
    return rows


def memory_rows(session):
    """How the program's memory grows while a session runs, by process, and what Stop gives back."""
    label, goal = "memory growth during a session, all processes", "<= 1 MB/min"
    memory = (session or {}).get("memory")
    if not memory:
        why = "SESSION_MINUTES=0" if session and "error" not in session else "the session measurement did not run"
        return [(label, "not measured", goal, why, "")]
    growth, private = memory["growth_mb_per_minute"], memory["private_mb"]
    end = f"minute {memory['minutes']:g}"
    rows = [(label, fmt(growth["all processes"], " MB/min", 2), goal,
             f"private dirty memory minute 1 -> {memory['minutes']:g}: {fmt(private['minute 1']['all processes'], ' MB')} -> "
             f"{fmt(private[end]['all processes'], ' MB')}, sampled every {memory['sample_seconds']} s", "")]
    for name, mb_per_minute in growth.items():
        if name != "all processes":
            rows.append((f"  {name}", fmt(mb_per_minute, " MB/min", 2), "<= 0.5 MB/min" if name == "UI process" else "",
                         f"{fmt(private['minute 1'].get(name), ' MB')} -> {fmt(private[end].get(name), ' MB')}", ""))
    rest, after = private["at rest"]["all processes"], private["after stop"]["all processes"]
    rows.append(("memory after Stop above at rest, all processes", fmt(after - rest, " MB", 1), "<= 20 MB",
                 f"at rest {fmt(rest, ' MB')}, {end} {fmt(private[end]['all processes'], ' MB')}, "
                 f"after Stop {fmt(after, ' MB')}", ""))
    for name, mb in private["after stop"].items():
        if name != "all processes":
            rows.append((f"  {name}", fmt(mb - private["at rest"].get(name, 0.0), " MB", 1), "",
                         f"at rest {fmt(private['at rest'].get(name), ' MB')}, after Stop {fmt(mb, ' MB')}", ""))
    if "threads_after_stop_beyond_rest" in memory:
        left = memory["threads_after_stop_beyond_rest"]
        rows.append(("  threads after Stop beyond those at rest", str(sum(len(names) for names in left.values())), "",
                     "; ".join(f"{name}: {', '.join(names)}" for name, names in left.items()) or "none", ""))
    return rows


def main():
    folder = sys.argv[1]
    bench = benchmarks(folder)
    desktop = load(folder, "desktop.json") or {}
    rows = []

    def counter(name, key):
        entry = bench.get(name)
        return entry.get(key) if entry else None

    for rate, goal in ((48000, 2000), (192000, 500), (44100, None), (96000, None)):
        fast = counter(f"BM_ConvertOnly/rate:{rate}/vector:1", "x_realtime")
        scalar = counter(f"BM_ConvertOnly/rate:{rate}/vector:0", "x_realtime")
        base = counter(f"BM_ConvertPerSampleReference/{rate}", "x_realtime")
        label = f"playback conversion {rate / 1000:g} kHz stereo float, one core"
        rows.append((label, fmt(fast, "x"), f">= {goal:,}x" if goal else "", f"{fmt(base, 'x')} per-sample scalar",
                     ratio(fast, base)))
        rows.append((f"  portable scalar kernel, {rate / 1000:g} kHz", fmt(scalar, "x"), "", "", ratio(scalar, base)))
    events = counter("BM_PipelineWithEvents/48000", "x_realtime")
    rows.append(("capture pipeline with events, 48 kHz", fmt(events, "x"), "", "", ""))
    sha = counter("BM_Sha256Throughput", "bytes_per_second")
    rows.append(("model check SHA-256 (libcrypto)", fmt(sha and sha / 1e6, " MB/s"), ">= 1,000 MB/s",
                 "160-250 MB/s own code (retired)", ""))

    program = desktop.get("program", {})
    lean = desktop.get("bare_lean", {})
    plain = desktop.get("bare_defaults", {})
    if program:
        rows.append(("memory at rest, PSS over all processes", fmt(program.get("pss_total_mb"), " MB"), "<= 250 MB",
                     f"floor: bare web view {fmt(lean.get('pss_total_mb'), ' MB')} same settings, "
                     f"{fmt(plain.get('pss_total_mb'), ' MB')} WebKit defaults", ""))
        rows.append(("  private memory (independent of other programs)", fmt(program.get("private_total_mb"), " MB"),
                     "", f"floor {fmt(lean.get('private_total_mb'), ' MB')}", ""))
        paints = [p for p in (program.get("first_paint_s"), desktop.get("events", {}).get("first_paint_s"))
                  if p is not None]
        rows.append(("cold start to dashboard first paint (warm disk)", fmt(min(paints) if paints else None, " s", 2),
                     "<= 0.6 s", f"floor: bare web view {fmt(lean.get('first_paint_s'), ' s', 2)}", ""))
        rows.append(("idle CPU, all processes", fmt(program.get("idle_cpu_percent"), " %", 2), "<= 0.5 %",
                     f"floor {fmt(lean.get('idle_cpu_percent'), ' %', 2)}", ""))
        lag = desktop.get("events", {})
        rows.append(("event lag native -> page handler, p99", fmt(lag.get("event_lag_p99_ms"), " ms", 1), "< 5 ms",
                     f"p50 {fmt(lag.get('event_lag_p50_ms'), ' ms', 1)}, max {fmt(lag.get('event_lag_max_ms'), ' ms', 1)}, "
                     f"{lag.get('events_arrived', 0)}/{lag.get('events_sent', 0)} events", ""))
        rows.append(("  p99 after the first second (handlers warmed up)", fmt(lag.get("event_lag_steady_p99_ms"), " ms", 1),
                     "", "", ""))
        rows.append(("CPU, all processes, while session-rate events reach the page", fmt(lag.get("event_cpu_percent"), " %", 2),
                     "", "probe events only: no capture, recognizer or live service", ""))
    else:
        rows.append(("desktop figures (memory, start, lag, idle CPU)", "not measured", "", "no display tools", ""))
    fresh = load(folder, "session.json")
    rows.extend(session_rows(fresh))
    seeded = load(folder, "session-seeded.json")
    if seeded:
        rows.extend(session_rows(seeded, "CPU during the same session, half-hour transcript shown (1,000 finals before)",
                                 "<= 1.2x fresh", fresh if fresh and "error" not in fresh else None))
    rows.extend(memory_rows(fresh))
    rows.extend(call_history_rows(load(folder, "call-history.json")))

    header = ("figure", "measured", "goal", "baseline / floor", "vs baseline")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main()
