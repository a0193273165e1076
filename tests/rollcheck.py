"""Checks midiroll's picture of a MIDI file against what mido reads in the file.

Usage: rollcheck.py FILE.mid PICTURE.svg [--all-bars]
Parses the picture with xml.etree (so it must be well-formed XML) and prints "ok NOTES BARS
SECONDS" (the counts checked), or one line per difference. The expectations come from mido's
messages, with the rules midiroll documents, written here on their own:
  time    ticks are a track's own, except in a format 2 file, whose tracks are sequences played
          one after another: each track's ticks count from the end of the one before (the
          total of its delta times), and each begins at 500000 microseconds a quarter note in
          4/4 until its own tempo events and time signatures.
  notes   within each track, a note_on of velocity > 0 begins a note of its channel and key,
          ending one that already sounds there; a note_off (or note_on of velocity 0) ends the
          sounding note, if any; notes still sounding at the end of their track end at the end of
          the file (the largest total of delta times over the tracks; in format 2 at the end of
          their sequence) and are open.
  bars    bar 1 at tick 0 in 4/4; a time signature (by tick, then track, then file order; the
          last at a tick wins) at a bar line sets the meter from that bar, inside a bar it ends
          the bar there and a new one begins; a bar lasts numerator * 4 * division / denominator
          ticks (truncated), and a time signature of bars of no tick is left out.
  seconds the tempo events of all tracks in the same order make the tempo map; a second mark at
          tick T for S seconds is the first tick whose time is at least S.
Every note shape must be one of mido's notes and every note of mido's one shape (as multisets);
every bar line must stand at its bar's tick, and with --all-bars every bar from 1 to the one
after the last must have its line; the root element must have width, height and viewBox, and the
picture no script and no reference outside itself.
"""
import sys
import xml.etree.ElementTree as ET
from collections import Counter
from fractions import Fraction

import mido

SVG = "{http://www.w3.org/2000/svg}"


def starts(mid):
    """Where each track's ticks begin: 0, or in format 2 where the track before ends."""
    begins, at = [], 0
    for track in mid.tracks:
        begins.append(at if mid.type == 2 else 0)
        at += sum(m.time for m in track)
    return begins


def timed(mid):
    """(tick, track, order, message) of every message, track counted from 1."""
    for number, (track, start) in enumerate(zip(mid.tracks, starts(mid)), 1):
        tick = start
        for order, msg in enumerate(track):
            tick += msg.time
            yield tick, number, order, msg


def restarts(mid):
    """(tick, track, order) where each sequence of a format 2 file begins, before its events."""
    return [(t, n, -1) for n, t in enumerate(starts(mid), 1)] if mid.type == 2 else []


def notes(mid):
    lengths = [sum(m.time for m in t) for t in mid.tracks]
    end = max([b + n for b, n in zip(starts(mid), lengths)] + [0])
    found = []
    for number, (track, start) in enumerate(zip(mid.tracks, starts(mid)), 1):
        tick = start
        if mid.type == 2:
            end = start + lengths[number - 1]
        sounding = {}
        for msg in track:
            tick += msg.time
            if msg.type not in ("note_on", "note_off"):
                continue
            key = (msg.channel, msg.note)
            if key in sounding:
                start, velocity = sounding.pop(key)
                found.append((number, msg.channel + 1, msg.note, velocity, start, tick, False))
            if msg.type == "note_on" and msg.velocity > 0:
                sounding[key] = (tick, msg.velocity)
        for (channel, note), (start, velocity) in sounding.items():
            found.append((number, channel + 1, note, velocity, start, end, True))
    return found


