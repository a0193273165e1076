import sys, mido
now = 0.0
for msg in mido.MidiFile(sys.argv[1]):
    now += msg.time
    if msg.type == 'note_on' and msg.velocity > 0:
        print('%.6f %d %d %d' % (now, msg.channel + 1, msg.note, msg.velocity))
