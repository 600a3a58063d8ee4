"""The conversion benchmark: flthost against Pillow and ImageMagick (one
thread) converting photographs, smooth pictures and screen-like graphics
between BMP and PNG, with time, output size and peak memory, written as a
section of docs/benchmark.md.

    conversion_benchmark.py --bin BUILD/bin --work DIR --report docs/benchmark.md [--quick]

Every run is pinned to the CPUs of BENCH_CPUS (default 8,9) and its peak
resident memory is taken by flthost_peak_memory, which starts it from a
small process of its own. Times are medians of the repetitions, which are
interleaved among the tools after one unmeasured run of each.
"""

import datetime
import os
import platform
import random
import statistics
import subprocess
import sys
import time

from bench_runs import BUDGET, PILLOW, mib, parse_arguments, pinning_text, targets_table, usable_cpus, write_section

MARK = "<!-- conversions: produced by bench/run_conversions.sh; the text above comes from bench/format_report.py -->"
MAGICK = "convert-im6.q16"
PILLOW_CONVERT = ("from PIL import Image; import sys; Image.MAX_IMAGE_PIXELS = None; "
                  "Image.open(sys.argv[1]).save(sys.argv[2])")


def tools(bin_folder):
    flthost = os.path.join(bin_folder, "flthost")
    return {
        "flthost": lambda source, target: [flthost, "convert", source, target],
        "Pillow": lambda source, target: [PILLOW, "-c", PILLOW_CONVERT, source, target],
        "ImageMagick": lambda source, target: [MAGICK, "-limit", "thread", "1", source, target],
    }


