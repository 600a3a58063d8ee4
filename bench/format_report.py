#!/usr/bin/python3
"""Writes docs/benchmark.md from one run of bench_speed (its JSON output)
and bench_memory (its Markdown section).

Every ratio compares two figures of the same run: the module's speed
relative to X is X's time divided by the module's time, so 1.00 is as
fast as X, above 1 faster, below 1 slower; against the limit it cannot
exceed 1 by much.
"""
import argparse
import json
import os
import platform
import re
import subprocess
import time

READ_SIZES = [4096, 65536, 262144, 1048576]
LOAD_PEERS = ["stb_image", "SDL2", "FreeImage", "gdk-pixbuf"]
SAVE_PEERS = ["FreeImage", "SDL2"]
PLAIN_FILES = ["rgb24", "rgb32", "palette8", "rgb565"]
RLE_FILES = ["graphics-rle8", "natural-rle8", "graphics-rle4", "natural-rle4"]
# 1.5 x each file's ratio to the limit before the RLE decoders were rewritten
RLE_LOAD_GOALS = {"graphics-rle8": 0.40, "natural-rle8": 0.26, "graphics-rle4": 0.29, "natural-rle4": 0.14}
# Pictures stored top row first, each with the file that stores it bottom row first.
TOP_DOWN_FILES = {"rgb24-top-down": "rgb24"}
LOAD_FILES = PLAIN_FILES + list(TOP_DOWN_FILES) + RLE_FILES
PLAIN_SAVES = ["rgb24", "rgb32", "palette8", "rgb555"]
RLE_SAVES = RLE_FILES
SMALL_SETS = [f"{side}x{side}-{kind}" for side in (32, 256) for kind in ("palette8", "rgb24", "graphics-rle8")]
SMALL_PEERS = ["stb_image", "SDL2", "FreeImage"]
PEER_PACKAGES = [
    ("stb_image", "libstb-dev:i386"),
    ("SDL2", "libsdl2-2.0-0:i386"),
    ("FreeImage", "libfreeimage3:i386"),
    ("gdk-pixbuf", "libgdk-pixbuf-2.0-0:i386"),
    ("Google Benchmark", "libbenchmark1debian:i386"),
]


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


def best_read_size(runs, stem):
    """The read size at which the module's load of a file is fastest."""
    timed = [(time_of(runs, f"{stem}/module/{size}"), size) for size in READ_SIZES
             if f"{stem}/module/{size}" in runs]
    return min(timed)[1]


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def load_ratio_rows(runs, files):
    rows = []
    for name in files:
        stem = f"load/{name}"
        size = best_read_size(runs, stem)
        module = time_of(runs, f"{stem}/module/{size}")
        row = [name, grouped(size), ratio(time_of(runs, f"{stem}/limit/{size}"), module)]
        row += [ratio(time_of(runs, f"{stem}/{peer}"), module) for peer in LOAD_PEERS]
        rows.append(row)
    return rows


def load_time_rows(runs, files):
    rows = []
    for name in files:
        stem = f"load/{name}"
        size = best_read_size(runs, stem)
        row = [name, grouped(bytes_of(runs, f"{stem}/module/{size}")), ms(time_of(runs, f"{stem}/module/{size}")),
               ms(time_of(runs, f"{stem}/limit/{size}"))]
        row += [ms(time_of(runs, f"{stem}/{peer}")) for peer in LOAD_PEERS]
        rows.append(row)
    return rows


def read_size_rows(runs, files, cv):
    rows = []
    for name in files:
        stem = f"load/{name}"
        best = best_read_size(runs, stem)
        row = [name]
        for size in READ_SIZES:
            module = time_of(runs, f"{stem}/module/{size}")
            limit = time_of(runs, f"{stem}/limit/{size}")
            mark = " **best**" if size == best else ""
            spread = cv.get(f"{stem}/module/{size}", 0)
            row.append(f"{ms(module)} / {ms(limit)} ({ratio(limit, module)}, ±{spread:.0f}%){mark}")
        rows.append(row)
    return rows


def save_ratio_rows(runs, saves):
    rows = []
    for name in saves:
        stem = f"save/{name}"
        module = time_of(runs, f"{stem}/module")
        row = [name, ratio(time_of(runs, f"{stem}/limit"), module)]
        row += [ratio(time_of(runs, f"{stem}/{peer}"), module) for peer in SAVE_PEERS]
        rows.append(row)
    return rows


