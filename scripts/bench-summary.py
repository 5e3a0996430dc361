#!/usr/bin/env python3
"""The performance page of `make bench` (docs/performance.md), from the JSON files that
scripts/run-benches leaves.

Usage: bench-summary.py RESULTS_FOLDER OUTPUT.md

Each figure is the median over the repetitions of one benchmark run, with its spread (the
fastest and the slowest repetition) and the command that reproduces it. Ratios are taken
per repetition from figures measured side by side in one program, so that the load of
the machine at that moment cancels, and their median is shown. Prints the tables and
writes the whole page, with the machine and the date of the run, to OUTPUT.md.
"""
import json
import os
import re
import statistics
import sys
from pathlib import Path

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


class Results:
    """The runs of every program, by program (file stem) and run name."""

    def __init__(self, folder):
        self.runs, self.context, self.commands = {}, {}, {}
        for path in sorted(Path(folder).glob("*.json")):
            try:
                data = json.loads(path.read_text())
            except (OSError, ValueError) as e:
                print(f"bench-summary: {path} is unreadable ({e}); its rows stay empty", file=sys.stderr)
                continue
            runs = {}
            for b in data.get("benchmarks", []):
                if b.get("run_type") == "iteration" and not b.get("error_occurred"):
                    runs.setdefault(b["run_name"], []).append(b)
            self.runs[path.stem] = runs
            self.context[path.stem] = data.get("context", {})
            cmd = path.with_suffix(".cmd")
            if cmd.exists():
                lines = cmd.read_text().split("\n")
                self.commands[path.stem] = (lines[0], lines[1], [a for a in lines[2:] if a])

    def entries(self, program, run):
        return self.runs.get(program, {}).get(run, [])

    def times(self, program, run):
        """Milliseconds per iteration, one value per repetition."""
        return [e["real_time"] * TO_MS[e.get("time_unit", "ns")] for e in self.entries(program, run)]

    def counter(self, program, run, key):
        return [e[key] for e in self.entries(program, run) if key in e]

    def command(self, program, run):
        if program not in self.commands:
            return ""
        prefix, exe, args = self.commands[program]
        args = [a for a in args if not a.startswith("--benchmark_filter=")]
        pattern = re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", run)
        words = ([prefix] if prefix else []) + [exe, f"--benchmark_filter='^{pattern}$'"] + args
        return "`" + " ".join(words) + "`"


def median(values):
    return statistics.median(values) if values else None


def ms(value):
    if value is None:
        return "–"
    if abs(value) < 1:
        return f"{value * 1000:.0f} µs"
    return f"{value:.2f} ms" if abs(value) < 100 else f"{value:.1f} ms"


def spread(values, fmt=ms):
    if len(values) < 2:
        return "–"
    return f"{fmt(min(values))} – {fmt(max(values))}"


def num(value, digits=2):
    return "–" if value is None else f"{value:.{digits}f}"


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


class Table:
    def __init__(self, title, header):
        self.title, self.header, self.rows = title, header, []

    def add(self, *cells):
        self.rows.append([str(c) for c in cells])

    def markdown(self):
        lines = [f"### {self.title}", "", "| " + " | ".join(self.header) + " |",
                 "|" + "|".join("---" for _ in self.header) + "|"]
        lines += ["| " + " | ".join(r) + " |" for r in self.rows]
        return "\n".join(lines) + "\n"


CONFIGURATIONS = [("defaults", "defaults"), ("spout_topview_grpc", "Spout + Top View + Grpc"),
                  ("velocity_arrow", "Velocity Arrow"), ("clip_off", "Clip off")]

# The stages of one sensor update, in the order it runs them.
STAGES = [("kinect_bench", "BM_CaptureUpdate/real_time", "capture object's update (uploads)"),
          ("pipeline_bench", "BM_OpticalFlow/real_time", "optical flow, new frame against the previous"),
          ("pipeline_bench", "BM_LoadDepth/real_time", "depth into the 3-D pass's texture"),
          ("pipeline_bench", "BM_DepthSplit/real_time", "depth split"),
          ("pipeline_bench", "BM_DepthCompress/real_time", "depth BC5 compression"),
          ("pipeline_bench", "BM_FlowReadBack/real_time", "flow read-back"),
          ("pipeline_bench", "BM_FlowPacking/real_time", "flow packing (CPU)"),
          ("pipeline_bench", "BM_FlowUploadCompress/real_time", "flow bytes upload + BC5 compression"),
          ("pipeline_bench", "BM_PosVel3d/real_time", "3-D position and velocity"),
          ("pipeline_bench", "BM_Median/3/real_time", "median, size 3 (the default)"),
          ("pipeline_bench", "BM_OutputCopies/real_time", "copies into the output frame buffers"),
          ("pipeline_bench", "BM_PointLists/real_time", "point lists for the point cloud (compaction)")]


