// The master track of a song, from its track 16: the song's name, the starting tempo, a time
// signature wherever the meter changes and a tempo wherever controller 107 changes it.
#include "convert.h"
#include "output.h"
#include "songrun.h"
#include "tobrin.h"

namespace {

constexpr int16_t TRACKNAMEMETA = 3;
constexpr int16_t CLOCKSPERCLICK = 24;
constexpr int16_t THIRTYSECONDSPERQUARTER = 8;

int32_t microsperquarter(int16_t bpm) {
    return 60000000 / bpm;
}

void writesongname(SongWriter& midi, const SngParam& param) {
    int n = param.namelength();
    if (n > 0)
        midi.writemeta(TRACKNAMEMETA, static_cast<uint16_t>(n),
                       reinterpret_cast<const uint8_t*>(param.namebytes()));
}

} // namespace

void writemastertrack(SongRun& run, int16_t songno) {
    SongWriter& midi = run.writer();
    run.file.seek(run.adr.trackofs(songno, SNGMASTERTRACK));
    int32_t remaining = run.adr.tracksize(songno, SNGMASTERTRACK);
    int16_t num = 0; // matches no bar, so the first bar writes its time signature
    int16_t denom = 0;
    int16_t tempo = run.param.tempo();
    int32_t barstart = 0;
    int32_t lastbarend = 0;

    midi.begintrack();
    writesongname(midi, run.param);
    midi.writetempo(microsperquarter(tempo));
    while (remaining > 0) {
        const uint8_t* event = readevent(run.file);
        SngKind kind = sngkind(event);
        if (kind == SngKind::end) break;
        remaining -= SNGEVENTSIZE;
        if (kind == SngKind::bar) {
            SngBar bar(event);
            barstart = lastbarend;
            if (bar.num != num || bar.denom != denom) {
                num = bar.num;
                denom = bar.denom;
                advanceto(midi, barstart);
                midi.writetimesig(num, denom, CLOCKSPERCLICK, THIRTYSECONDSPERQUARTER);
            }
            lastbarend += bar.length();
        } else if (kind == SngKind::control) {
            SngControl control(event);
            if (control.controller != TEMPOCONTROLLER) continue;
            int16_t newtempo = static_cast<int16_t>(control.value + TEMPOOFFSET);
            if (newtempo == tempo) continue;
            tempo = newtempo;
            advanceto(midi, barstart + control.time);
            midi.writetempo(microsperquarter(tempo));
        }
    }
    // The track ends with its last event, not at the end of its last bar.
    midi.endtrack();
}
