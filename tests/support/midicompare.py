"""Judges copies and merges of MIDI files by two independent readers, mido and midicsv.

Usage: midicompare.py MANIFEST, where each line of MANIFEST is
    copy<TAB>input<TAB>output    the output is a midicopy of the input (no options)
    merge<TAB>input<TAB>output   the output is a midimerge of the input (no options)
Prints one line per pair, "ok NAME" or "FAIL NAME: reason", and exits 1 when any failed.

A copy must hold the same events at the same absolute ticks as its input, track by track and
in the same order, and a merge one track with the events of mido's merge of the input's
tracks. Both sides go through the normalisations below first: these are the only places where
the tools are allowed to differ from their input.
"""
import subprocess
import sys

import mido

GS_PREFIX = (0x41, None, 0x42, 0x12, 0x40, 0x00, 0x7F)  # None: any device 10h to 1Fh
XG_ON = (0x43, None, 0x4C, 0x00, 0x00, 0x7E, 0x00)


def _ismessage(data, pattern):
    if len(data) != len(pattern):
        return False
    for byte, want in zip(data, pattern):
        if want is None:
            if byte & 0xF0 != 0x10:
                return False
        elif byte != want:
            return False
    return True


def _resetdevice(data):
    """GS reset, GS exit and XG on with any device number 10h-1Fh become device 10h."""
    data = tuple(data)
    if len(data) == 9 and _ismessage(data[:7], GS_PREFIX) and data[7:] in ((0x00, 0x41), (0x7F, 0x42)):
        return data[:1] + (0x10,) + data[2:]
    if _ismessage(data, XG_ON):
        return data[:1] + (0x10,) + data[2:]
    return data


# The normalisations: the only places where a copy or a merge may differ from its input, named
# as the tools name them, and where each is applied.
#
# | what the copy changes                                                  | applied in          |
# |------------------------------------------------------------------------|---------------------|
# | note-offs: a note-on with velocity 0 arrives as a note-off and is      | _midoevent,         |
# |   written by the rule of writenoteoff (as 9n v0 or 8n v0)              |   _csvevent         |
# | the end-of-track events are rewritten by the writer: one per track, at | _midotrack,         |
# |   the time of the input's (a merge: the latest time of any track)      |   _csvtracks        |
# | the header's track count is the number of tracks begun                 | midocopy, _csvtracks|
# | the reset messages recognised by pattern (GS reset, GS exit, XG on)    | _resetdevice        |
# |   are written from the writer's own bytes, with device number 10h      |                     |
# | a system exclusive message is written with F0 and always ends with F7  | _csvevent           |
# |   (mido reads F0 and F7 events alike and strips the F7 itself)         |                     |
#
# Variable-length quantities, running status and the pitch-bend-sensitivity sequence (written
# from the writer's own bytes, which equal the recognised ones) leave no trace at the level of
# events.


# ---- mido --------------------------------------------------------------------------------------

def _midoevent(msg):
    if msg.type in ("note_on", "note_off") and msg.velocity == 0:
        return ("note_off", msg.channel, msg.note, 0)
    if msg.type == "sysex":
        return ("sysex", _resetdevice(msg.data))
    if msg.is_meta:
        return ("meta",) + tuple(msg.bytes())
    return tuple(msg.bytes())


def _midotrack(track):
    """(events with absolute ticks, time of the track's end) of one mido track."""
    now, events, end = 0, [], None
    for msg in track:
        now += msg.time
        if msg.type == "end_of_track":
            if end is None:
                end = now
            continue
        events.append((now, _midoevent(msg)))
    if end is None:
        end = now
    return events, end


def _midofile(path):
    return mido.MidiFile(path)


def midocopy(inpath, outpath):
    src, dst = _midofile(inpath), _midofile(outpath)
    if (src.type, src.ticks_per_beat) != (dst.type, dst.ticks_per_beat):
        return "header differs: %s/%s against %s/%s" % (
            src.type, src.ticks_per_beat, dst.type, dst.ticks_per_beat)
    if len(src.tracks) != len(dst.tracks):
        return "%d tracks against %d" % (len(src.tracks), len(dst.tracks))
    for number, (a, b) in enumerate(zip(src.tracks, dst.tracks), 1):
        wanted, got = _midotrack(a), _midotrack(b)
        if wanted != got:
            return "mido: track %d differs%s" % (number, _firstdifference(wanted[0], got[0]))
    return None


