// The output names of varnel --all: STEM-N-NAME.mid, and the suffixes of names given twice.
#include "songname.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(SongName, MadeFromTheInputTheNumberAndTheName) {
    using namespace std::string_literals;
    struct Case {
        std::string input;
        int songno;
        std::string name;
        std::string expected;
    } cases[] = {
        {"demo.sng", 0, "DEMO SONG", "demo-0-DEMO_SONG.mid"},
        {"floppy/disk 1/demo.sng", 3, "WALTZ", "demo-3-WALTZ.mid"},
        {"a.b.SNG", 9, "X", "a_b-9-X.mid"},
        {"demo", 1, "A", "demo-1-A.mid"},                     // no extension
        {"demo.sng", 3, "", "demo-3.mid"},                    // no name: no dash either
        {".sng", 2, "A", "song-2-A.mid"},                     // an empty stem
        {"dir/", 2, "A", "song-2-A.mid"},                     // no file name at all
        {"..sng", 0, "A", "_-0-A.mid"},                       // a dot is no byte of a name
        {"demo.sng", 4, "../../etc", "demo-4-______etc.mid"}, // no separator, no leading dot
        {"demo.sng", 5, "a/b\\c:d", "demo-5-a_b_c_d.mid"},
        {"demo.sng", 6, "-_az09AZ", "demo-6--_az09AZ.mid"},
        {"demo.sng", 7, "\x01\x7f\x80\xff", "demo-7-____.mid"},   // control and high bytes
        {"demo.sng", 8, "AB\0CD"s, "demo-8-AB.mid"},              // up to the first zero byte
        {"demo.sng", 8, "ABCDEFGHIJKL", "demo-8-ABCDEFGHIJ.mid"}, // ten bytes at most
        {"M\xc3\xbcller.sng", 0, "LIED", "M__ller-0-LIED.mid"},   // every byte on its own
    };
    for (const Case& k : cases)
        EXPECT_EQ(songfilename(k.input, k.songno, k.name), k.expected) << k.input << " " << k.name;
}

TEST(SongName, NamesGivenTwiceGetSuffixes) {
    UniqueNames names;
    const std::vector<std::pair<std::string, std::string>> given = {
        {"demo-0-A.mid", "demo-0-A.mid"},
        {"demo-0-A.mid", "demo-0-A-2.mid"},
        {"demo-0-A.mid", "demo-0-A-3.mid"},
        {"demo-0-A-2.mid", "demo-0-A-2-2.mid"},
        {"demo-1.mid", "demo-1.mid"},
        {"demo-0-A-4.mid", "demo-0-A-4.mid"},
        {"demo-0-A.mid", "demo-0-A-5.mid"}, // -4 is taken already
        {"x", "x"},
        {"x", "x-2"},
    };
    for (const auto& [name, expected] : given) EXPECT_EQ(names.give(name), expected) << name;
}

} // namespace
