#!/usr/bin/env python3
"""Builds the benchmarks when needed, runs each under its own X server and
prints every figure as a ratio against its baseline measured in the same run,
then the machine it came from.

    python3 bench/figures.py [BUILD_DIR]      (default: build)

A figure whose benchmark program is not part of the build is listed as
missing; a program that fails is reported and the others still run.
"""

import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))


def named(runs, benchmark):
    """The runs of one benchmark (with or without its argument suffixes)."""
    return [run for run in runs
            if not benchmark or any(key == benchmark or key.startswith(benchmark + "/")
                                    for key in (run["name"], run.get("run_name", "")))]


def time_ratio(benchmark, baseline):
    """How many times the benchmark's time per iteration is its baseline's."""
    def figure(runs):
        mine, theirs = named(runs, benchmark), named(runs, baseline)
        if mine and theirs and theirs[-1]["real_time"] > 0:
            return mine[-1]["real_time"] / theirs[-1]["real_time"]
        return None
    return figure


def counter(benchmark, name):
    """A ratio the benchmark measures itself and reports as a counter; the
    median over its repetitions (an empty benchmark name takes every run of
    the program that reports it)."""
    def figure(runs):
        values = [run[name] for run in named(runs, benchmark) if name in run]
        return statistics.median(values) if values else None
    return figure


# (program, what is measured, against what, how the ratio is taken)
FIGURES = [
    ("DecodeBench", "decoding an ASCII packet", "a hand-written parse of it",
     time_ratio("DecodeAsciiPacket", "HandWrittenParse")),
    ("DecodeBench", "a cached formula", "the formula compiled at each call",
     time_ratio("FormulaCached", "FormulaCompiledPerCall")),
    ("WidgetDrawBench", "the demo's widgets drawn, values changing", "their background pictures alone",
     time_ratio("BM_FullLayoutValuesChangingEveryFrame", "BM_BackgroundPicturesOnly")),
    ("WidgetDrawBench", "the demo's widgets drawn, values steady", "their background pictures alone",
     time_ratio("BM_FullLayoutSteadyValues", "BM_BackgroundPicturesOnly")),
    ("LayoutRedrawBench", "the demo layout redrawn", "a copy of the background bitmap",
     time_ratio("BM_LayoutDemo", "BM_BackgroundBitmapCopy")),
    ("LayoutRedrawBench", "twenty widgets redrawn", "a copy of the background bitmap",
     time_ratio("BM_LayoutTwentyWidgets", "BM_BackgroundBitmapCopy")),
    ("LivePanelFloodBench", "live panel at 100 packets/s: processor time per shown frame",
     "the same layout drawn in memory", counter("BM_LivePanelFlood/packets_per_s:100", "cpu_per_frame_ratio")),
    ("LivePanelFloodBench", "live panel at 5,000 packets/s: processor time per shown frame",
     "the same layout drawn in memory", counter("BM_LivePanelFlood/packets_per_s:5000", "cpu_per_frame_ratio")),
    ("LivePanelFloodBench", "live panel flooded: processor time per shown frame",
     "the same layout drawn in memory", counter("BM_LivePanelFlood/packets_per_s:0", "cpu_per_frame_ratio")),
    ("CommandParserBench", "command parser, a frame per call", "a plain copy of the bytes",
     time_ratio("ParseStream/0", "CopyStream/0")),
    ("CommandParserBench", "command parser, a byte per call", "a plain copy of the bytes",
     time_ratio("ParseStream/1", "CopyStream/1")),
    ("ModbusPollBench", "Modbus poll cycle of twenty registers", "twenty raw request-reply round trips",
     counter("CycleAgainstTwentyRoundTrips", "ratio")),
    ("StartupBench", "start-up to the start page's first paint", "a bare toolkit frame's first paint",
     time_ratio("BM_StartPageFirstPaint/iterations:10/manual_time",
                "BM_BareFrameFirstPaint/iterations:10/manual_time")),
    ("StartupBench", "start-up to a live panel's first paint", "a bare toolkit frame's first paint",
     time_ratio("BM_LivePanelFirstPaint/iterations:10/manual_time",
                "BM_BareFrameFirstPaint/iterations:10/manual_time")),
]


def build():
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], check=True)
    programs = sorted({program for program, *_ in FIGURES})
    listed = subprocess.run(["cmake", "--build", BUILD, "--target", "help"], capture_output=True, text=True).stdout
    known = [p for p in programs if ("... " + p) in listed or (" " + p + ":") in listed]
    if known:
        subprocess.run(["cmake", "--build", BUILD, "-j", str(max(1, (os.cpu_count() or 2) // 2)), "--target"] + known,
                       check=True)


def run(program):
    """Every measured run of the program, from its JSON output; None when
    the program is missing or failed."""
    path = os.path.join(BUILD, "bench", program)
    if not os.path.exists(path):
        return None
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        result_file = out.name
    print("== " + program, flush=True)
    command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", path,
               "--benchmark_out=" + result_file, "--benchmark_out_format=json"]
    finished = subprocess.run(command)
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
        return None
    return runs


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
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else 0.0
    return "%d cores (nproc), %s, %s, load average %.1f at the end" % (os.cpu_count() or 0, model,
                                                                      platform.platform(), load)


def main():
    build()
    results = {}
    for program in sorted({program for program, *_ in FIGURES}):
        results[program] = run(program)
    print()
    print("| figure | baseline (same run) | ratio |")
    print("|---|---|---|")
    for program, what, baseline, figure in FIGURES:
        runs = results.get(program)
        value = figure(runs) if runs else None
        # Three significant digits: a baseline far slower than its figure
        # gives a ratio well below 0.01.
        shown = "%.3gx" % value if value is not None else ("not built" if runs is None else "not measured")
        print("| %s | %s | %s |" % (what, baseline, shown))
    print()
    print("Machine: " + machine())


if __name__ == "__main__":
    main()
