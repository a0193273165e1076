/*
 * Shifts notes up by 2 and saves the result; the drum channel stays as it is, since its notes pick
 * instruments.
 */
#include <tobrin.h>
int main(int, char** argv) {
    auto file = tobrin::read(argv[1]);
    if (!file) return tobrin::report(file.error(), argv[1]);
    for (tobrin::Track& track : file->tracks)
        for (tobrin::Event& e : track.events)
            if (e.isnote() && e.channel() != tobrin::drums) e.transpose(2);
    if (auto saved = tobrin::save(*file, argv[2]); !saved)
        return tobrin::report(saved.error(), argv[2]);
}
