#!/usr/bin/env python3
"""Builds the benchmarks when needed, runs each under its own X server and
prints every figure as a ratio against its baseline measured in the same run,
then the machine it came from.

    python3 bench/figures.py [BUILD_DIR] [--runs N]   (default: build, 9 runs)

Every figure is a ratio of processor time, but for the packets the live panel
decodes, which are counted against the packets its module sent. A figure
and its baseline are
measured in turns inside one benchmark (a batch of the baseline, then a batch
of the figure, again and again), so that whatever else the machine is doing
weighs on both alike; the live panel's figures compare a live session with
the same layout drawn in memory right after it, and a panel's opening is
compared with the opening of the same panel without widgets, and with the
opening of a tenth of the widgets. The programs are run N times,
taking turns, so that each figure gets N samples spread over the whole
session. A figure is
printed as the median of its samples with their smallest and largest, and
with the load average the machine had while its samples were taken.

A figure whose benchmark program is not part of the build is listed as
missing; a program that fails is reported and the others still run.
"""

import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CPU = "processor time"
PACKETS = "packets"


def named(runs, benchmark):
    """The runs of one benchmark (with or without its argument suffixes)."""
    return [run for run in runs
            if any(key == benchmark or key.startswith(benchmark + "/")
                   for key in (run["name"], run.get("run_name", "")))]


def counter(benchmark, name):
    """A ratio the benchmark measures itself and reports as a counter; the
    median over its repetitions in one program run."""
    def figure(runs):
        values = [run[name] for run in named(runs, benchmark) if name in run]
        return statistics.median(values) if values else None
    return figure, (benchmark,)


def quotient(benchmark, baseline_benchmark, name):
    """A counter of one benchmark over the same counter of another, both of
    the same program run: how a figure grows from one case to the next."""
    def figure(runs):
        values = [run[name] for run in named(runs, benchmark) if name in run]
        baselines = [run[name] for run in named(runs, baseline_benchmark) if name in run]
        if not values or not baselines or statistics.median(baselines) <= 0:
            return None
        return statistics.median(values) / statistics.median(baselines)
    return figure, (benchmark, baseline_benchmark)


def beside(benchmark, figure_name, baseline_name, text, unit=1.0):
    """Two values a benchmark reports beside its ratio, of the figure and of
    its baseline (the medians over its repetitions), and the text that shows
    them in the table: its median, smallest, largest and the baseline's;
    each value is divided by unit first."""
    def taken(runs):
        figures = [run[figure_name] for run in named(runs, benchmark) if figure_name in run]
        baselines = [run[baseline_name] for run in named(runs, benchmark) if baseline_name in run]
        if not figures or not baselines:
            return None
        return statistics.median(figures) / unit, statistics.median(baselines) / unit
    return taken, text


def shares(benchmark, figure_name, baseline_name):
    """The shares of a core of a figure and of its baseline, in percent."""
    return beside(benchmark, figure_name, baseline_name, "share of a core %s %% (%s-%s), baseline %s %%")


def opening_times(benchmark):
    """The wall time of a panel's opening, to its first paint, and of the bare panel's."""
    return beside(benchmark, "open_ms", "bare_open_ms", "opened in %s s (%s-%s), bare panel %s s", 1000.0)


def opening(what, editor, widgets, charts=1):
    benchmark = "BM_PanelOpen/editor:%d/widgets:%d/charts:%d" % (editor, widgets, charts)
    return ("PanelOpenBench", what, "the same without widgets, opened the same way",
            "processor time, program and display server", counter(benchmark, "ratio"), opening_times(benchmark))


