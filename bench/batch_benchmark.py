"""The batch benchmark: flthost converting many files at once (`convert -j N
IN... DIR`) against ImageMagick's mogrify and a Pillow loop, in files per
second, BMP to PNG and PNG to BMP, with flthost's scaling from 1 to N
conversions at a time, written as the section "Batch conversion" at the
end of docs/benchmark.md.

    batch_benchmark.py --bin BUILD/bin --work DIR --report docs/benchmark.md [--quick]

Every run is pinned to the CPUs of BENCH_CPUS (default 8,9); N goes from 1
to their number. The peers run under `xargs -P N`, N processes of one
thread each (one process at N = 1), and mogrify once more on one process
with its own threads. Each figure is the median of its set's runs,
interleaved among the tools.
"""

import datetime
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import time

from bench_runs import BUDGET, PILLOW, mib, parse_arguments, pinning_text, targets_table, usable_cpus, write_section

MARK = "<!-- batch: produced by bench/batch_benchmark.py, which bench/run_conversions.sh runs last -->"
MOGRIFY = "mogrify-im6.q16"
PILLOW_LOOP = ("import os, sys\nfrom PIL import Image\nfolder, extension = sys.argv[1], sys.argv[2]\n"
               "for name in sys.argv[3:]:\n"
               "    Image.open(name).save(os.path.join(folder, os.path.splitext(os.path.basename(name))[0] + extension))")
# (name, side, files, repetitions; files with --quick, which runs each once). The 256 x 256 set
# takes minutes a run at N = 1.
SETS = [("32 x 32", 32, 10000, 3, 1000), ("256 x 256", 256, 10000, 1, 500),
        ("photographs 1024 x 1024", 1024, 100, 3, 20)]
# The share of N x its one-job rate flthost is to reach up to the physical cores.
SCALING_TARGET = 0.8


def cpu_list(text):
    """ "8,9" or "0-3,8" as a list of CPU numbers."""
    cpus = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus += list(range(int(first), int(last or first) + 1))
    return cpus


def physical_cores(cpus):
    """The cores the CPUs belong to, as the system's topology counts them."""
    cores = set()
    for cpu in cpus:
        topology = f"/sys/devices/system/cpu/cpu{cpu}/topology"
        try:
            with open(f"{topology}/physical_package_id") as package, open(f"{topology}/core_id") as core:
                cores.add((package.read().strip(), core.read().strip()))
        except OSError:
            cores.add(("cpu", str(cpu)))
    return len(cores)


def job_counts(most):
    counts = [1]
    while counts[-1] * 2 < most:
        counts.append(counts[-1] * 2)
    return counts + ([most] if most > 1 else [])


class Runner:
    def __init__(self, bin_folder, cpus):
        self.flthost = os.path.abspath(os.path.join(bin_folder, "flthost"))
        self.launcher = os.path.abspath(os.path.join(bin_folder, "flthost_peak_memory"))
        self.pinned = ["taskset", "-c", cpus] if cpus else []

    def run(self, command, cwd, names=None, peak_report=None):
        """Seconds; `names` go to the command's standard input, one a line."""
        measured = [self.launcher, peak_report] if peak_report else []
        started = time.perf_counter()
        completed = subprocess.run(self.pinned + measured + command, cwd=cwd, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, input="\n".join(names or []).encode())
        seconds = time.perf_counter() - started
        if completed.returncode != 0:
            raise SystemExit(f"batch_benchmark: {' '.join(command[:6])}... failed: "
                             f"{completed.stderr.decode(errors='replace').strip()[-300:]}")
        return seconds


