#!/usr/bin/python3
"""Writes docs/benchmark.md from one run of bench_speed (its JSON output)
and bench_memory (its Markdown section).

Every ratio compares two figures of the same run: the module's speed
relative to X is X's time divided by the module's time, so 1.00 is as
fast as X, above 1 faster, below 1 slower; against the limit it cannot
exceed 1 by much.

The names of the files, saves, small-file sets and codecs, the goal of
each file's load and the codecs skipped come from bench_speed's context
(bench/report_context.h), which writes lists as "a, b, c".
"""
import argparse
import json
import os
import platform
import re
import subprocess
import time
from dataclasses import dataclass


def listed(context, key):
    value = context.get(key, "")
    return value.split(", ") if value else []


@dataclass
class Tables:
    """The run's names, in the order of the report's tables."""
    read_sizes: list
    plain_files: list
    top_down_files: dict  # each with the file that stores its picture bottom row first
    rle_files: list
    load_goals: dict  # a share of the limit's speed; for a top-down file, of its bottom-up file's load
    plain_saves: list
    rle_saves: list
    small_sets: list
    load_peers: list
    save_peers: list
    small_peers: list
    target: str  # the codec the targets hold the module against; empty when it was not built in
    saves_read_back_by: str
    not_measured: str

    @property
    def load_files(self):
        return self.plain_files + list(self.top_down_files) + self.rle_files


def tables_of(context):
    return Tables(
        read_sizes=[int(size) for size in listed(context, "read sizes")],
        plain_files=listed(context, "bottom-up files"),
        top_down_files={name: context[f"bottom-up file of {name}"] for name in listed(context, "top-down files")},
        rle_files=listed(context, "RLE files"),
        load_goals={key[len("load goal "):]: float(value) for key, value in context.items()
                    if key.startswith("load goal ")},
        plain_saves=listed(context, "uncompressed saves"),
        rle_saves=listed(context, "RLE saves"),
        small_sets=listed(context, "small sets"),
        load_peers=listed(context, "load codecs"),
        save_peers=listed(context, "save codecs"),
        small_peers=listed(context, "small-file codecs"),
        target=context.get("target codec", ""),
        saves_read_back_by=context.get("saved files read back by", ""),
        not_measured=context.get("not measured", ""),
    )


def figure_name(run):
    """A run's name without Google Benchmark's suffixes."""
    return re.sub(r"/(iterations|repeats):\d+|/real_time", "", run["run_name"])


def medians(speed):
    """Median real time (ms) and byte counter of each run, by name without
    Google Benchmark's suffixes."""
    result = {}
    for run in speed["benchmarks"]:
        if run.get("aggregate_name") != "median":
            continue
        result[figure_name(run)] = (run["real_time"], int(run.get("bytes", 0)), int(run.get("files", 0)))
    return result


def spreads(speed):
    """Coefficient of variation (%) of each run's repetitions."""
    result = {}
    for run in speed["benchmarks"]:
        if run.get("aggregate_name") == "cv":
            result[figure_name(run)] = 100 * run["real_time"]
    return result


def ms(value):
    return "—" if value is None else f"{value:.2f}"


def ratio(other, module):
    return "—" if other is None or module is None else f"{other / module:.2f}"


def grouped(number):
    return f"{number:,}".replace(",", " ")


def time_of(runs, name):
    return runs[name][0] if name in runs else None


def bytes_of(runs, name):
    return runs[name][1] if name in runs else None


def best_read_size(runs, tables, stem):
    """The read size at which the module's load of a file is fastest."""
    timed = [(time_of(runs, f"{stem}/module/{size}"), size) for size in tables.read_sizes
             if f"{stem}/module/{size}" in runs]
    return min(timed)[1]


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def load_ratio_rows(runs, tables):
    rows = []
    for name in tables.load_files:
        stem = f"load/{name}"
        size = best_read_size(runs, tables, stem)
        module = time_of(runs, f"{stem}/module/{size}")
        row = [name, grouped(size), ratio(time_of(runs, f"{stem}/limit/{size}"), module)]
        row += [ratio(time_of(runs, f"{stem}/{peer}"), module) for peer in tables.load_peers]
        rows.append(row)
    return rows


def load_time_rows(runs, tables):
    rows = []
    for name in tables.load_files:
        stem = f"load/{name}"
        size = best_read_size(runs, tables, stem)
        row = [name, grouped(bytes_of(runs, f"{stem}/module/{size}")), ms(time_of(runs, f"{stem}/module/{size}")),
               ms(time_of(runs, f"{stem}/limit/{size}"))]
        row += [ms(time_of(runs, f"{stem}/{peer}")) for peer in tables.load_peers]
        rows.append(row)
    return rows