# (program, what is measured, against what, which time, how the ratio is taken
# [, the shares of a core of figure and baseline, where they are measured])
FIGURES = [
    ("DecodeBench", "decoding an ASCII packet", "a hand-written parse of it", CPU,
     counter("DecodeAgainstHandWrittenParse", "ratio")),
    ("DecodeBench", "a cached formula", "the formula compiled at each call", CPU,
     counter("FormulaCachedAgainstCompiledPerCall", "ratio")),
    ("WidgetDrawBench", "the demo's widgets drawn, values changing", "their background pictures alone", CPU,
     counter("BM_ValuesChangingAgainstBackgrounds", "ratio")),
    ("WidgetDrawBench", "the demo's widgets drawn, values steady", "their background pictures alone", CPU,
     counter("BM_ValuesSteadyAgainstBackgrounds", "ratio")),
    ("LayoutRedrawBench", "the demo layout redrawn", "a copy of the background bitmap", CPU,
     counter("BM_DemoAgainstBitmapCopy", "ratio")),
    ("LayoutRedrawBench", "twenty widgets redrawn", "a copy of the background bitmap", CPU,
     counter("BM_TwentyWidgetsAgainstBitmapCopy", "ratio")),
    ("LivePanelFloodBench", "live panel at 100 packets/s: processor time per shown frame",
     "the same layout drawn in memory", CPU,
     counter("BM_LivePanelFlood/packets_per_s:100", "cpu_per_frame_ratio")),
    ("LivePanelFloodBench", "live panel at 5,000 packets/s: processor time per shown frame",
     "the same layout drawn in memory", CPU,
     counter("BM_LivePanelFlood/packets_per_s:5000", "cpu_per_frame_ratio")),
    ("LivePanelFloodBench", "live panel at 20,000 packets/s: processor time per shown frame",
     "the same layout drawn in memory", CPU,
     counter("BM_LivePanelFlood/packets_per_s:20000", "cpu_per_frame_ratio")),
    ("LivePanelFloodBench", "live panel flooded: processor time per shown frame",
     "the same layout drawn in memory", CPU,
     counter("BM_LivePanelFlood/packets_per_s:0", "cpu_per_frame_ratio")),
    ("LivePanelFloodBench", "live panel at 20,000 packets/s: packets decoded", "packets sent", PACKETS,
     counter("BM_LivePanelFlood/packets_per_s:20000", "decoded_over_sent")),
    ("LivePanelFloodBench", "live panel flooded: packets decoded", "packets sent", PACKETS,
     counter("BM_LivePanelFlood/packets_per_s:0", "decoded_over_sent")),
    ("CommandParserBench", "command parser, a frame per call", "a plain copy of the bytes", CPU,
     counter("ParseAgainstCopy/0", "ratio")),
    ("CommandParserBench", "command parser, a byte per call", "a plain copy of the bytes", CPU,
     counter("ParseAgainstCopy/1", "ratio")),
    ("ModbusPollBench", "Modbus poll cycle of twenty registers", "twenty raw request-reply round trips", CPU,
     counter("CycleAgainstTwentyRoundTrips", "ratio")),
    ("StartupBench", "start-up to the start page's first paint", "a bare toolkit frame's first paint", CPU,
     counter("BM_FirstPaintsInTurns", "start_page_ratio")),
    ("StartupBench", "start-up to a live panel's first paint", "a bare toolkit frame's first paint", CPU,
     counter("BM_FirstPaintsInTurns", "live_panel_ratio")),
    ("DemoCoreShareBench", "the demo layout at 100 packets/s", "a bare frame that only repaints, 100 times a second",
     CPU, counter("BM_DemoShareInTurns", "demo_ratio"),
     shares("BM_DemoShareInTurns", "demo_share_pct", "bare_share_pct")),
    ("DemoCoreShareBench", "the demo layout without its chart at 100 packets/s",
     "a bare frame that only repaints, 100 times a second", CPU, counter("BM_DemoShareInTurns", "chart_free_ratio"),
     shares("BM_DemoShareInTurns", "chart_free_share_pct", "bare_share_pct")),
    opening("live panel of 10 widgets opened", 0, 10),
    opening("live panel of 100 widgets opened", 0, 100),
    opening("live panel of 1,000 widgets opened", 0, 1000),
    opening("live panel of 1,000 widgets without charts opened", 0, 1000, 0),
    opening("editor on 10 widgets opened", 1, 10),
    opening("editor on 100 widgets opened", 1, 100),
    opening("editor on 1,000 widgets opened", 1, 1000),
    ("PanelOpenBench", "live panel of 1,000 widgets opened", "the live panel of 100 opened",
     "processor time, program and display server",
     quotient("BM_PanelOpen/editor:0/widgets:1000/charts:1", "BM_PanelOpen/editor:0/widgets:100/charts:1", "cpu_ms")),
    ("PanelOpenBench", "editor on 1,000 widgets opened", "the editor on 100 opened",
     "processor time, program and display server",
     quotient("BM_PanelOpen/editor:1/widgets:1000/charts:1", "BM_PanelOpen/editor:1/widgets:100/charts:1", "cpu_ms")),
]


# Programs whose benchmarks run a set number of times (whole start-ups, whole
# live sessions); the others are timed by the library, a few short
# repetitions each, the figure's and the baseline's in shuffled turns.
FIXED_RUNS = {"LivePanelFloodBench", "StartupBench", "DemoCoreShareBench", "PanelOpenBench"}
SHORT_REPETITIONS = ["--benchmark_min_time=0.1", "--benchmark_min_warmup_time=0.1",
                     "--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true"]


def benchmarks_of(program):
    names = set()
    for figure_program, _what, _baseline, _time, (_figure, used), *_shares in FIGURES:
        if figure_program == program:
            names.update(used)
    return sorted(names)