def save_time_rows(runs, saves, checks):
    rows = []
    for name in saves:
        stem = f"save/{name}"
        module_bytes = bytes_of(runs, f"{stem}/module")
        row = [name, ms(time_of(runs, f"{stem}/module")), grouped(module_bytes), ms(time_of(runs, f"{stem}/limit"))]
        for peer in SAVE_PEERS:
            bytes_written = bytes_of(runs, f"{stem}/{peer}")
            written = checks.get(f"check save {name} {peer}", "").replace("ok, wrote ", "")
            row.append(ms(time_of(runs, f"{stem}/{peer}")))
            row.append("—" if bytes_written is None else
                       f"{grouped(bytes_written)} ({written}; module / {peer} {module_bytes / bytes_written:.3f})")
        rows.append(row)
    return rows


def rle_size_rows(runs, saves):
    rows = []
    for name in saves:
        module = bytes_of(runs, f"save/{name}/module")
        free_image = bytes_of(runs, f"save/{name}/FreeImage")
        source = bytes_of(runs, f"load/{name}/module/{READ_SIZES[0]}")
        row = [name, grouped(module), "—" if free_image is None else grouped(free_image),
               "—" if free_image is None else f"{module / free_image:.3f}", grouped(source)]
        rows.append(row)
    return rows


def files_per_second(runs, name):
    if name not in runs:
        return "—"
    return grouped(round(runs[name][2] / (runs[name][0] / 1000)))


def small_rows(runs):
    rows = []
    for name in SMALL_SETS:
        stem = f"small/{name}"
        module = time_of(runs, f"{stem}/module")
        if module is None:
            continue
        row = [name, grouped(bytes_of(runs, f"{stem}/module")), ms(module), files_per_second(runs, f"{stem}/module"),
               ms(time_of(runs, f"{stem}/module-load-only"))]
        row += [ms(time_of(runs, f"{stem}/{peer}")) for peer in SMALL_PEERS]
        row += [ratio(time_of(runs, f"{stem}/{peer}"), module) for peer in SMALL_PEERS]
        rows.append(row)
    return rows


def small_target_rows(runs):
    rows = []
    for name in SMALL_SETS:
        module = time_of(runs, f"small/{name}/module")
        for peer in SMALL_PEERS:
            other = time_of(runs, f"small/{name}/{peer}")
            if module is not None and other is not None:
                rows.append([f"small {name}, fltInfo + fltLoad", f"ahead of {peer} (> 1)", f"{other / module:.2f}",
                             verdict(other / module, 1.0 + 1e-9)])
    return rows


def verdict(value, goal):
    return "met" if value >= goal else "**not met**"


def target_rows(runs, memory_ok):
    rows = []
    for name in PLAIN_FILES:
        stem = f"load/{name}"
        size = best_read_size(runs, stem)
        module = time_of(runs, f"{stem}/module/{size}")
        limit = time_of(runs, f"{stem}/limit/{size}") / module
        rows.append([f"load {name} (read size {grouped(size)})", ">= 0.95 x limit", f"{limit:.2f}",
                     verdict(limit, 0.95)])
        free_image = time_of(runs, f"{stem}/FreeImage")
        if free_image is not None:
            rows.append([f"load {name} (read size {grouped(size)})", ">= 1.05 x FreeImage",
                         f"{free_image / module:.2f}", verdict(free_image / module, 1.05)])
    for name, bottom_up in TOP_DOWN_FILES.items():
        size = best_read_size(runs, f"load/{bottom_up}")
        value = time_of(runs, f"load/{bottom_up}/module/{size}") / time_of(runs, f"load/{name}/module/{size}")
        rows.append([f"load {name} (read size {grouped(size)})", f">= 0.9 x {bottom_up} stored bottom up",
                     f"{value:.2f}", verdict(value, 0.9)])
    for name in RLE_FILES:
        stem = f"load/{name}"
        size = best_read_size(runs, stem)
        goal = RLE_LOAD_GOALS[name]
        value = time_of(runs, f"{stem}/limit/{size}") / time_of(runs, f"{stem}/module/{size}")
        rows.append([f"load {name} (read size {grouped(size)})", f">= {goal} x limit", f"{value:.2f}",
                     verdict(value, goal)])
    for name in ["graphics-rle8", "natural-rle8"]:
        free_image = time_of(runs, f"save/{name}/FreeImage")
        if free_image is not None:
            value = free_image / time_of(runs, f"save/{name}/module")
            rows.append([f"save {name}", ">= 3 x FreeImage's RLE save", f"{value:.2f}", verdict(value, 3.0)])
    for name in PLAIN_SAVES:
        value = time_of(runs, f"save/{name}/limit") / time_of(runs, f"save/{name}/module")
        rows.append([f"save {name}", ">= 0.9 x limit", f"{value:.2f}", verdict(value, 0.9)])
        free_image = time_of(runs, f"save/{name}/FreeImage")
        if free_image is not None:
            value = free_image / time_of(runs, f"save/{name}/module")
            rows.append([f"save {name}", ">= FreeImage's speed (>= 1)", f"{value:.2f}", verdict(value, 1.0)])
    for name in ["graphics-rle8", "natural-rle8"]:
        module, free_image = bytes_of(runs, f"save/{name}/module"), bytes_of(runs, f"save/{name}/FreeImage")
        if free_image is not None:
            rows.append([f"save {name}: bytes", "<= FreeImage's", f"{grouped(module)} / {grouped(free_image)}",
                         "met" if module <= free_image else "**not met**"])
    rows += small_target_rows(runs)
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