def read_size_rows(runs, tables, cv):
    rows = []
    for name in tables.load_files:
        stem = f"load/{name}"
        best = best_read_size(runs, tables, stem)
        row = [name]
        for size in tables.read_sizes:
            module = time_of(runs, f"{stem}/module/{size}")
            limit = time_of(runs, f"{stem}/limit/{size}")
            mark = " **best**" if size == best else ""
            spread = cv.get(f"{stem}/module/{size}", 0)
            row.append(f"{ms(module)} / {ms(limit)} ({ratio(limit, module)}, ±{spread:.0f}%){mark}")
        rows.append(row)
    return rows


def save_ratio_rows(runs, tables):
    rows = []
    for name in tables.plain_saves + tables.rle_saves:
        stem = f"save/{name}"
        module = time_of(runs, f"{stem}/module")
        row = [name, ratio(time_of(runs, f"{stem}/limit"), module)]
        row += [ratio(time_of(runs, f"{stem}/{peer}"), module) for peer in tables.save_peers]
        rows.append(row)
    return rows


def save_time_rows(runs, tables, checks):
    rows = []
    for name in tables.plain_saves + tables.rle_saves:
        stem = f"save/{name}"
        module_bytes = bytes_of(runs, f"{stem}/module")
        row = [name, ms(time_of(runs, f"{stem}/module")), grouped(module_bytes), ms(time_of(runs, f"{stem}/limit"))]
        for peer in tables.save_peers:
            bytes_written = bytes_of(runs, f"{stem}/{peer}")
            written = checks.get(f"check save {name} {peer}", "").replace("ok, wrote ", "")
            row.append(ms(time_of(runs, f"{stem}/{peer}")))
            row.append("—" if bytes_written is None else
                       f"{grouped(bytes_written)} ({written}; module / {peer} {module_bytes / bytes_written:.3f})")
        rows.append(row)
    return rows


def rle_size_rows(runs, tables):
    """With the target codec's sizes where it was built in."""
    rows = []
    for name in tables.rle_saves:
        module = bytes_of(runs, f"save/{name}/module")
        source = bytes_of(runs, f"load/{name}/module/{tables.read_sizes[0]}")
        row = [name, grouped(module)]
        if tables.target:
            other = bytes_of(runs, f"save/{name}/{tables.target}")
            row += ["—" if other is None else grouped(other), "—" if other is None else f"{module / other:.3f}"]
        rows.append(row + [grouped(source)])
    return rows


def rle_size_header(tables):
    other = [f"{tables.target} RLE", f"module / {tables.target}"] if tables.target else []
    return ["image", "module RLE"] + other + ["benchmark's file"]


def files_per_second(runs, name):
    if name not in runs:
        return "—"
    return grouped(round(runs[name][2] / (runs[name][0] / 1000)))


def small_rows(runs, tables):
    rows = []
    for name in tables.small_sets:
        stem = f"small/{name}"
        module = time_of(runs, f"{stem}/module")
        if module is None:
            continue
        row = [name, grouped(bytes_of(runs, f"{stem}/module")), ms(module), files_per_second(runs, f"{stem}/module"),
               ms(time_of(runs, f"{stem}/module-load-only"))]
        row += [ms(time_of(runs, f"{stem}/{peer}")) for peer in tables.small_peers]
        row += [ratio(time_of(runs, f"{stem}/{peer}"), module) for peer in tables.small_peers]
        rows.append(row)
    return rows


def small_target_rows(runs, tables):
    rows = []
    for name in tables.small_sets:
        module = time_of(runs, f"small/{name}/module")
        for peer in tables.small_peers:
            other = time_of(runs, f"small/{name}/{peer}")
            if module is not None and other is not None:
                rows.append([f"small {name}, fltInfo + fltLoad", f"ahead of {peer} (> 1)", f"{other / module:.2f}",
                             verdict(other / module, 1.0 + 1e-9)])
    return rows


def verdict(value, goal):
    return "met" if value >= goal else "**not met**"