class Runner:
    def __init__(self, bin_folder, work, cpus):
        self.launcher = os.path.join(bin_folder, "flthost_peak_memory")
        self.work = work
        self.cpus = cpus

    def run(self, command):
        """Seconds and peak bytes, or None and the tool's complaint when it fails."""
        report = os.path.join(self.work, "peak.txt")
        started = time.perf_counter()
        pinned = ["taskset", "-c", self.cpus] if self.cpus else []
        completed = subprocess.run(pinned + [self.launcher, report] + command,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - started
        if completed.returncode != 0:
            return None, completed.stderr.decode(errors="replace").strip().splitlines()[-1:]
        with open(report) as file:
            peak = int(file.read())
        return seconds, peak


def pixel_data(path, offset):
    with open(path, "rb") as file:
        file.seek(offset)
        return file.read()


def short_reason(complaint):
    """The tool's complaint without the file names and source places it adds."""
    complaint = complaint.split(" `")[0].split(" @ ")[0]
    return complaint.replace("convert-im6.q16: ", "") or "failed"


def measure(runner, commands, pairs, repetitions):
    """pairs: {tool: (source, target)}; gives {tool: (median seconds, peak, size)}, or for a tool that
    failed {tool: (None, its complaint, None)}."""
    times = {tool: [] for tool in pairs}
    peaks = {tool: 0 for tool in pairs}
    failures = {}
    # With several repetitions, each tool first runs once unmeasured, so that none pays alone for the
    # page cache and the first touch of its libraries.
    warm_ups = list(pairs) if repetitions > 1 else []
    order = [tool for _ in range(repetitions) for tool in pairs]
    random.Random(1).shuffle(order)
    for position, tool in enumerate(warm_ups + order):
        if tool in failures:
            continue
        source, target = pairs[tool]
        seconds, peak = runner.run(commands[tool](source, target))
        if seconds is None:
            failures[tool] = short_reason(" ".join(peak))
        elif position >= len(warm_ups):
            times[tool].append(seconds)
            peaks[tool] = max(peaks[tool], peak)
    return {tool: (None, failures[tool], None) if tool in failures else
            (statistics.median(times[tool]), peaks[tool], os.path.getsize(pairs[tool][1])) for tool in pairs}


PNG_COLOUR_TYPES = {0: "grey", 2: "RGB", 3: "palette", 4: "grey and alpha", 6: "RGBA"}


def png_form(path):
    """"palette, 8 bits": the colour type and bit depth of a PNG file's header."""
    with open(path, "rb") as file:
        header = file.read(26)
    return f"{PNG_COLOUR_TYPES.get(header[25], header[25])}, {header[24]} bits"


def remove(*paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def bench_picture(runner, commands, bin_folder, kind, side, repetitions, levels):
    """repetitions: (to PNG, to BMP)."""
    work = runner.work
    source = os.path.join(work, f"{kind}-{side}.bmp")
    subprocess.run([os.path.join(bin_folder, "bench_conversion_picture"), kind, str(side), str(side), source],
                   check=True)
    png = {tool: os.path.join(work, f"{tool}.png") for tool in commands}
    to_png = measure(runner, commands, {tool: (source, png[tool]) for tool in commands}, repetitions[0])
    forms = {tool: png_form(png[tool]) for tool in commands if to_png[tool][0] is not None}
    # flthost's PNG read back by flthost as a 24-bit bitmap: the same pixels as the source.
    check = os.path.join(work, "check.bmp")
    subprocess.run(commands["flthost"](png["flthost"], check) + ["--depth", "24"], check=True,
                   stdout=subprocess.DEVNULL)
    if pixel_data(check, 54) != pixel_data(source, 54):
        raise SystemExit(f"flthost's PNG of {source} does not hold the bitmap's pixels")
    level_rows = []
    for level in levels:
        target = os.path.join(work, f"level-{level}.png")
        seconds, peak = runner.run(commands["flthost"](source, target) + ["--png-level", str(level)])
        level_rows.append((level, seconds, peak, os.path.getsize(target)))
        remove(target)
    # Every tool reads the same PNG, Pillow's, back to a bitmap.
    bmp = {tool: os.path.join(work, f"{tool}.bmp") for tool in commands}
    to_bmp = measure(runner, commands, {tool: (png["Pillow"], bmp[tool]) for tool in commands}, repetitions[1])
    remove(source, check, *png.values(), *bmp.values())
    return {"kind": kind, "side": side, "to_png": to_png, "to_bmp": to_bmp, "levels": level_rows,
            "repetitions": repetitions, "forms": forms}


def smaller_peer_size(result):
    """The smaller of Pillow's and ImageMagick's PNG (Pillow's where ImageMagick failed)."""
    return min(size for tool, (seconds, _, size) in result["to_png"].items()
               if tool != "flthost" and seconds is not None)


# PNG size targets: a screen's few colours make a palette PNG, which must be as small as the smaller of the
# others'; a photograph's or a smooth picture's many colours leave RGB, against Pillow's.
SCREEN_SIZE_TARGET = 1.02
PICTURE_SIZE_TARGET = 1.1


def size_target(result, name, size):
    if result["kind"] == "screen":
        smaller = smaller_peer_size(result)
        return (name, f"PNG size <= {SCREEN_SIZE_TARGET} x the smaller of Pillow's and ImageMagick's",
                f"{size / smaller:.3f}", size <= SCREEN_SIZE_TARGET * smaller)
    pillow = result["to_png"]["Pillow"][2]
    return (name, f"PNG size <= {PICTURE_SIZE_TARGET} x Pillow's", f"{size / pillow:.3f}",
            size <= PICTURE_SIZE_TARGET * pillow)


def section(results, cpus, files_on):
    lines = [MARK, "", "## Conversions: flthost, Pillow and ImageMagick", "",
             "Produced by `bash bench/run_conversions.sh` (also the last step of `bench/run_benchmark.sh`).", "",
             f"- Date: {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC; {pinning_text(cpus)}; files on {files_on}",
             f"- System: {platform.platform()}; flthost with its defaults: memory budget {mib(BUDGET)}, PNG settings "
             "chosen by the picture's first rows; TMPDIR as the system has it",
             "- Commands: `flthost convert IN OUT`; Pillow (Debian's python3-pil): `Image.open(IN).save(OUT)` "
             "with its defaults; ImageMagick 6: `convert-im6.q16 -limit thread 1 IN OUT`. Time is the whole "
             "command's wall time (the median of the repetitions, interleaved among the tools after one unmeasured "
             "run of each where there are several), peak memory its "
             "largest resident size; PNG to BMP reads Pillow's PNG in every tool.",
             "- Pictures: made by `bench_conversion_picture`: *photograph*, smooth colour fields under a grain "
             "of +-1 (a camera's noise); *smooth*, the same without grain; *screen*, a desktop of windows as a "
             "screenshot shows it (flat fields, title bars shaded in 32 steps, menus, scroll bars, lines of text "
             "with edges in four shades: under a hundred colours). The PNG column gives the form each tool "
             "wrote, as its header states it.",
             "- ImageMagick runs under Debian's resource policy (`/etc/ImageMagick-6/policy.xml`: 128 "
             "megapixels, 256 MiB of memory, 512 MiB of map, 1 GiB of disk cache), which it cannot exceed from "
             "the command line: it reads no 16000 x 16000 picture (\"no images defined\").",
             ""]
    targets = []
    for result in results:
        name = f"{result['kind']} {result['side']} x {result['side']}"
        to_png_runs, to_bmp_runs = result["repetitions"]
        lines += [f"### {name} (medians of {to_png_runs} runs to PNG, {to_bmp_runs} to BMP)", "",
                  "| tool | BMP -> PNG s | PNG | PNG bytes | x Pillow's size | x the smaller's | peak | PNG -> BMP s "
                  "| peak |", "|---|---:|---|---:|---:|---:|---:|---:|---:|"]
        pillow_size = result["to_png"]["Pillow"][2]
        smaller = smaller_peer_size(result)
        for tool in result["to_png"]:
            seconds, peak, size = result["to_png"][tool]
            back_seconds, back_peak, _ = result["to_bmp"][tool]
            forth = (f"{seconds:.2f} | {result['forms'][tool]} | {size:,} | {size / pillow_size:.3f} | "
                     f"{size / smaller:.3f} | {mib(peak)}" if seconds is not None else f"failed: {peak} | | | | |")
            back = f"{back_seconds:.2f} | {mib(back_peak)}" if back_seconds is not None else f"failed: {back_peak} |"
            lines.append(f"| {tool} | {forth} | {back} |")
        if result["levels"]:
            lines += ["", "flthost's `--png-level`:", "", "| level | BMP -> PNG s | PNG bytes | x Pillow's size |",
                      "|---:|---:|---:|---:|"]
            for level, seconds, _, size in result["levels"]:
                lines.append(f"| {level} | {seconds:.2f} | {size:,} | {size / pillow_size:.3f} |")
        lines.append("")
        ours, pillow = result["to_png"]["flthost"], result["to_png"]["Pillow"]
        back_ours, back_pillow = result["to_bmp"]["flthost"], result["to_bmp"]["Pillow"]
        targets += [
            (name, "BMP -> PNG time <= Pillow's", f"{ours[0]:.2f} s / {pillow[0]:.2f} s", ours[0] <= pillow[0]),
            size_target(result, name, ours[2]),
            (name, "PNG -> BMP time < Pillow's", f"{back_ours[0]:.2f} s / {back_pillow[0]:.2f} s",
             back_ours[0] < back_pillow[0]),
            (name, f"flthost's peak memory <= {mib(BUDGET)}", f"{mib(max(ours[1], back_ours[1]))}",
             max(ours[1], back_ours[1]) <= BUDGET),
        ]
    lines += targets_table("picture", targets)
    return "\n".join(lines) + "\n", all(met for *_, met in targets)


def main():
    options = parse_arguments("the 5792 x 5792 photograph and screen only, once")
    cpus = usable_cpus(os.environ.get("BENCH_CPUS", "8,9"), "conversion_benchmark")
    runner = Runner(options.bin, options.work, cpus)
    commands = tools(options.bin)
    # Repetitions (to PNG, to BMP), whose median is the figure: the machine is shared and one command's
    # time varies from run to run; the short PNG-to-BMP runs get more, as one disturbance weighs more on them.
    if options.quick:
        plan = [("photograph", 5792, (1, 1), (1, 7)), ("screen", 5792, (1, 1), ())]
    else:
        plan = [("photograph", 5792, (3, 7), (1, 7)), ("photograph", 16000, (3, 3), ()),
                ("smooth", 16000, (3, 3), ()), ("screen", 5792, (5, 7), (1, 9)), ("screen", 16000, (3, 3), ())]
    results = []
    for kind, side, repetitions, levels in plan:
        print(f"{kind} {side} x {side}...", flush=True)
        results.append(bench_picture(runner, commands, options.bin, kind, side, repetitions, levels))
    text, all_met = section(results, cpus, options.files_on)
    write_section(options.report, MARK, text)
    print(text)
    return 0 if all_met else 1


if __name__ == "__main__":
    raise SystemExit(main())
