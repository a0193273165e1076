"""Runs a mido program (examples/mido/*.py) once for each line of a list, in one process.

Usage: midojobs.py SCRIPT LIST
Each line of LIST holds the program's arguments, separated by tabs. For each line prints
"=== N" (the line's number, from 0), then what the program printed, then "--- 0" when it
ended normally, or "--- 1 REASON" when it stopped with an exception or sys.exit(REASON).
The program runs as `python3 SCRIPT ARGS...` runs it (runpy, as __main__, with sys.argv set);
one process spares the start of Python and the import of mido for every file.
"""
import contextlib
import io
import runpy
import sys


def main(script, listing):
    with open(listing) as f:
        jobs = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for number, args in enumerate(jobs):
        sys.argv = [script] + args
        out = io.StringIO()
        ending = "--- 0"
        try:
            with contextlib.redirect_stdout(out):
                runpy.run_path(script, run_name="__main__")
        except SystemExit as e:
            if e.code not in (None, 0):
                ending = "--- 1 %s" % e.code
        except Exception as e:  # mido refused the file, or the program failed on it
            ending = "--- 1 %s %s" % (type(e).__name__, str(e).splitlines()[0] if str(e) else "")
        sys.stdout.write("=== %d\n%s%s\n" % (number, out.getvalue(), ending))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
