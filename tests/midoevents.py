"""Lists the events of MIDI files as mido reads them, one normalised line per event.

Usage: midoevents.py FILE...
For each file prints "=== FILE", then either "!!! mido: REASON" when mido rejects the file, or
    0 0 header FORMAT DIVISION
    TRACK 0 begintrack                      for each track, counted from 1
    TRACK TICK KIND VALUE...                for each event, at its absolute tick
The kinds and their values are those of the tobrin reader's handlers, so that the lines of
both readers can be compared as they stand:
    noteon CH NOTE VEL, noteoff CH NOTE VEL   (a note on with velocity 0 is a note off)
    keypressure CH NOTE P, control CH CTRL VAL, program CH P, channelpressure CH P,
    pitchbend CH VALUE                        (0 to 16383, 8192 the centre)
    sysex HEX                                 (the bytes between F0 and the closing F7)
    songposition V, songselect S, tunerequest, clock, songstart, songcontinue, songstop,
    activesensing
    seqnum N, text TYPE HEX, chprefix CH, port P, endoftrack, tempo US,
    smpte RATE H M S F SF, timesig NUM DEN CLOCKS 32NDS, keysig SF MINOR, meta TYPE HEX
A meta event takes its special form only with the standard length (and, for time and key
signatures, values in range); any other stays "meta TYPE HEX".
"""
import sys

import mido


def hexof(data):
    return "".join("%02X" % b for b in data)


def metaline(mtype, data):
    n = len(data)
    if mtype == 0x00 and n == 2:
        return "seqnum %d" % (data[0] * 256 + data[1])
    if 0x01 <= mtype <= 0x0F:
        return "text %d %s" % (mtype, hexof(data))
    if mtype == 0x20 and n == 1:
        return "chprefix %d" % data[0]
    if mtype == 0x21 and n == 1:
        return "port %d" % data[0]
    if mtype == 0x2F:
        return "endoftrack"
    if mtype == 0x51 and n >= 3:
        return "tempo %d" % (data[0] << 16 | data[1] << 8 | data[2])
    if mtype == 0x54 and n == 5:
        return "smpte %d %d %d %d %d %d" % (data[0] >> 5, data[0] & 0x1F, *data[1:])
    if mtype == 0x58 and n == 4 and data[1] <= 8:
        return "timesig %d %d %d %d" % (data[0], 1 << data[1], data[2], data[3])
    if mtype == 0x59 and n == 2:
        sf = data[0] - 256 if data[0] >= 128 else data[0]
        if -7 <= sf <= 7 and data[1] <= 1:
            return "keysig %d %d" % (sf, data[1])
    return "meta %d %s" % (mtype, hexof(data))


def metadata(msg):
    raw = msg.bytes()  # FF, type, length quantity, data
    pos = 2
    while raw[pos] & 0x80:
        pos += 1
    return raw[1], raw[pos + 1:]


SYSTEM = {
    "tune_request": "tunerequest",
    "clock": "clock",
    "start": "songstart",
    "continue": "songcontinue",
    "stop": "songstop",
    "active_sensing": "activesensing",
}


def eventline(msg):
    if msg.is_meta:
        return metaline(*metadata(msg))
    t = msg.type
    if t == "note_on" and msg.velocity > 0:
        return "noteon %d %d %d" % (msg.channel, msg.note, msg.velocity)
    if t in ("note_on", "note_off"):
        return "noteoff %d %d %d" % (msg.channel, msg.note, msg.velocity)
    if t == "polytouch":
        return "keypressure %d %d %d" % (msg.channel, msg.note, msg.value)
    if t == "control_change":
        return "control %d %d %d" % (msg.channel, msg.control, msg.value)
    if t == "program_change":
        return "program %d %d" % (msg.channel, msg.program)
    if t == "aftertouch":
        return "channelpressure %d %d" % (msg.channel, msg.value)
    if t == "pitchwheel":
        return "pitchbend %d %d" % (msg.channel, msg.pitch + 8192)
    if t == "sysex":
        return "sysex %s" % hexof(msg.data)
    if t == "songpos":
        return "songposition %d" % msg.pos
    if t == "song_select":
        return "songselect %d" % msg.song
    if t in SYSTEM:
        return SYSTEM[t]
    return "unknown %s" % hexof(msg.bytes())


def dump(path):
    try:
        mid = mido.MidiFile(path)
    except Exception as e:  # mido rejects the file: say why, in one line
        return ["!!! mido: %s %s" % (type(e).__name__, str(e).splitlines()[0] if str(e) else "")]
    lines = ["0 0 header %d %d" % (mid.type, mid.ticks_per_beat)]
    for number, track in enumerate(mid.tracks, 1):
        lines.append("%d 0 begintrack" % number)
        tick = 0
        for msg in track:
            tick += msg.time
            lines.append("%d %d %s" % (number, tick, eventline(msg)))
    return lines


def main(paths):
    out = sys.stdout
    for path in paths:
        out.write("=== %s\n" % path)
        out.write("\n".join(dump(path)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