def budget(r):
    t = Table("The frame budget", ["Figure", "Median", "Spread", "Runs", "Beside it", "Command"])

    def row(label, program, run, note=""):
        v = r.times(program, run)
        t.add(label, ms(median(v)), spread(v), len(v), note, r.command(program, run))
        return median(v)

    for program, cores in [("app_bench", "all cores"), ("app_bench-2cores", "2 cores")]:
        for key, label in CONFIGURATIONS:
            run = f"app/frame/{key}/manual_time"
            fps = median(r.counter(program, run, "per_second"))
            row(f"whole frame, {label}, {cores}", program, run, f"{num(fps, 1)} frames/s")
    p = "pipeline_bench"
    update = row("one sensor update", p, "BM_Update/real_time")
    total = 0.0
    for program, run, label in STAGES:
        total += row(f"update: {label}", program, run) or 0.0
    t.add("update: the stages above, summed", ms(total), "–", "–",
          f"update minus these: {ms(None if update is None else update - total)}", "(sum of the medians)")
    row("drawPointCloud, defaults (scene view)", "app_bench", "app/draw_point_cloud/defaults/manual_time",
        f"{num(median(r.counter('app_bench', 'app/draw_point_cloud/defaults/manual_time', 'samples')), 0)}x multisampled")
    row("drawPointCloud, Clip off (scene view)", "app_bench", "app/draw_point_cloud/clip_off/manual_time")
    row("top view (320 x 320, orthographic)", "app_bench", "app/top_view/defaults/manual_time")
    row("GPU compressor, depth split", "compressor_bench", "BM_CompressorGPU/0/real_time", "to mapped bytes")
    row("GPU compressor, flow", "compressor_bench", "BM_CompressorGPU/1/real_time", "to mapped bytes")
    row("captureStep (depth + infrared)", "kinect_bench", "BM_CaptureStep/0")
    row("Spout send, 512 x 424 RGBA16F (position, velocity)", "spout_bench", "BM_SendRGBA16F_512x424")
    row("Spout send, 320 x 320 (top view)", "spout_bench", "BM_SendBGRA8_320x320")
    row("Client::send (service reachable)", "transmit_bench", "BM_SendServiceReachable/real_time")
    run = "app/memory/iterations:1/repeats:1/manual_time"
    memory = {k: median(r.counter("app_bench", run, k + "_MiB"))
              for k in ["startup", "after_30_frames", "after_150_frames", "after_300_frames"]}
    for key, value in memory.items():
        t.add(f"resident memory {key.replace('_', ' ').replace('startup', 'after start-up')}",
              "–" if value is None else f"{value:.1f} MiB", "–", len(r.entries("app_bench", run)),
              "defaults, all cores", r.command("app_bench", run))
    # The first half may still settle (allocator pools, the driver's caches); the verdict
    # is the second half's.
    for a, b in [("after_30_frames", "after_150_frames"), ("after_150_frames", "after_300_frames")]:
        g = None if memory[a] is None or memory[b] is None else memory[b] - memory[a]
        verdict = "" if g is None or b != "after_300_frames" else ("steady" if abs(g) < 1.0 else "GROWS")
        t.add(f"resident memory, growth from {a.split('_')[1]} to {b.split('_')[1]} frames",
              "–" if g is None else f"{g:+.1f} MiB", "–", len(r.entries("app_bench", run)), verdict,
              r.command("app_bench", run))
    return t


def peer_row(t, leading, values, errors, command, ours=None):
    """Adds the leading cells, the median and spread of `values`, the errors and, for a
    peer (`ours`: our median time and our error), ours / peer in time and in the last error."""
    m = median(values)
    compared = [num(ratio(ours[0], m)), num(ratio(ours[1], errors[-1]))] if ours else ["", ""]
    t.add(*leading, ms(m), spread(values), *[num(e, 3) for e in errors], *compared, command)


