"""The driver of an engine process over its standard streams: the one every
script uses, the tests, the referee and the soak test included.

It starts an executable (our `varlento` or another UCI engine), writes
command lines to its standard input and reads its replies line by line. A
reader thread per output stream moves the lines into a queue, each stamped
with the moment it was read, so every read can wait with a timeout, a hung
engine fails a test instead of blocking it, and the referee can time an
answer to the moment it arrived.

    with UciEngine(path) as engine:
        engine.send("uci")
        options = engine.expect("uciok")      # every line up to and including uciok
        engine.send("quit")
        assert engine.wait() == 0

Lines come back without their newline but otherwise exactly as printed,
trailing blanks included. The engine echoes unknown input, which may be any
bytes; they are decoded as UTF-8 with surrogate escapes, so nothing is lost
and nothing raises.
"""

import ctypes
import os
import queue
import signal
import subprocess
import sys
import threading
import time
import unittest
from collections import deque

# Seconds a single wait may take; raise it for slow (sanitizer) builds.
DEFAULT_TIMEOUT = float(os.environ.get("VARLENTO_TEST_TIMEOUT", "30"))

# The binary under test, set by run_tests() from the command line.
ENGINE_PATH = None

_EOF = object()

try:
    _LIBC = ctypes.CDLL("libc.so.6")
except OSError:
    _LIBC = None
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in the engine's child process: a SIGKILL when the process that started it dies."""
    if _LIBC is not None:
        _LIBC.prctl(PR_SET_PDEATHSIG, int(signal.SIGKILL))


class EngineError(AssertionError):
    """The engine did not answer as expected: a timeout, an early exit, a wrong line."""


def decode(raw):
    return raw.decode("utf-8", "surrogateescape")


def encode(line):
    return line.encode("utf-8", "surrogateescape") if isinstance(line, str) else bytes(line)


def _pump(stream, put):
    """Hands each line of a byte stream to `put` with the time it was read, then the end marker."""
    try:
        for raw in iter(stream.readline, b""):
            put((decode(raw.rstrip(b"\n")), time.monotonic()))
    except (OSError, ValueError):
        pass  # the stream was closed under the reader by kill()
    finally:
        put(_EOF)