def tools(runner, names, extension, jobs, most_jobs, out):
    """{tool: (command, names for standard input)} for N = jobs. Under xargs -P 1 a peer runs on one
    process; mogrify with its own threads runs at the most jobs, every CPU its to use."""
    chunk = str(-(-len(names) // jobs))
    flthost = [runner.flthost, "convert", "--quiet", "-j", str(jobs)] + (["--format", "png"] if extension == ".png"
                                                                          else [])
    mogrify = [MOGRIFY, "-format", extension[1:], "-path", out]
    xargs = ["xargs", "-P", str(jobs), "-n", chunk]
    listed = {
        "flthost": (flthost + names + [out], None),
        "mogrify": (xargs + mogrify[:1] + ["-limit", "thread", "1"] + mogrify[1:], names),
        "Pillow": (xargs + [PILLOW, "-c", PILLOW_LOOP, out, extension], names),
    }
    if jobs == most_jobs:
        listed["mogrify threads"] = (mogrify + names, None)
    return listed


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)


def same_pixels(first, second):
    from PIL import Image
    with Image.open(first) as a, Image.open(second) as b:
        return a.size == b.size and a.convert("RGB").tobytes() == b.convert("RGB").tobytes()


def measure_direction(runner, inputs, names, extension, most_jobs, repetitions, work, keep):
    """{jobs: {tool: files per second}} and flthost's largest peak memory; with `keep`, the outputs of
    Pillow on one process are kept in work/kept for the other direction."""
    out = os.path.join(work, "OUT")
    rates = {}
    peak = 0
    for jobs in job_counts(most_jobs):
        listed = tools(runner, names, extension, jobs, most_jobs, out)
        times = {tool: [] for tool in listed}
        order = [tool for _ in range(repetitions) for tool in listed]
        random.Random(jobs).shuffle(order)
        for tool in order:
            fresh(out)
            command, stdin_names = listed[tool]
            report = os.path.join(work, "peak.txt") if tool == "flthost" else None
            times[tool].append(runner.run(command, inputs, stdin_names, report))
            if len(os.listdir(out)) != len(names):
                raise SystemExit(f"batch_benchmark: {tool} wrote {len(os.listdir(out))} of {len(names)} files")
            if tool == "flthost":
                with open(report) as file:
                    peak = max(peak, int(file.read()))
                for name in (names[0], names[-1]):
                    written = os.path.join(out, os.path.splitext(name)[0] + extension)
                    if not same_pixels(os.path.join(inputs, name), written):
                        raise SystemExit(f"batch_benchmark: flthost's {written} does not hold {name}'s pixels")
            if keep and tool == "Pillow" and jobs == 1:
                shutil.rmtree(os.path.join(work, "kept"), ignore_errors=True)
                os.rename(out, os.path.join(work, "kept"))
        rates[jobs] = {tool: len(names) / statistics.median(seconds) for tool, seconds in times.items()}
    shutil.rmtree(out, ignore_errors=True)
    return rates, peak


def bench_set(runner, bin_folder, work, title, side, count, most_jobs, repetitions):
    bitmaps = os.path.join(work, "bitmaps")
    fresh(bitmaps)
    subprocess.run([os.path.join(bin_folder, "bench_batch_pictures"), str(side), str(side), str(count), bitmaps],
                   check=True)
    names = sorted(os.listdir(bitmaps))
    print(f"{title}: BMP -> PNG...", flush=True)
    to_png, peak_png = measure_direction(runner, bitmaps, names, ".png", most_jobs, repetitions, work, True)
    shutil.rmtree(bitmaps)
    pngs = os.path.join(work, "pngs")
    shutil.rmtree(pngs, ignore_errors=True)
    os.rename(os.path.join(work, "kept"), pngs)
    print(f"{title}: PNG -> BMP...", flush=True)
    to_bmp, peak_bmp = measure_direction(runner, pngs, sorted(os.listdir(pngs)), ".bmp", most_jobs, repetitions,
                                         work, False)
    shutil.rmtree(pngs)
    return {"title": title, "count": count, "repetitions": repetitions, "to PNG": (to_png, peak_png),
            "to BMP": (to_bmp, peak_bmp)}


def direction_table(rates):
    lines = ["| N | flthost -j N files/s | x its -j 1 | of N x -j 1 | mogrify, xargs -P N | Pillow, xargs -P N |",
             "|---:|---:|---:|---:|---:|---:|"]
    one = rates[1]["flthost"]
    for jobs, rate in rates.items():
        ours = rate["flthost"]
        lines.append(f"| {jobs} | {ours:,.0f} | {ours / one:.2f} | {ours / (jobs * one):.0%} | "
                     f"{rate['mogrify']:,.0f} | {rate['Pillow']:,.0f} |")
    most = max(rates)
    lines += ["", f"N = 1 is each peer on one process; mogrify on one process with its own threads (on all {most} "
              f"CPUs): {rates[most]['mogrify threads']:,.0f} files/s."]
    return lines


def targets_of(result, cores):
    targets = []
    for direction in ("to PNG", "to BMP"):
        rates, peak = result[direction]
        name = f"{result['title']}, {direction}"
        one = rates[1]["flthost"]
        most = max(rates)
        for jobs, rate in rates.items():
            ours = rate["flthost"]
            peers = {tool: value for tool, value in rate.items() if tool != "flthost"}
            # mogrify with its own threads, at its one run.
            peers["mogrify threads"] = rates[most]["mogrify threads"]
            best = max(peers, key=peers.get)
            targets.append((name, f"N = {jobs}: ahead of every peer", f"{ours:,.0f} / {peers[best]:,.0f} ({best})",
                            ours > peers[best]))
            if 1 < jobs <= cores:
                targets.append((name, f"N = {jobs}: >= {SCALING_TARGET} x N x its -j 1 rate",
                                f"{ours / (jobs * one):.2f}", ours >= SCALING_TARGET * jobs * one))
        targets.append((name, f"peak memory at any N <= {mib(BUDGET)}", mib(peak),
                        peak <= BUDGET))
    return targets


def section(results, cpus, cores, files_on):
    pinned = pinning_text(cpus, f", {len(cpu_list(cpus))} CPUs on {cores} physical cores" if cpus else "")
    lines = [MARK, "", "## Batch conversion", "",
             "Produced by `bench/batch_benchmark.py`, which `bash bench/run_conversions.sh` runs after the "
             "conversions above.", "",
             f"- Date: {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC; {pinned}; files on {files_on}",
             f"- System: {platform.platform()}; each figure the median of the runs of its set (named with the set), "
             "interleaved among the tools",
             "- Pictures: photographs made by `bench_batch_pictures` (smooth colour fields under a grain of +-1, "
             "every file another variant), 24-bit bitmaps; PNG to BMP reads the PNG files Pillow wrote.",
             "- Commands, in the files' folder: `flthost convert --quiet -j N [--format png] FILE... OUT`; "
             f"`xargs -P N -n FILES/N {MOGRIFY} -limit thread 1 -format png|bmp -path OUT`, and once on one process "
             "with its own threads; Pillow: a loop of `Image.open(FILE).save(OUT/...)` under `xargs -P N -n "
             "FILES/N`. At N = 1, xargs runs one process. Files per second: the files over the whole command's "
             "wall time.",
             "- flthost shares its memory budget (128 MiB by default) among the conversions at once: a small "
             "picture takes what it needs, a large one no more than its share of the room (it then reads its rows "
             "again in bands, or spools them); only a picture whose least need exceeds its share waits for room.",
             ""]
    targets = []
    for result in results:
        for direction in ("to PNG", "to BMP"):
            rates, peak = result[direction]
            arrow = "BMP -> PNG" if direction == "to PNG" else "PNG -> BMP"
            lines += [f"### {result['title']}, {result['count']:,} files, {arrow} (medians of {result['repetitions']})",
                      ""] + direction_table(rates)
            lines += ["", f"flthost's largest peak memory: {mib(peak)}.", ""]
        targets += targets_of(result, cores)
    lines += targets_table("files", targets)
    return "\n".join(lines) + "\n", all(met for *_, met in targets)


def main():
    options = parse_arguments("fewer files, one run of each")
    cpus = usable_cpus(os.environ.get("BENCH_CPUS", "8,9"), "batch_benchmark")
    available = cpu_list(cpus) if cpus else list(os.sched_getaffinity(0))
    cores = physical_cores(available)
    runner = Runner(options.bin, cpus)
    results = []
    for title, side, count, repetitions, quick_count in SETS:
        results.append(bench_set(runner, options.bin, options.work, title, side,
                                 quick_count if options.quick else count, len(available),
                                 1 if options.quick else repetitions))
    text, all_met = section(results, cpus, cores, options.files_on)
    write_section(options.report, MARK, text)
    print(text)
    return 0 if all_met else 1


if __name__ == "__main__":
    raise SystemExit(main())