def flow_peers(r):
    t = Table("Optical flow beside its peers (frames 40 and 41 of the simulated scene, 512 x 424)",
              ["Method", "Median", "Spread", "EPE px", "EPE moving px", "ours / peer, time", "ours / peer, EPE moving",
               "Command"])
    p = "opticalflow_bench"
    fast = "calc/fast/real_time"
    ours = (median(r.times(p, fast)), median(r.counter(p, fast, "EPE_moving")))
    for name, label in [("calc/fast", "ours, optimised calc"), ("calc/plain", "ours, plain calc"),
                        ("peer/DIS_ultrafast", "OpenCV DIS ultrafast"), ("peer/DIS_fast", "OpenCV DIS fast"),
                        ("peer/DIS_medium", "OpenCV DIS medium"), ("peer/Farneback", "OpenCV Farneback")]:
        run = name + "/real_time"
        errors = [median(r.counter(p, run, "EPE")), median(r.counter(p, run, "EPE_moving"))]
        peer_row(t, [label], r.times(p, run), errors, r.command(p, run), ours if run.startswith("peer/") else None)
    return t


def bc5_peers(r):
    t = Table("BC5 beside libsquish (512 x 424, two channels)",
              ["Encoder", "Image", "Median", "Spread", "RMS error", "ours / peer, time", "ours / peer, RMS",
               "Command"])
    p = "compressor_bench"
    for image, name in [(0, "depth split"), (1, "flow")]:
        gpu = f"BM_CompressorGPU/{image}/real_time"
        ours = (median(r.times(p, gpu)), median(r.counter(p, gpu, "rms")))
        peer_row(t, ["ours, GPU compressor", name], r.times(p, gpu), [ours[1]], r.command(p, gpu))
        for threads, label in [(1, "one thread"), (0, "all cores")]:
            run = f"BM_SquishBC5/image:{image}/threads:{threads}/real_time"
            peer_row(t, [f"libsquish, {label}", name], r.times(p, run), [median(r.counter(p, run, "rms"))],
                     r.command(p, run), ours)
    return t


def ratios(r):
    t = Table("Ratios, each taken within one program's run", ["Ratio", "Median", "Spread", "Target", "Met", "Command"])

    def row(label, values, target, program, run):
        m = median(values)
        met = "" if m is None else ("yes" if m <= target else "no")
        t.add(label, num(m), spread(values, num), f"≤ {target}", met, r.command(program, run))

    for program, cores in [("app_bench", "all cores"), ("app_bench-2cores", "2 cores")]:
        for key, label, target in [("defaults", "defaults", 2), ("spout_topview_grpc", "Spout + Top View + Grpc", 2.5),
                                   ("velocity_arrow", "Velocity Arrow", 2.5)]:
            run = f"app/frame/{key}/manual_time"
            row(f"whole frame, {label} / the flow's calc ({cores})", r.counter(program, run, "per_calc"), target,
                program, run)
    run = "app/draw_point_cloud/defaults/manual_time"
    row("drawPointCloud, defaults / the flow's calc", r.counter("app_bench", run, "per_calc"), 0.2, "app_bench", run)
    p = "opticalflow_bench"
    for run, label, target in [("calc/side_by_side", "the scene's frames", 0.25),
                               ("calc/side_by_side_all_moving", "a texture moving everywhere", 0.4)]:
        run_name = run + "/min_time:2.000/real_time"
        fast, plain = r.counter(p, run_name, "fast_ms"), r.counter(p, run_name, "plain_ms")
        row(f"flow, optimised / plain calc, {label}", [f / q for f, q in zip(fast, plain) if q], target, p, run_name)
    return t


def cpu_model():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def machine(r):
    app = r.context.get("app_bench", {})
    mesa = re.search(r"Mesa [0-9.]+\S*", app.get("gl_version", ""))
    cores = os.cpu_count()
    threads = app.get("llvmpipe_threads", "default")
    loads = ", ".join(f"{name} {c['load_avg'][0]:.1f}" for name, c in sorted(r.context.items()) if c.get("load_avg"))
    date = app.get("date", next((c.get("date") for c in r.context.values() if c.get("date")), "?"))
    return "\n".join([
        f"- Measured {date[:16].replace('T', ' ')} on {cores} cores ({cpu_model()}), "
        f"{mesa.group(0) if mesa else 'Mesa: unknown'} ({app.get('gl_renderer', 'renderer unknown')}).",
        f"- llvmpipe threads: {threads}{' (one per core)' if threads == 'default' else ''} for every figure but the "
        "2-core ones, which ran under `taskset -c 0,1` with `LP_NUM_THREADS=2`.",
        f"- Load average (1 min) as each program started: {loads or 'unknown'}.", ""])