class UciEngine:
    """One engine process with line-based, timeout-guarded input and output.

    With own_session the process runs in a session of its own and is killed
    when the process that started it dies, so that an interrupted match
    leaves no engine behind; kill() then ends its whole process group. The
    transcript keeps every line unless transcript_length bounds it.
    """

    def __init__(self, path, args=(), env=None, cwd=None, own_session=False, transcript_length=None):
        self.path = path
        self.own_session = own_session
        self.process = subprocess.Popen(
            [path, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env,
            cwd=cwd,
            start_new_session=own_session,
            preexec_fn=_die_with_parent if own_session else None,
        )
        self._stdout = queue.Queue()
        self._stdout_closed = False
        self._stderr = []  # appended to by its reader thread only
        # ("<", line) for what was sent, (">", line) for what was read
        self.transcript = [] if transcript_length is None else deque(maxlen=transcript_length)
        self._stdout_reader = threading.Thread(target=_pump, args=(self.process.stdout, self._stdout.put), daemon=True)
        self._stderr_reader = threading.Thread(target=_pump, args=(self.process.stderr, self._keep_error), daemon=True)
        self._stdout_reader.start()
        self._stderr_reader.start()

    def _keep_error(self, item):
        if item is not _EOF:
            self._stderr.append(item[0])

    # Context management: a test that fails half-way never leaves a process behind.
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False

    # Input
    def send(self, line):
        """Writes one command line (str or bytes); a newline is appended."""
        self.send_lines([line])

    def send_lines(self, lines):
        """Writes command lines (str or bytes) in one write, a newline after each."""
        chunks = [encode(line) for line in lines]
        self.send_raw(b"".join(chunk + b"\n" for chunk in chunks))
        self.transcript.extend(("<", decode(chunk)) for chunk in chunks)

    def send_raw(self, data, timeout=DEFAULT_TIMEOUT):
        """Writes bytes exactly as given (no newline is added).

        An engine that stops reading would block the write once the pipe is
        full; a watchdog kills it after the timeout, and the write fails.
        """
        fired = threading.Event()

        def stall():
            fired.set()
            self.process.kill()

        watchdog = threading.Timer(timeout, stall)
        watchdog.start()
        try:
            self.process.stdin.write(data)
            self.process.stdin.flush()
        except (BrokenPipeError, ValueError) as error:
            if fired.is_set():
                raise EngineError(f"engine did not read its input within {timeout} s; killed") from error
            raise EngineError(f"engine input closed: {error}; {self.describe_exit()}") from error
        finally:
            watchdog.cancel()

    def close_input(self):
        """Closes the engine's standard input: end of input, as when a GUI goes away."""
        if not self.process.stdin.closed:
            self.process.stdin.close()

    # Output
    def read_line(self, timeout=DEFAULT_TIMEOUT):
        """The next output line; None once the engine has closed its output.

        Raises EngineError when no line arrives within the timeout.
        """
        stamped = self.read_stamped(time.monotonic() + timeout)
        if stamped is False:
            raise EngineError(f"no output within {timeout} s; last lines: {self.tail()}")
        return stamped and stamped[0]

    def read_stamped(self, deadline):
        """(line, monotonic time it was read); False at the deadline, None
        once the engine has closed its output."""
        if self._stdout_closed:
            return None
        try:
            item = self._stdout.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return False
        if item is _EOF:
            self._stdout_closed = True
            return None
        self.transcript.append((">", item[0]))
        return item

    def expect(self, match, timeout=DEFAULT_TIMEOUT):
        """Reads lines until one matches and returns all of them, the match last.

        `match` is an exact line or a predicate on a line. The timeout covers
        the whole wait, not each line. Raises EngineError on timeout or when
        the output ends first.
        """
        matches = match if callable(match) else (lambda line: line == match)
        lines, ended = self._read_until(matches, timeout, f"timed out after {timeout} s waiting for {match!r}")
        if ended:
            raise EngineError(f"output ended while waiting for {match!r}; read {lines[-5:]!r}; "
                              f"{self.describe_exit()}")
        return lines

    def expect_prefix(self, prefix, timeout=DEFAULT_TIMEOUT):
        """Like expect, for the first line that starts with the prefix."""
        return self.expect(lambda line: line.startswith(prefix), timeout)

    def sync(self, timeout=DEFAULT_TIMEOUT):
        """Sends isready and returns the lines printed before readyok."""
        self.send("isready")
        return self.expect("readyok", timeout)[:-1]

    def command(self, line, timeout=DEFAULT_TIMEOUT):
        """Sends a command that answers at once and returns its output lines.

        The output is delimited with isready, so it suits every command except
        go, whose bestmove comes from the search thread later, and isready
        itself, whose answer would be taken for the delimiter.
        """
        self.send(line)
        return self.sync(timeout)

    def read_all(self, timeout=DEFAULT_TIMEOUT):
        """Every line until the engine closes its output."""
        return self._read_until(lambda line: False, timeout, f"output still open after {timeout} s")[0]

    def _read_until(self, matches, timeout, timeout_message):
        """Reads lines until one matches or the output ends, within one timeout
        for the whole wait: (the lines read, the match last; whether the output
        ended first). Raises EngineError, with timeout_message, on timeout."""
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise EngineError(f"{timeout_message}; read {lines[-5:]!r}")
            line = self.read_line(remaining)
            if line is None:
                return lines, True
            lines.append(line)
            if matches(line):
                return lines, False

    def tail(self, count=5):
        return [line for direction, line in self.transcript if direction == ">"][-count:]

    # Process
    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the process to end and returns its exit status.

        Raises EngineError (after killing it) when it is still running at the timeout.
        """
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise EngineError(f"engine still running {timeout} s after it should have ended") from None

    def quit(self, timeout=DEFAULT_TIMEOUT):
        """Sends quit, waits for the exit and returns the exit status."""
        self.send("quit")
        self.close_input()
        return self.wait(timeout)

    def stderr_lines(self, timeout=5):
        """What the engine wrote to standard error; complete once it has ended."""
        if not self.alive():
            self._stderr_reader.join(timeout)
        return list(self._stderr)

    def describe_exit(self):
        code = self.process.poll()
        if code is None:
            return "engine still running"
        errors = self.stderr_lines(timeout=1)
        detail = f"; stderr: {errors[:20]}" if errors else ""
        return f"engine exited with status {code}{detail}"

    def kill(self):
        if self.own_session:
            # The whole group: whatever the engine started ends with it.
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except OSError:
                pass
        elif self.alive():
            self.process.kill()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except (OSError, ValueError):
                pass


def run_engine(path, args=(), input_bytes=b"", timeout=DEFAULT_TIMEOUT, env=None):
    """Runs the engine to completion on the given input.

    Returns (exit status, stdout lines, stderr lines). Suits the command-line
    cases and short scripted sessions that need no back-and-forth.
    """
    try:
        done = subprocess.run([path, *args], input=input_bytes, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired as error:
        raise EngineError(f"{path} {' '.join(args)} still running after {timeout} s") from error
    out = decode(done.stdout).split("\n")
    if out and out[-1] == "":
        out.pop()
    err = [line for line in decode(done.stderr).split("\n") if line]
    return done.returncode, out, err


def run_tests():
    """Entry point of an integration test script: `python3 script <engine> [unittest args]`.

    Sets ENGINE_PATH and runs the unittest cases of the calling script.
    """
    global ENGINE_PATH
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} <path-to-varlento> [unittest options]")
    ENGINE_PATH = os.path.abspath(sys.argv[1])
    if not os.access(ENGINE_PATH, os.X_OK):
        sys.exit(f"{ENGINE_PATH}: not an executable")
    unittest.main(module="__main__", argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
