// Writes a one-note file through the installed library, copies it with channel 1 moved to 10
// (MidiCopier: a class the library compiles from a template), saves it with its note up 2
// through the layer in namespace tobrin (tobrin::read, tobrin::save), and prints the three
// files' bytes in hexadecimal, one line each.
#include <tobrin.h>

#include <cstdio>
#include <string>

namespace {

bool printbytes(const char* name) {
    MidiFile file(name, nullptr, 1);
    const uint8_t* bytes = file.access(0, static_cast<uint16_t>(file.midilength()));
    if (!bytes) return false;
    for (int32_t i = 0; i < file.midilength(); ++i) std::printf(i ? " %02X" : "%02X", bytes[i]);
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string copy = std::string(argv[1]) + ".copy.mid";
    const std::string moved = std::string(argv[1]) + ".moved.mid";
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
    {
        MidiCopier copier(argv[1], nullptr, MidiFile::READWHOLE);
        MidiWriter writer(copy.c_str());
        if (!copier.isopen() || !writer.isopen()) return 1;
        copier.mapchannel(0, 9);
        copier.setwriter(&writer);
        if (!copier.readfile()) return 1;
        copier.clearwriter();
    }
    {
        tobrin::Result<tobrin::File> file = tobrin::read(argv[1]);
        if (!file) return tobrin::report(file.error(), argv[1]);
        for (tobrin::Event& e : file->tracks.at(0).events) e.transpose(2);
        if (tobrin::Result<void> saved = tobrin::save(*file, moved); !saved)
            return tobrin::report(saved.error(), moved);
    }
    return printbytes(argv[1]) && printbytes(copy.c_str()) && printbytes(moved.c_str()) ? 0 : 1;
}
