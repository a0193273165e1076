/*
 * Prints the start in seconds, channel, note and velocity of each note-on, timed by one tempo map
 * of the file.
 */
#include <tobrin.h>
int main(int, char** argv) {
    auto file = tobrin::read(argv[1]);
    if (!file) return tobrin::report(file.error(), argv[1]);
    tobrin::TempoMap time = tobrin::tempomap(*file);
    for (auto [e, track] : tobrin::merged(*file))
        if (e->isnoteon())
            std::printf("%.6f %d %d %d\n", time.seconds(e->tick), e->channel().number(),
                        e->note(), e->velocity());
}
