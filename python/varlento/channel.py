"""The referee's view of an engine process: the package's driver, with
whatever goes wrong with the process (it cannot start, its input or output
closes) raised as Forfeit("crash"); the referee raises the other kinds. The
soak test drives its engines the same way.

The process runs in a session of its own and is killed when the process that
started it dies, so an interrupted match leaves no engine behind.
"""

import subprocess

from varlento.uci import EngineError, UciEngine


class Forfeit(Exception):
    """A player lost by conduct: kind is time, stall, crash, illegal, unparsable, nomove or resign."""

    def __init__(self, kind, text, elapsed=None):
        super().__init__(text)
        self.kind, self.text, self.elapsed = kind, text, elapsed


class Channel(UciEngine):
    """One engine process; each line read is stamped with the monotonic time
    at which it was read from the pipe."""

    def __init__(self, argv, cwd):
        try:
            super().__init__(argv[0], argv[1:], cwd=cwd, own_session=True, transcript_length=12)
        except OSError as error:
            raise Forfeit("crash", f"cannot start {argv[0]}: {error}") from None

    def send(self, *lines):
        try:
            self.send_lines(lines)
        except EngineError:
            raise Forfeit("crash", "engine gone: " + self.exit_text()) from None

    def read(self, deadline):
        """(line, time read), or None at the deadline; Forfeit('crash') at end of output.

        The line loses a trailing carriage return, and bytes that are not
        UTF-8 are shown as replacement characters."""
        got = self.read_stamped(deadline)
        if got is None:
            raise Forfeit("crash", "engine gone: " + self.exit_text())
        if got is False:
            return None
        line, when = got
        return line.rstrip("\r").encode("utf-8", "surrogateescape").decode("utf-8", "replace"), when

    def exit_text(self):
        try:
            code = self.process.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            return "still running"
        err = "\n".join(self.stderr_lines(timeout=1))[-300:].strip()
        status = f"killed by signal {-code}" if code < 0 else f"exit status {code}"
        return status + (f"; stderr: {err}" if err else "")

    def close(self, polite):
        if polite and self.alive():
            try:
                self.send("quit")
                self.process.wait(timeout=1)
            except (Forfeit, subprocess.TimeoutExpired):
                pass
        self.kill()
