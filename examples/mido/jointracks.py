import sys, mido
a, b = mido.MidiFile(sys.argv[1]), mido.MidiFile(sys.argv[2])
if a.ticks_per_beat != b.ticks_per_beat:
    sys.exit('the divisions differ')
out = mido.MidiFile(type=1, ticks_per_beat=a.ticks_per_beat)
out.tracks = a.tracks + b.tracks
out.save(sys.argv[3])
