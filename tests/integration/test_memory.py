"""The engine's resident memory as options change it: a table given up for a
smaller Hash, and the per-thread data of search threads given up for a
smaller Threads, go back to the system, so that a long session that changes
them now and then does not keep the larger settings' memory.

Run: python3 test_memory.py <path-to-varlento>

Resident memory is VmRSS of /proc/<pid>/status; without /proc the script
reports itself skipped.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402

MB = 1024  # VmRSS is in kB


def resident_kb(engine):
    with open(f"/proc/{engine.process.pid}/status") as status:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", status.read(), re.M).group(1))


class HashMemory(unittest.TestCase):
    def test_a_smaller_table_gives_the_larger_ones_memory_back(self):
        with UciEngine(uci.ENGINE_PATH) as engine:
            # Freeing a 16 MB table first makes the C allocator take tables
            # below that size from its heap, which keeps them once freed.
            for line in ("setoption name Threads value 1", "setoption name Hash value 16",
                         "setoption name Hash value 1"):
                engine.command(line)
            small = resident_kb(engine)
            for larger in (4, 8, 16):
                engine.command(f"setoption name Hash value {larger}")
                grown = resident_kb(engine)
                engine.command("setoption name Hash value 1")
                back = resident_kb(engine)
                self.assertLess(back - small, MB,
                                f"Hash {larger} then 1: {small} kB before, {grown} kB with {larger} MB, "
                                f"{back} kB after")
            self.assertEqual(engine.quit(), 0)



class ThreadMemory(unittest.TestCase):
    def test_fewer_threads_give_the_others_memory_back(self):
        with UciEngine(uci.ENGINE_PATH) as engine:
            engine.command("setoption name Hash value 1")
            engine.command("setoption name Threads value 1")
            single = resident_kb(engine)
            # Every thread that takes part in a search writes to its own
            # pawn cache, which then stays resident while the thread exists.
            engine.command("setoption name Threads value 4")
            engine.command("position fen r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1")
            engine.send("go depth 14")
            engine.expect_prefix("bestmove")
            several = resident_kb(engine)
            engine.command("setoption name Threads value 1")
            back = resident_kb(engine)
            self.assertLess(back - single, 4 * MB,
                            f"Threads 1: {single} kB, 4 after a search: {several} kB, 1 again: {back} kB")
            self.assertEqual(engine.quit(), 0)


if __name__ == "__main__":
    if not os.path.exists(f"/proc/{os.getpid()}/status"):
        print("no /proc: skipped")
        sys.exit(77)
    uci.run_tests()
