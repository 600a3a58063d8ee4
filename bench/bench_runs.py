"""What the conversion and batch benchmarks share: the CPUs their runs are
pinned to, and their sections at the end of docs/benchmark.md."""

import subprocess
import sys


def usable_cpus(cpus, program):
    """`cpus` when taskset can pin a run to them, else empty: the runs are not pinned."""
    if cpus and subprocess.run(["taskset", "-c", cpus, "true"], capture_output=True).returncode == 0:
        return cpus
    print(f"{program}: CPUs {cpus or '(none)'} cannot be used here; the runs are not pinned", file=sys.stderr)
    return ""


def write_section(report, mark, text):
    """The section in place of the one from `mark` on, else after what the report holds."""
    try:
        with open(report) as file:
            kept = file.read().partition(mark)[0]
    except FileNotFoundError:
        kept = ""
    with open(report, "w") as file:
        file.write(kept.rstrip("\n") + "\n\n" + text)