def midomerge(inpath, outpath):
    src, dst = _midofile(inpath), _midofile(outpath)
    if dst.type != 0 or len(dst.tracks) != 1 or dst.ticks_per_beat != src.ticks_per_beat:
        return "not one track of format 0 at %d ticks" % src.ticks_per_beat
    wanted = _midomerge(src.tracks)
    got = _midotrack(dst.tracks[0])
    if wanted != got:
        return "mido: merged track differs%s" % _firstdifference(wanted[0], got[0])
    return None


def _midomerge(tracks):
    """mido's merge_tracks: every track's messages at their absolute times, sorted stably by
    time (so by track, then file order, at equal times), one end of track at the latest time.
    Done on the events here because merge_tracks itself fails on unknown meta types."""
    events, end = [], 0
    for track in tracks:
        trackevents, trackend = _midotrack(track)
        events.extend(trackevents)
        end = max([end, trackend] + [t for t, _ in trackevents])
    events.sort(key=lambda event: event[0])
    return events, end


def _firstdifference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return " at event %d: %s against %s" % (i, x, y)
    if len(a) != len(b):
        return ": %d events against %d" % (len(a), len(b))
    return " in its end time"


# ---- midicsv -----------------------------------------------------------------------------------

def _csvtracks(path):
    """{"header": (format, division), tracks: [(events, end time)]} from midicsv's listing."""
    out = subprocess.run(["midicsv", path], check=True, capture_output=True).stdout
    header, tracks = None, []
    for raw in out.decode("latin-1").splitlines():
        fields = [f.strip() for f in raw.split(",", 3)]
        track, time, kind = int(fields[0]), int(fields[1]), fields[2]
        rest = fields[3] if len(fields) > 3 else ""
        if kind == "Header":
            fmt, _count, division = (int(x) for x in rest.split(","))
            header = (fmt, division)
        elif kind == "Start_track":
            tracks.append([[], None])
        elif kind == "End_track":
            if tracks[-1][1] is None:
                tracks[-1][1] = time
        elif kind != "End_of_file":
            tracks[-1][0].append((time, _csvevent(kind, rest)))
    for t in tracks:
        if t[1] is None:
            t[1] = t[0][-1][0] if t[0] else 0
    return header, [tuple(t) for t in tracks]


def _csvevent(kind, rest):
    if kind in ("Note_on_c", "Note_off_c"):
        channel, note, velocity = (int(x) for x in rest.split(","))
        if velocity == 0:
            return ("Note_off_c", channel, note, 0)
    if kind in ("System_exclusive", "System_exclusive_packet"):
        data = [int(x) for x in rest.split(",")][1:]
        if data and data[-1] == 0xF7:
            data = data[:-1]
        return ("System_exclusive", _resetdevice(data))
    return (kind, rest)


def csvcopy(inpath, outpath):
    (h1, t1), (h2, t2) = _csvtracks(inpath), _csvtracks(outpath)
    if h1 != h2:
        return "midicsv: header %s against %s" % (h1, h2)
    if len(t1) != len(t2):
        return "midicsv: %d tracks against %d" % (len(t1), len(t2))
    for number, (a, b) in enumerate(zip(t1, t2), 1):
        if a != b:
            return "midicsv: track %d differs%s" % (number, _firstdifference(a[0], b[0]))
    return None


# ---- driver ------------------------------------------------------------------------------------

CHECKS = {"copy": (midocopy, csvcopy), "merge": (midomerge,)}


def main(manifest):
    failed = 0
    with open(manifest) as lines:
        for line in lines:
            mode, inpath, outpath = line.rstrip("\n").split("\t")
            name = "%s %s" % (mode, inpath.rsplit("/", 1)[-1])
            reason = None
            try:
                for check in CHECKS[mode]:
                    reason = check(inpath, outpath)
                    if reason:
                        break
            except Exception as e:  # a reader refusing the output is a failure too
                reason = "%s: %s" % (type(e).__name__, e)
            if reason:
                failed += 1
                print("FAIL %s: %s" % (name, reason))
            else:
                print("ok %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