def barstarts(mid, upto):
    """The tick of each bar 1 .. upto."""
    division = mid.ticks_per_beat
    signatures = sorted([(t, n, o, m.numerator, m.denominator) for t, n, o, m in timed(mid)
                         if m.type == "time_signature"] + [r + (4, 4) for r in restarts(mid)])
    runs = [[0, 1, 4 * division]]  # tick, first bar, length
    for tick, _, _, numerator, denominator in signatures:
        length = numerator * 4 * division // denominator
        if length == 0:
            continue
        run = runs[-1]
        if tick == run[0]:
            run[2] = length
            continue
        into = tick - run[0]
        bar = run[1] + into // run[2] + (0 if into % run[2] == 0 else 1)
        runs.append([tick, bar, length])
    starts = {}
    for bar in range(1, upto + 1):
        run = [r for r in runs if r[1] <= bar][-1]
        starts[bar] = run[0] + (bar - run[1]) * run[2]
    return starts


def timeat(mid):
    """A function giving the time in seconds (exact) at a tick."""
    division = mid.ticks_per_beat
    events = sorted([(t, n, o, m.tempo) for t, n, o, m in timed(mid) if m.type == "set_tempo"] +
                    [r + (500000,) for r in restarts(mid)])
    spans = [(0, 500000)]
    for tick, _, _, tempo in events:
        if tick == spans[-1][0]:
            spans[-1] = (tick, tempo)
        else:
            spans.append((tick, tempo))

    def seconds(tick):
        total = Fraction(0)
        for i, (start, tempo) in enumerate(spans):
            stop = spans[i + 1][0] if i + 1 < len(spans) else None
            if tick <= start:
                break
            upto = tick if stop is None else min(tick, stop)
            total += Fraction((upto - start) * tempo, division * 1000000)
        return total

    return seconds


def main(midpath, svgpath, allbars):
    problems = []
    tree = ET.parse(svgpath)
    root = tree.getroot()
    if root.tag != SVG + "svg":
        problems.append("root is %s" % root.tag)
    for attr in ("width", "height", "viewBox"):
        if attr not in root.attrib:
            problems.append("root has no " + attr)
    for element in root.iter():
        if element.tag == SVG + "script":
            problems.append("a script")
        for name, value in element.attrib.items():
            if name.endswith("href") or "url(" in value:
                problems.append("a reference: %s=%s" % (name, value))

    mid = mido.MidiFile(midpath)
    shapes = Counter()
    for e in root.iter(SVG + "rect"):
        if e.get("class") != "note":
            continue
        shapes[(int(e.get("data-track")), int(e.get("data-channel")), int(e.get("data-key")),
                int(e.get("data-velocity")), int(e.get("data-start")), int(e.get("data-end")),
                e.get("data-open") == "1")] += 1
    expected = Counter(notes(mid))
    for note in sorted((expected - shapes).elements()):
        problems.append("no shape for mido's note %s" % (note,))
    for note in sorted((shapes - expected).elements()):
        problems.append("a shape mido has no note for: %s" % (note,))

    lines = [(int(e.get("data-bar")), int(e.get("data-tick")))
             for e in root.iter(SVG + "line") if e.get("class") == "bar"]
    last = max([bar for bar, _ in lines] + [1])
    starts = barstarts(mid, last)
    for bar, tick in lines:
        if starts[bar] != tick:
            problems.append("bar %d drawn at tick %d, begins at %d" % (bar, tick, starts[bar]))
    if allbars and sorted(bar for bar, _ in lines) != list(range(1, last + 1)):
        problems.append("bars drawn: %s" % sorted(bar for bar, _ in lines))

    seconds = timeat(mid)
    marks = [(int(e.get("data-seconds")), int(e.get("data-tick")))
             for e in root.iter(SVG + "line") if e.get("class") == "second"]
    for s, tick in marks:
        if not (seconds(tick) >= s and (tick == 0 or seconds(tick - 1) < s)):
            problems.append("second %d marked at tick %d (%s s)" % (s, tick, float(seconds(tick))))

    for p in problems[:20]:
        print(p)
    if not problems:
        print("ok %d %d %d" % (sum(shapes.values()), len(lines), len(marks)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], "--all-bars" in sys.argv[3:]))