def load_target_rows(runs, tables):
    rows = []
    target = tables.target
    for name in tables.plain_files:
        stem = f"load/{name}"
        size = best_read_size(runs, tables, stem)
        module = time_of(runs, f"{stem}/module/{size}")
        goal = tables.load_goals[name]
        limit = time_of(runs, f"{stem}/limit/{size}") / module
        rows.append([f"load {name} (read size {grouped(size)})", f">= {goal} x limit", f"{limit:.2f}",
                     verdict(limit, goal)])
        other = time_of(runs, f"{stem}/{target}")
        if other is not None:
            rows.append([f"load {name} (read size {grouped(size)})", f">= 1.05 x {target}",
                         f"{other / module:.2f}", verdict(other / module, 1.05)])
    for name, bottom_up in tables.top_down_files.items():
        size = best_read_size(runs, tables, f"load/{bottom_up}")
        value = time_of(runs, f"load/{bottom_up}/module/{size}") / time_of(runs, f"load/{name}/module/{size}")
        goal = tables.load_goals[name]
        rows.append([f"load {name} (read size {grouped(size)})", f">= {goal} x {bottom_up} stored bottom up",
                     f"{value:.2f}", verdict(value, goal)])
    for name in tables.rle_files:
        stem = f"load/{name}"
        size = best_read_size(runs, tables, stem)
        goal = tables.load_goals[name]
        value = time_of(runs, f"{stem}/limit/{size}") / time_of(runs, f"{stem}/module/{size}")
        rows.append([f"load {name} (read size {grouped(size)})", f">= {goal} x limit", f"{value:.2f}",
                     verdict(value, goal)])
    return rows


def save_target_rows(runs, tables):
    """The RLE saves compared are those the target codec wrote too."""
    rows = []
    target = tables.target
    rle_compared = [name for name in tables.rle_saves if time_of(runs, f"save/{name}/{target}") is not None]
    for name in rle_compared:
        value = time_of(runs, f"save/{name}/{target}") / time_of(runs, f"save/{name}/module")
        rows.append([f"save {name}", f">= 3 x {target}'s RLE save", f"{value:.2f}", verdict(value, 3.0)])
    for name in tables.plain_saves:
        value = time_of(runs, f"save/{name}/limit") / time_of(runs, f"save/{name}/module")
        rows.append([f"save {name}", ">= 0.9 x limit", f"{value:.2f}", verdict(value, 0.9)])
        other = time_of(runs, f"save/{name}/{target}")
        if other is not None:
            value = other / time_of(runs, f"save/{name}/module")
            rows.append([f"save {name}", f">= {target}'s speed (>= 1)", f"{value:.2f}", verdict(value, 1.0)])
    for name in rle_compared:
        module, other = bytes_of(runs, f"save/{name}/module"), bytes_of(runs, f"save/{name}/{target}")
        rows.append([f"save {name}: bytes", f"<= {target}'s", f"{grouped(module)} / {grouped(other)}",
                     "met" if module <= other else "**not met**"])
    return rows


def target_rows(runs, tables, memory_ok):
    rows = load_target_rows(runs, tables) + save_target_rows(runs, tables)
    rows += small_target_rows(runs, tables)
    rows.append(["load peak memory", "= row buffer + read buffer, every height", "see Memory",
                 "met" if memory_ok else "**not met**"])
    return rows


def run(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return ""


def cpu_text(cpus):
    if not cpus:
        return "not pinned to CPUs (taskset could not pin the run)"
    return f"timed on CPUs {cpus} only (`taskset -c {cpus}`: the machine is shared)"


def machine_lines(speed, tables, files_on, cpus):
    context = speed["context"]
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.processor())
    cores = len(os.sched_getaffinity(0))
    codecs = tables.load_peers + [peer for peer in tables.save_peers if peer not in tables.load_peers]
    versions = ", ".join(f"{name} {run(['dpkg-query', '-W', '-f=${Version}', context[f'package {name}']]) or '?'}"
                         for name in codecs + ["Google Benchmark"])
    load = ", ".join(f"{value:.2f}" for value in context.get("load_avg", []))
    not_measured = [f"- Not measured (skipped when the benchmark was configured): {tables.not_measured}"]
    return [
        f"- Date: {time.strftime('%Y-%m-%d %H:%M %Z')}",
        f"- CPU: {model}; {cpu_text(cpus)}; {cores} cores available to the report script ({os.cpu_count()} in the "
        f"machine); load average at the start {load}",
        f"- System: {platform.system()} {platform.release()}; {run(['gcc', '--version']).splitlines()[0]} (-m32, "
        f"RelWithDebInfo)",
        f"- Codecs: {versions}",
        f"- Files: {context.get('image side')} x {context.get('image side')} pixels, and sets of "
        f"{grouped(int(context.get('small files per set', 0)))} small files, on {files_on}",
    ] + (not_measured if tables.not_measured else [])


