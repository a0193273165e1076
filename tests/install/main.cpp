// Writes a one-note file through the installed library and prints its bytes in hexadecimal.
#include <tobrin.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    {
        MidiWriter writer(argv[1]);
        if (!writer.isopen()) return 1;
        writer.writeheader(1, 0, 96);
        writer.begintrack();
        writer.writenoteon(0, 60, 100);
        writer.addtime(96);
        writer.writenoteoff(0, 60, 0);
        writer.endtrack();
    }
    MidiFile file(argv[1], nullptr, 1);
    const uint8_t* bytes = file.access(0, static_cast<uint16_t>(file.midilength()));
    if (!bytes) return 1;
    for (int32_t i = 0; i < file.midilength(); ++i) std::printf(i ? " %02X" : "%02X", bytes[i]);
    std::printf("\n");
    return 0;
}