def machine_lines(speed, files_on, cpus):
    context = speed["context"]
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.processor())
    cores = len(os.sched_getaffinity(0))
    versions = ", ".join(f"{name} {run(['dpkg-query', '-W', '-f=${Version}', package]) or '?'}"
                         for name, package in PEER_PACKAGES)
    load = ", ".join(f"{value:.2f}" for value in context.get("load_avg", []))
    return [
        f"- Date: {time.strftime('%Y-%m-%d %H:%M %Z')}",
        f"- CPU: {model}; {cpu_text(cpus)}; {cores} cores available to the report script ({os.cpu_count()} in the "
        f"machine); load average at the start {load}",
        f"- System: {platform.system()} {platform.release()}; {run(['gcc', '--version']).splitlines()[0]} (-m32, "
        f"RelWithDebInfo)",
        f"- Codecs: {versions}",
        f"- Files: {context.get('image side')} x {context.get('image side')} pixels, and sets of "
        f"{grouped(int(context.get('small files per set', 0)))} small files, on {files_on}",
    ]


def check_lines(checks):
    notable = [f"- {key[len('check '):]}: {value}" for key, value in sorted(checks.items())
               if not value.startswith("ok")]
    passed = sum(1 for value in checks.values() if value.startswith("ok"))
    return [f"{passed} codec/file checks passed outright (every pixel right). The others:", ""] + notable


def repetition_text(speed):
    """How many repetitions the figures are the median of."""
    counts = {}
    for run in speed["benchmarks"]:
        if run.get("aggregate_name") == "median":
            name = figure_name(run)
            slow_peer = name.startswith("load/") and "-rle" in name and "/module/" not in name and "/limit/" not in name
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