def check_lines(checks):
    notable = [f"- {key[len('check '):]}: {value}" for key, value in sorted(checks.items())
               if not value.startswith("ok")]
    passed = sum(1 for value in checks.values() if value.startswith("ok"))
    return [f"{passed} codec/file checks passed outright (every pixel right). The others:", ""] + notable


def repetition_text(speed, tables):
    """How many repetitions the figures are the median of."""
    counts = {}
    for run in speed["benchmarks"]:
        if run.get("aggregate_name") == "median":
            name = figure_name(run)
            parts = name.split("/")
            slow_peer = parts[0] == "load" and parts[1] in tables.rle_files and parts[2] not in ("module", "limit")
            kind = "small" if name.startswith("small/") else slow_peer
            counts.setdefault(kind, set()).add(run["repetitions"])
    text = "median of " + "/".join(str(n) for n in sorted(counts.get(False, []))) + " repetitions"
    exceptions = []
    if True in counts:
        exceptions.append("/".join(str(n) for n in sorted(counts[True])) + " for the other codecs' RLE loads, "
                          "which take up to a second each")
    if "small" in counts:
        exceptions.append("/".join(str(n) for n in sorted(counts["small"])) + " for the passes over the small files")
    if exceptions:
        text += " (" + "; ".join(exceptions) + ")"
    return text


def size_text(size):
    if size % 2 ** 20 == 0:
        return f"{size // 2 ** 20} MiB"
    return f"{size // 2 ** 10} KiB" if size % 2 ** 10 == 0 else f"{size} bytes"


def spoken_list(items):
    return " and ".join([", ".join(items[:-1]), items[-1]] if len(items) > 1 else items)


def measuring_lines(speed, tables):
    """The "How it is measured" section's points."""
    context = speed["context"]
    calls = ", ".join(f"{peer} {context[f'calls {peer}']}" for peer in tables.load_peers)
    read_back = f"{tables.saves_read_back_by}, or else by the module" if tables.saves_read_back_by else "the module"
    return (
        f"- Every figure is the {repetition_text(speed, tables)} of one operation; the repetitions of all "
        "operations are interleaved in random order, so that a disturbance of the machine falls on all of them "
        "alike. ± is the coefficient of variation of the module's repetitions.\n"
        "- Ratios are speeds relative to the module: X's time / the module's time (1.00 as fast as X, above 1 "
        "the module is faster). Against the limit, the ratio is the fraction of the limit's speed reached.\n"
        "- Module: `libbmpfilter.so` with the reference kernel `libimgkernel.so`, through `fltLoad` (the row "
        "callback copies each row into an image the host allocates at the first row) and `fltSave` (the host "
        "copies each asked-for row from the in-memory image into its row buffer). The load's "
        f"`readBufferSize` is each of {spoken_list([size_text(size) for size in tables.read_sizes])}; the tables "
        "take the best one per file.\n"
        "- Limit of a load: the same file read with `read()` in the same read size into a buffer, each stored row "
        "copied once into a new image (for an RLE file: the code stream read, and each row of the decoded image "
        "written once into a new image, from a row buffer, as the stream goes by). Limit of a save: the module's "
        "file written with `write()` in blocks of 64 KiB, the reference kernel's write block.\n"
        f"- Peers, through their public APIs only: {calls}. Each returns its own image, allocated per load, as the "
        "module's host does; the image to save is made beforehand in each codec's own form. Before timing, every "
        "codec's result is compared pixel by pixel with the original image (saves: the written file read back by "
        f"{read_back}); a codec that fails a file is not timed on it.\n"
        "- Freed memory stays in the process's heap (`mallopt`: no `mmap` blocks, no trimming), so no timed "
        "operation pays page faults for its image, whichever codec it is.\n"
        "- The files are generated by the benchmark: photographs (gradients under noise) at 24 and 32 bits, the "
        "24-bit one also stored top row first (`rgb24-top-down`, a negative height), an "
        "8-bit paletted photograph, a 16-bit 5-6-5 photograph with bit masks; for RLE8 and RLE4 a *graphics* "
        "picture (flat windows, title bars, lines of text: long runs) and a *natural* one (gradient under noise, "
        "runs of one or two pixels). The RLE files are written by the benchmark's own encoder, each row ended by "
        "an end-of-line code and the file by the end-of-bitmap code.\n")