def settings_files(r):
    t = Table("Settings files (load, and load with S, at four sizes up to the 1 MiB limit)",
              ["Figure", "128 KiB", "1020 KiB", "1020 / 128 (8 when linear)", "Command"])
    p = "settings_bench"
    for run, label in [("load/one_comment_KiB", "load, one comment"),
                       ("load/indented_siblings_KiB", "load, indented siblings"),
                       ("load_write_save/indented_siblings_KiB", "load, write and save, indented siblings")]:
        small, large = median(r.times(p, f"{run}/128")), median(r.times(p, f"{run}/1020"))
        t.add(label, ms(small), ms(large), num(ratio(large, small), 1), r.command(p, f"{run}/1020"))
    for run, label in [("BM_Refused/too_large_8MiB", "a file of 8 MiB, refused unread"),
                       ("BM_Refused/nested_150000_levels", "150,000 levels of nesting, refused")]:
        t.add(label, "", ms(median(r.times(p, run))), "", r.command(p, run))
    return t


# What the page says of itself and of its figures; the rest is the run's.
PREAMBLE = """# Performance

Written by `make bench` (scripts/run-benches, then scripts/bench-summary.py): every benchmark
program in `bench/`, each figure repeated (5 times by default, `BENCH_REPETITIONS`), then the
whole application frame again pinned to two cores (3 times, `BENCH_PINNED_REPETITIONS`). It
takes about 10 minutes on 8 cores. The runs are kept as JSON in `build/bench/results/`. Do not
edit this page: the next `make bench` writes it again. Why the flow and the frame cost what
they do on llvmpipe: [optical-flow.md](optical-flow.md) and [frame-costs.md](frame-costs.md).

What the figures are:

- **Whole frame**: one pass of the program's own main loop (`ofApp` update + draw + swap) on
  the real 1792 x 848 window, one `ofRunMainLoopOnce` per frame (`bench/app/`). Before each
  pass the simulated sensor renders its next frame and the capture thread takes it, untimed
  (a real sensor does that outside the program), so every pass works on a new frame. The
  frame-rate limit is lifted for the measurement. Settings go in through the application's
  parameters, in a temporary data folder; "Grpc" sends to a `Resource` service on loopback in
  the benchmark process. The 2-core rows are the same program under `taskset -c 0,1` with
  `LP_NUM_THREADS=2`.
- **Ratios to the flow's calc**: after each timed frame (or point-cloud draw) the benchmark
  runs, untimed, one `calc` of the application's own optical flow on the pair it holds, so
  each repetition gives frame / calc under the same load; the table shows their median. The
  flow's optimised / plain ratios come from `opticalflow_bench`, which alternates the two.
- **update and its stages**: `bench/pipeline/pipeline_bench` on a simulated sensor, the whole
  update and the flow on successive frames of the scene; the capture object's uploads from
  `kinect_bench`.
- **Views**: the scene view as `drawScene` draws it (clear, axes, box, `drawPointCloud` and the
  resolve of its multisampled frame buffer), the top view as `drawTopView` draws it, its Spout
  send included, both from the point lists the sensor's update made.
- **Peers**: OpenCV's DIS and Farneback flow on the same two infrared frames as ours, with the
  average end-point error against the scene's true motion; libsquish's BC5 encoder on the same
  bytes as the GPU compressor, with one thread and with one per core, and its RMS error. Each
  ratio is ours / peer.
- **Resident memory**: VmRSS of the benchmark process, which is the whole application, after
  start-up and after 30, 150 and 300 frames at the defaults.
- **Settings files**: `settings_bench`, the panels' settings files read and written at four
  sizes, and the refusal of files no settings file resembles.

The frame rate a user sees is measured from outside: `bin/tamblor` in an empty data folder
under Xvfb, its window title read once a second after 12 s, the median of five readings.
Unlike the application benchmark, the simulated sensor then renders at 30 frames/s beside it.
"""


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    r = Results(sys.argv[1])
    if not r.runs:
        print(f"bench-summary: no results in {sys.argv[1]}", file=sys.stderr)
        return 1
    tables = "\n".join([
        "## As measured by the last run", "", machine(r),
        "Median over the repetitions of each run; the spread is the fastest and the slowest repetition. "
        "Commands run from the repository root once `make bench` has built them; without a display, put "
        "`xvfb-run -a -s \"-screen 0 1920x1080x24\"` before them.", "",
        budget(r).markdown(), flow_peers(r).markdown(), bc5_peers(r).markdown(), ratios(r).markdown(),
        settings_files(r).markdown()])
    print("\n" + tables)
    Path(sys.argv[2]).parent.mkdir(parents=True, exist_ok=True)
    Path(sys.argv[2]).write_text(PREAMBLE + "\n" + tables)
    print(f"(written to {sys.argv[2]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
