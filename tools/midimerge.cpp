// midimerge: merges the tracks of a Standard MIDI File into one, written as a format 0 file,
// with channels moved or dropped.
#include "copytool.h"

#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {

const char HELP[] =
    "usage: midimerge [--map FROM=TO]... [--drop CH]... in.mid out.mid\n"
    "Writes a Standard MIDI File as a format 0 file: one track holding the events of all\n"
    "tracks at their times. Events at the same time keep the order of their tracks, then\n"
    "their order within the track.\n"
    "\n"
    "  --map FROM=TO  write the events of channel FROM on channel TO\n"
    "  --drop CH      leave out the events of channel CH\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Channels are numbered 1 to 16, as musicians count them (10 is the General MIDI\n"
    "drum channel). Options apply in the order given; a later one for the same channel wins.\n"
    "The output appears only when the whole input was read and written.\n"
    "Exit status: 0 merged, 1 input unreadable or output not written, 2 bad arguments.\n";

class Merger : public MidiMergeCopier {
  public:
    // Opened here rather than by the base constructor, so that this class's header runs.
    explicit Merger(const char* name) : MidiMergeCopier(nullptr, nullptr, READWHOLE) {
        file_ = openbuffered(name);
        headerread_ = open(name, file_, READWHOLE) != 0;
    }

    ~Merger() override {
        close();
        if (file_) std::fclose(file_);
    }

    void header(int16_t format, int16_t ntracks, int16_t division) override {
        announced_ = ntracks;
        MidiMergeCopier::header(format, ntracks, division);
    }

    int copy() {
        // A header that announces no track leaves nothing to merge, and nothing reports it.
        if (headerread_ && announced_ == 0) {
            error("the header announces no track: nothing to merge");
            return 0;
        }
        return readfile();
    }

  private:
    // The merge moves between the tracks' positions for every event. With the file's bytes in
    // memory, each of those moves is a step through memory rather than a seek and a read of
    // the file. A file too large for that (or one that cannot be loaded) is read from disk.
    FILE* openbuffered(const char* name) {
        FILE* file = std::fopen(name, "rb");
        if (!file) return nullptr;
        struct stat st;
        if (::fstat(::fileno(file), &st) != 0 || st.st_size <= 0 || st.st_size > LARGESTBUFFER)
            return file;
        size_t size = static_cast<size_t>(st.st_size);
        buffer_.reset(new (std::nothrow) char[size]);
        if (!buffer_ || std::fread(buffer_.get(), 1, size, file) != size) {
            std::rewind(file);
            return file;
        }
        FILE* memory = ::fmemopen(buffer_.get(), size, "rb");
        if (!memory) {
            std::rewind(file);
            return file;
        }
        std::fclose(file);
        return memory;
    }

    static constexpr off_t LARGESTBUFFER = 64 * 1024 * 1024;

    std::unique_ptr<char[]> buffer_; // the file's bytes when read from memory
    FILE* file_ = nullptr;
    int16_t announced_ = -1;
    bool headerread_ = false;
};

} // namespace

int main(int argc, char** argv) {
    return copytool::copymain<Merger>("midimerge", HELP, argc, argv);
}