def small_files_text(speed, tables):
    small_calls = ", ".join(speed["context"][f"small-file call {peer}"] for peer in tables.small_peers)
    return ("Each figure is one pass over a set of distinct files of one picture: the module's is `fltInfo` on a "
            "handle the host opened with `KernelOpenFile` (then closed), then `fltLoad` (read buffer 64 KiB), as a "
            "host identifies and loads a file; *fltLoad only* leaves out the identification. The other codecs "
            f"load each file with their own call, as in the large-file loads: {small_calls}. The RLE8 files end "
            "their last row with the end-of-bitmap code, which all of these codecs read. Ratios: the codec's time / "
            "the module's (fltInfo + fltLoad).\n")


def report(speed, memory_text, memory_ok, files_on, cpus):
    runs = medians(speed)
    cv = spreads(speed)
    tables = tables_of(speed["context"])
    checks = {key: value for key, value in speed["context"].items() if key.startswith("check ")}
    out = []
    out.append("# Benchmark\n")
    out.append("Produced by `bash bench/run_benchmark.sh` (it builds the `benchmarks` target in the linux-i386 "
               "preset build, runs `bench_speed` and `bench_memory` and writes this file). Numbers come from one "
               "run on a shared machine: compare the ratios, which are taken within the run; absolute times are "
               "for orientation only.\n")
    out.append("\n".join(machine_lines(speed, tables, files_on, cpus)) + "\n")
    out.append("## How it is measured\n")
    out.append(measuring_lines(speed, tables))
    out.append("## Targets\n")
    out.append(table(["figure", "target", "measured", "status"], target_rows(runs, tables, memory_ok)))
    out.append("\n## Load\n")
    out.append("Ratios, at the module's best read size (module's speed relative to each):\n")
    out.append(table(["file", "read size", "x limit"] + [f"vs {peer}" for peer in tables.load_peers],
                     load_ratio_rows(runs, tables)))
    out.append("\nMedian times in ms:\n")
    out.append(table(["file", "file bytes", "module", "limit"] + tables.load_peers, load_time_rows(runs, tables)))
    out.append("\nRead sizes: module ms / limit ms (module x limit, ± module spread):\n")
    out.append(table(["file"] + [f"read {grouped(size)}" for size in tables.read_sizes],
                     read_size_rows(runs, tables, cv)))
    out.append("\n## Save\n")
    out.append("Ratios (module's speed relative to each):\n")
    out.append(table(["image", "x limit"] + [f"vs {peer}" for peer in tables.save_peers],
                     save_ratio_rows(runs, tables)))
    out.append("\nMedian times in ms and bytes written (uncompressed saves of the 8-bit and RLE images keep their "
               "depth; `rgb555` is the 16-bit picture as a load hands it over, 5-5-5):\n")
    out.append(table(["image", "module", "module bytes", "limit"] +
                     [column for peer in tables.save_peers for column in (peer, f"{peer} bytes")],
                     save_time_rows(runs, tables, checks)))
    out.append("\nCompressed sizes in bytes (the benchmark's own encoder wrote the files that the loads read):\n")
    out.append(table(rle_size_header(tables), rle_size_rows(runs, tables)))
    out.append("\n## Small files\n")
    out.append(small_files_text(speed, tables))
    out.append(table(["set", "file bytes", "module ms", "files/s", "fltLoad only ms"] +
                     [f"{peer} ms" for peer in tables.small_peers] + [f"vs {peer}" for peer in tables.small_peers],
                     small_rows(runs, tables)))
    out.append("\n## Memory\n")
    out.append(memory_text.strip() + "\n")
    out.append("\n## Checks and quirks\n")
    out.append("\n".join(check_lines(checks)) + "\n")
    if speed["context"].get("library_build_type") == "debug":
        out.append("\nDebian's Google Benchmark library reports itself as a debug build; it only drives the loop "
                   "(one operation per timing), which does not change the figures.\n")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--speed", required=True)
    parser.add_argument("--memory", required=True)
    parser.add_argument("--memory-ok", choices=["yes", "no"], required=True)
    parser.add_argument("--files-on", required=True)
    parser.add_argument("--cpus", default="", help="the CPUs the run was pinned to (taskset -c), or empty")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(args.speed) as speed_file:
        speed = json.load(speed_file)
    with open(args.memory) as memory_file:
        memory_text = memory_file.read()
    text = report(speed, memory_text, args.memory_ok == "yes", args.files_on, args.cpus)
    with open(args.out, "w") as out:
        out.write(text)


if __name__ == "__main__":
    main()
