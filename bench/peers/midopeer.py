"""Peer of the parse, copy and merge benchmarks: mido loads a Standard MIDI File; loads and
saves it; or merges its tracks into one (merge_tracks) and saves that as a format 0 file.

usage: midopeer.py load in.mid | copy in.mid out.mid | merge in.mid out.mid
"""
import sys

import mido


def main(argv):
    task = argv[1] if len(argv) > 1 else ""
    if task == "load" and len(argv) == 3:
        mido.MidiFile(argv[2])
    elif task == "copy" and len(argv) == 4:
        mido.MidiFile(argv[2]).save(argv[3])
    elif task == "merge" and len(argv) == 4:
        source = mido.MidiFile(argv[2])
        merged = mido.MidiFile(type=0, ticks_per_beat=source.ticks_per_beat)
        merged.tracks.append(mido.merge_tracks(source.tracks))
        merged.save(argv[3])
    else:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
