/*
 * Appends the second file's tracks to the first's and saves them as format 1; ticks are not
 * rescaled, so the divisions must match.
 */
#include <tobrin.h>
int main(int, char** argv) {
    auto a = tobrin::read(argv[1]), b = tobrin::read(argv[2]);
    if (!a || !b) return tobrin::report((a ? b : a).error(), argv[a ? 2 : 1]);
    if (a->division != b->division) return std::fputs("the divisions differ\n", stderr), 1;
    a->format = 1;
    a->tracks.insert(a->tracks.end(), b->tracks.begin(), b->tracks.end());
    if (auto saved = tobrin::save(*a, argv[3]); !saved)
        return tobrin::report(saved.error(), argv[3]);
}