def benchmark_filter(program):
    """Only the benchmarks the figures use: the others would only lengthen
    the run. A name with arguments selects that one case."""
    bases = sorted({name.split("/")[0] for name in benchmarks_of(program)})
    return "^(" + "|".join(re.escape(base) for base in bases) + ")(/|$)"


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], check=True)
    programs = sorted({program for program, *_ in FIGURES})
    listed = subprocess.run(["cmake", "--build", build_dir, "--target", "help"],
                            capture_output=True, text=True).stdout
    known = [p for p in programs if ("... " + p) in listed or (" " + p + ":") in listed]
    if known:
        subprocess.run(["cmake", "--build", build_dir, "-j", str(max(1, (os.cpu_count() or 2) // 2)), "--target"]
                       + known, check=True)


def run(build_dir, program):
    """Every measured run of one run of the program, from its JSON output;
    None when the program is missing or failed."""
    path = os.path.join(build_dir, "bench", program)
    if not os.path.exists(path):
        return None
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        result_file = out.name
    command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", path,
               "--benchmark_filter=" + benchmark_filter(program),
               "--benchmark_out=" + result_file, "--benchmark_out_format=json"]
    if program not in FIXED_RUNS:
        command += SHORT_REPETITIONS
    finished = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    runs = []
    try:
        with open(result_file) as results:
            for entry in json.load(results).get("benchmarks", []):
                if entry.get("run_type", "iteration") == "iteration" and not entry.get("error_occurred"):
                    runs.append(entry)
    except (OSError, ValueError):
        pass
    finally:
        os.unlink(result_file)
    if finished.returncode != 0 and not runs:
        sys.stderr.write("%s failed:\n%s\n" % (program, finished.stderr[-2000:]))
        return None
    return runs


def load():
    return os.getloadavg()[0] if hasattr(os, "getloadavg") else 0.0


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%d cores (nproc), %s, %s" % (os.cpu_count() or 0, model, platform.platform())


def significant(value):
    # Three significant digits: a baseline far slower than its figure gives
    # a ratio well below 0.01.
    return "%.3g" % value


def main():
    arguments = sys.argv[1:]
    runs_wanted = 9
    if "--runs" in arguments:
        at = arguments.index("--runs")
        runs_wanted = max(1, int(arguments[at + 1]))
        del arguments[at:at + 2]
    build_dir = os.path.abspath(arguments[0] if arguments else os.path.join(ROOT, "build"))
    build(build_dir)

    programs = sorted({program for program, *_ in FIGURES})
    samples = {index: [] for index in range(len(FIGURES))}
    share_samples = {index: [] for index in range(len(FIGURES))}
    loads = {program: [] for program in programs}
    missing = set()
    started = time.monotonic()
    first_load = load()
    for round_number in range(runs_wanted):
        for program in programs:
            if program in missing:
                continue
            before, began = load(), time.monotonic()
            runs = run(build_dir, program)
            loads[program] += [before, load()]
            print("== %s, run %d of %d: %.0f s" % (program, round_number + 1, runs_wanted,
                                                    time.monotonic() - began), flush=True)
            if runs is None:
                missing.add(program)
                continue
            for index, (figure_program, _what, _baseline, _time, (figure, _used), *share) in enumerate(FIGURES):
                if figure_program == program:
                    value = figure(runs)
                    if value is not None:
                        samples[index].append(value)
                    taken = share[0][0](runs) if share else None
                    if taken is not None:
                        share_samples[index].append(taken)

    print()
    print("| figure | baseline (same run) | measured as | ratio: median (min-max) | runs | load average |")
    print("|---|---|---|---|---|---|")
    for index, (program, what, baseline, kind, _figure, *extra) in enumerate(FIGURES):
        values = samples[index]
        if values:
            shown = "%sx (%s-%s)" % (significant(statistics.median(values)), significant(min(values)),
                                     significant(max(values)))
        else:
            shown = "not built" if program in missing else "not measured"
        measured_shares = share_samples[index]
        if measured_shares:
            figures = [figure for figure, _baseline in measured_shares]
            baselines = [baseline for _figure, baseline in measured_shares]
            text = extra[0][1]
            kind = "%s; %s" % (kind, text % (
                significant(statistics.median(figures)), significant(min(figures)),
                significant(max(figures)), significant(statistics.median(baselines))))
        program_loads = loads[program]
        load_range = "%.1f-%.1f" % (min(program_loads), max(program_loads)) if program_loads else "-"
        print("| %s | %s | %s | %s | %d | %s |" % (what, baseline, kind, shown, len(values), load_range))
    print()
    print("Machine: %s; load average %.1f at the start, %.1f at the end; %d runs of each program, taking turns, "
          "in %.0f s." % (machine(), first_load, load(), runs_wanted, time.monotonic() - started))


if __name__ == "__main__":
    main()
