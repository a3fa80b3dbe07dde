"""An engine process read without threads, every line stamped with the
moment it was read: the referee times its players with it, and the soak test
the engine's answers. Whatever goes wrong with the process (it cannot start,
its input or output closes) raises Forfeit("crash"); the referee raises the
other kinds.

The process runs in a session of its own and is killed when the process that
started it dies, so an interrupted match leaves no engine behind.
"""

import ctypes
import math
import os
import select
import signal
import subprocess
import tempfile
import time
from collections import deque


class Forfeit(Exception):
    """A player lost by conduct: kind is time, stall, crash, illegal, unparsable, nomove or resign."""

    def __init__(self, kind, text, elapsed=None):
        super().__init__(text)
        self.kind, self.text, self.elapsed = kind, text, elapsed


try:
    _LIBC = ctypes.CDLL("libc.so.6")
except OSError:
    _LIBC = None
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in the engine's child process: a SIGKILL when the referee worker dies."""
    if _LIBC is not None:
        _LIBC.prctl(PR_SET_PDEATHSIG, int(signal.SIGKILL))


class Channel:
    """One engine process, read without threads; each line is stamped with the
    monotonic time at which it was read from the pipe."""

    def __init__(self, argv, cwd):
        self.errors = tempfile.TemporaryFile()
        try:
            self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=self.errors, cwd=cwd, start_new_session=True,
                                            preexec_fn=_die_with_parent)
        except OSError as error:
            raise Forfeit("crash", f"cannot start {argv[0]}: {error}") from None
        self.fd = self.process.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.poller = select.poll()
        self.poller.register(self.fd, select.POLLIN)
        self.partial = b""
        self.lines = deque()
        self.closed = False
        self.tail = deque(maxlen=12)

    def send(self, *lines):
        self.tail.extend("< " + line for line in lines)
        try:
            self.process.stdin.write("".join(line + "\n" for line in lines).encode())
            self.process.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            raise Forfeit("crash", "engine gone: " + self.exit_text()) from None

    def read(self, deadline):
        """(line, time read), or None at the deadline; Forfeit('crash') at end of output."""
        while not self.lines:
            if self.closed:
                raise Forfeit("crash", "engine gone: " + self.exit_text())
            wait = deadline - time.monotonic()
            if wait <= 0:
                return None
            if not self.poller.poll(max(1, math.ceil(wait * 1000))):
                continue
            when = time.monotonic()
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                continue
            if not data:
                self.closed = True
                data = b"\n" if self.partial else b""
            pieces = (self.partial + data).split(b"\n")
            self.partial = pieces.pop()
            self.lines.extend((piece.rstrip(b"\r").decode("utf-8", "replace"), when) for piece in pieces)
        line = self.lines.popleft()
        self.tail.append("> " + line[0])
        return line

    def exit_text(self):
        try:
            code = self.process.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            return "still running"
        self.errors.seek(0)
        err = self.errors.read()[-300:].decode("utf-8", "replace").strip()
        status = f"killed by signal {-code}" if code < 0 else f"exit status {code}"
        return status + (f"; stderr: {err}" if err else "")

    def close(self, polite):
        if polite and self.process.poll() is None:
            try:
                self.send("quit")
                self.process.wait(timeout=1)
            except (Forfeit, subprocess.TimeoutExpired):
                pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.errors):
            try:
                stream.close()
            except OSError:
                pass
