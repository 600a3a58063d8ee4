"""Runs the built flthost as a user runs it: natively, or the Windows build
under Wine with a prefix of its own. Files are named relative to the working
directory, so that the same names work for both builds."""

import contextlib
import os
import resource
import signal
import subprocess
from dataclasses import dataclass

_WINE_SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-session.sh")


@dataclass
class Result:
    returncode: int
    stdout: str
    stderr: str


def _limit_file_size(limit):
    def apply():
        # Writes past the limit then fail with an error instead of a signal.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class Flthost:
    def __init__(self, program, wine=None, wine_prefix=None):
        self.program = os.path.abspath(program)
        self.wine = wine
        self.environment = dict(os.environ)
        if wine:
            self.environment.update(WINEDEBUG="-all", WINEPREFIX=os.path.abspath(wine_prefix),
                                    WINEDLLOVERRIDES="mscoree,mshtml=")

    @property
    def under_wine(self):
        return self.wine is not None

    def start(self):
        """Under Wine: a session of the prefix (scripts/wine-session.sh), a
        wine server that stays up with the services it starts, so that no run
        waits for them or meets a server shutting down, and no run with a
        file size limit starts (and cripples) them."""
        if self.wine:
            self._quietly(["bash", _WINE_SESSION, "start", self.wine])

    def stop(self):
        if self.wine:
            self._quietly(["bash", _WINE_SESSION, "stop", self.wine])

    def _quietly(self, command):
        subprocess.run(command, env=self.environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)

    def command(self, *arguments):
        return ([self.wine] if self.wine else []) + [self.program] + list(arguments)

    def run(self, *arguments, cwd, file_size_limit=None, environment=None, stdout_path=None):
        """Standard output is captured, or goes to the file stdout_path names
        (a device such as /dev/full, say); the result then holds none."""
        with open(stdout_path, "wb") if stdout_path else contextlib.nullcontext(subprocess.PIPE) as output:
            completed = subprocess.run(self.command(*arguments), cwd=cwd, env=self._environment(environment),
                                       stdout=output, stderr=subprocess.PIPE, timeout=300, stdin=subprocess.DEVNULL,
                                       preexec_fn=_limit_file_size(file_size_limit) if file_size_limit else None)
        return Result(completed.returncode, _text(completed.stdout or b""), _text(completed.stderr))

    def run_binary(self, *arguments, cwd, stdin_data=None, environment=None, wrapper=()):
        """The exit status, standard output as bytes and standard error;
        `wrapper` as for start_process."""
        completed = subprocess.run(list(wrapper) + self.command(*arguments), cwd=cwd,
                                   env=self._environment(environment), capture_output=True, timeout=300,
                                   input=stdin_data,
                                   stdin=None if stdin_data is not None else subprocess.DEVNULL)
        return completed.returncode, completed.stdout, _text(completed.stderr)

    def start_process(self, *arguments, cwd, stdin=subprocess.DEVNULL, environment=None, wrapper=(), **options):
        """The program started, with standard input from `stdin`; `wrapper`
        is a command that sets up its surroundings and then runs it."""
        return subprocess.Popen(list(wrapper) + self.command(*arguments), cwd=cwd, env=self._environment(environment),
                                stdin=stdin, **options)

    def run_measured(self, launcher, *arguments, cwd, environment=None):
        """Runs natively through the peak_memory launcher and gives the Result
        and the program's peak resident memory in bytes."""
        report = os.path.join(cwd, "peak-memory.txt")
        completed = subprocess.run([launcher, report] + self.command(*arguments), cwd=cwd,
                                   env=self._environment(environment), capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=300)
        with open(report) as file:
            peak = int(file.read())
        os.remove(report)
        return Result(completed.returncode, _text(completed.stdout), _text(completed.stderr)), peak

    def _environment(self, extra):
        if not extra:
            return self.environment
        environment = dict(self.environment)
        environment.update(extra)
        return environment


def _text(output):
    return output.decode("utf-8", errors="replace").replace("\r\n", "\n")
