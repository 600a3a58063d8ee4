"""What the conversion and batch benchmarks share: their arguments, the CPUs
their runs are pinned to, and their sections at the end of docs/benchmark.md."""

import argparse
import subprocess
import sys

BUDGET = 128 * 2 ** 20  # flthost's default --memory
PILLOW = "/usr/bin/python3"  # Debian's, with python3-pil


def parse_arguments(quick_help):
    """--bin, --work, --report, --files-on and --quick, whose meaning each benchmark gives."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--files-on", default="")
    parser.add_argument("--quick", action="store_true", help=quick_help)
    return parser.parse_args()


def usable_cpus(cpus, program):
    """`cpus` when taskset can pin a run to them, else empty: the runs are not pinned."""
    if cpus and subprocess.run(["taskset", "-c", cpus, "true"], capture_output=True).returncode == 0:
        return cpus
    print(f"{program}: CPUs {cpus or '(none)'} cannot be used here; the runs are not pinned", file=sys.stderr)
    return ""


def mib(value):
    return f"{value / 2 ** 20:.0f} MiB"


def pinning_text(cpus, detail=""):
    """How the runs were pinned, for a section's first lines."""
    return f"every run pinned to CPUs {cpus} (`taskset`){detail}" if cpus else "runs not pinned (taskset could not pin them)"


def write_section(report, mark, text):
    """The section in place of the one from `mark` on, else after what the report holds."""
    try:
        with open(report) as file:
            kept = file.read().partition(mark)[0]
    except FileNotFoundError:
        kept = ""
    with open(report, "w") as file:
        file.write(kept.rstrip("\n") + "\n\n" + text)


def targets_table(first_column, targets):
    """The Targets subsection: one row per (name, target, measured, met)."""
    lines = ["### Targets", "", f"| {first_column} | target | measured | status |", "|---|---|---:|---:|"]
    lines += [f"| {name} | {target} | {measured} | {'met' if met else '**not met**'} |"
              for name, target, measured, met in targets]
    return lines
