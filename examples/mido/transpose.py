import sys, mido
mid = mido.MidiFile(sys.argv[1])
for track in mid.tracks:
    for msg in track:
        if msg.type in ('note_on', 'note_off') and msg.channel != 9:
            msg.note += 2
mid.save(sys.argv[2])