def report(speed, memory_text, memory_ok, files_on, cpus):
    runs = medians(speed)
    cv = spreads(speed)
    checks = {key: value for key, value in speed["context"].items() if key.startswith("check ")}
    peers_header = [f"vs {peer}" for peer in LOAD_PEERS]
    out = []
    out.append("# Benchmark\n")
    out.append("Produced by `bash bench/run_benchmark.sh` (it builds the `benchmarks` target in the linux-i386 "
               "preset build, runs `bench_speed` and `bench_memory` and writes this file). Numbers come from one "
               "run on a shared machine: compare the ratios, which are taken within the run; absolute times are "
               "for orientation only.\n")
    out.append("\n".join(machine_lines(speed, files_on, cpus)) + "\n")
    out.append("## How it is measured\n")
    out.append(
        f"- Every figure is the {repetition_text(speed)} of one operation; the repetitions of all "
        "operations are interleaved in random order, so that a disturbance of the machine falls on all of them "
        "alike. ± is the coefficient of variation of the module's repetitions.\n"
        "- Ratios are speeds relative to the module: X's time / the module's time (1.00 as fast as X, above 1 "
        "the module is faster). Against the limit, the ratio is the fraction of the limit's speed reached.\n"
        "- Module: `libbmpfilter.so` with the reference kernel `libimgkernel.so`, through `fltLoad` (the row "
        "callback copies each row into an image the host allocates at the first row) and `fltSave` (the host "
        "copies each asked-for row from the in-memory image into its row buffer). The load's "
        "`readBufferSize` is each of 4 KiB, 64 KiB, 256 KiB and 1 MiB; the tables take the best one per file.\n"
        "- Limit of a load: the same file read with `read()` in the same read size into a buffer, each stored row "
        "copied once into a new image (for an RLE file: the code stream read, and each row of the decoded image "
        "written once into a new image, from a row buffer, as the stream goes by). Limit of a save: the module's "
        "file written with `write()` in blocks of 64 KiB, the reference kernel's write block.\n"
        "- Peers, through their public APIs only: stb_image `stbi_load` (its own components), SDL2 "
        "`SDL_LoadBMP`/`SDL_SaveBMP`, FreeImage `FreeImage_Load`/`FreeImage_Save` (`BMP_SAVE_RLE` for RLE8), "
        "gdk-pixbuf `gdk_pixbuf_new_from_file`. Each returns its own image, allocated per load, as the module's "
        "host does; the image to save is made beforehand in each codec's own form. Before timing, every codec's "
        "result is compared pixel by pixel with the original image (saves: the written file read back by "
        "gdk-pixbuf, or else by the module); a codec that fails a file is not timed on it.\n"
        "- Freed memory stays in the process's heap (`mallopt`: no `mmap` blocks, no trimming), so no timed "
        "operation pays page faults for its image, whichever codec it is.\n"
        "- The files are generated by the benchmark: photographs (gradients under noise) at 24 and 32 bits, the "
        "24-bit one also stored top row first (`rgb24-top-down`, a negative height), an "
        "8-bit paletted photograph, a 16-bit 5-6-5 photograph with bit masks; for RLE8 and RLE4 a *graphics* "
        "picture (flat windows, title bars, lines of text: long runs) and a *natural* one (gradient under noise, "
        "runs of one or two pixels). The RLE files are written by the benchmark's own encoder, each row ended by "
        "an end-of-line code and the file by the end-of-bitmap code.\n")
    out.append("## Targets\n")
    out.append(table(["figure", "target", "measured", "status"], target_rows(runs, memory_ok)))
    out.append("\n## Load\n")
    out.append("Ratios, at the module's best read size (module's speed relative to each):\n")
    out.append(table(["file", "read size", "x limit"] + peers_header, load_ratio_rows(runs, LOAD_FILES)))
    out.append("\nMedian times in ms:\n")
    out.append(table(["file", "file bytes", "module", "limit"] + LOAD_PEERS,
                     load_time_rows(runs, LOAD_FILES)))
    out.append("\nRead sizes: module ms / limit ms (module x limit, ± module spread):\n")
    out.append(table(["file"] + [f"read {grouped(size)}" for size in READ_SIZES],
                     read_size_rows(runs, LOAD_FILES, cv)))
    out.append("\n## Save\n")
    out.append("Ratios (module's speed relative to each):\n")
    out.append(table(["image", "x limit"] + [f"vs {peer}" for peer in SAVE_PEERS],
                     save_ratio_rows(runs, PLAIN_SAVES + RLE_SAVES)))
    out.append("\nMedian times in ms and bytes written (uncompressed saves of the 8-bit and RLE images keep their "
               "depth; `rgb555` is the 16-bit picture as a load hands it over, 5-5-5):\n")
    out.append(table(["image", "module", "module bytes", "limit"] +
                     [column for peer in SAVE_PEERS for column in (peer, f"{peer} bytes")],
                     save_time_rows(runs, PLAIN_SAVES + RLE_SAVES, checks)))
    out.append("\nCompressed sizes in bytes (the benchmark's own encoder wrote the files that the loads read):\n")
    out.append(table(["image", "module RLE", "FreeImage RLE", "module / FreeImage", "benchmark's file"],
                     rle_size_rows(runs, RLE_SAVES)))
    out.append("\n## Small files\n")
    out.append("Each figure is one pass over a set of distinct files of one picture: the module's is `fltInfo` on a "
               "handle the host opened with `KernelOpenFile` (then closed), then `fltLoad` (read buffer 64 KiB), as a "
               "host identifies and loads a file; *fltLoad only* leaves out the identification. The other codecs "
               "load each file with their own call, as in the large-file loads: `stbi_load` finds the format itself, "
               "`SDL_LoadBMP` reads bitmaps only, `FreeImage_Load` is told the format (`FIF_BMP`). The RLE8 files end their last row with the end-of-bitmap code, which all of these "
               "codecs read. Ratios: the codec's time / the module's (fltInfo + fltLoad).\n")
    out.append(table(["set", "file bytes", "module ms", "files/s", "fltLoad only ms"] +
                     [f"{peer} ms" for peer in SMALL_PEERS] + [f"vs {peer}" for peer in SMALL_PEERS],
                     small_rows(runs)))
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
