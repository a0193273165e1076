// sngdump: the song listing of an SNG file, and its refusals of files it cannot list.
#include "sngcomposer.h"
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

using sngcomposer::SngComposer;
using sngcomposer::TrackParams;
using testutil::run;
using testutil::RunResult;

namespace {

SngComposer twosongs() {
    SngComposer sng;
    sngcomposer::Song& song = sng.song(0).name("DEMO").tempo(112);
    song.master().bar(3, 4).bar(4, 4).end();
    TrackParams drums;
    drums.program = 10; // bank 0/1, program 74 with the first mapping
    song.channel(0, 9).params(0, drums);
    song.track(0)
        .call(5, sngcomposer::FIRSTBAR)
        .note(0, 36, 100, 48)
        .call(2, sngcomposer::NEXTBAR)
        .call(120, sngcomposer::NEXTBAR) // a number beyond the pool
        .end();                          // 5 records: 20 bytes, 32 with the padding
    TrackParams guitar;
    guitar.program = 130; // bank 62/0, program 25 with the second mapping
    guitar.altmapping = true;
    song.channel(5, 0).params(5, guitar);
    song.track(5).bar().note(0, 60, 80, 96).end(); // 12 bytes, 16 with the padding
    sng.song(3).name("EMPTY");
    return sng;
}

TEST(Sngdump, ListsEverySongWithItsTracks) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("two.sng"), twosongs().build());
    RunResult r = run({"sngdump", dir.file("two.sng")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "song 0 'DEMO': tempo 112, meter 3/4\n"
              "  track  0: channel 10, bank 0/1, program 74, 32 bytes, patterns 2 5 120 (not "
              "in the pool)\n"
              "  track  5: channel 1, bank 62/0, program 25 SteelGtr, 16 bytes, patterns none\n"
              "song 1 '': tempo 120, meter none, no track holds data\n"
              "song 2 '': tempo 120, meter none, no track holds data\n"
              "song 3 'EMPTY': tempo 120, meter none, no track holds data\n"
              "song 4 '': tempo 120, meter none, no track holds data\n"
              "song 5 '': tempo 120, meter none, no track holds data\n"
              "song 6 '': tempo 120, meter none, no track holds data\n"
              "song 7 '': tempo 120, meter none, no track holds data\n"
              "song 8 '': tempo 120, meter none, no track holds data\n"
              "song 9 '': tempo 120, meter none, no track holds data\n");
}

// Blocks are listed as the table gives them: a size that runs past the block's end event, a
// negative size, and a block that the end of the file cuts off.
TEST(Sngdump, ListsBlocksAsTheTableGivesThem) {
    SngComposer sng = twosongs();
    sng.overrideentry(sngcomposer::trackentry(0, 1), 0xFFF0); // track 0 grows, track 1 shrinks
    sngcomposer::Bytes file = sng.build();
    int32_t track5 = SngComposer::blockoffset(sng.entries(), sngcomposer::trackentry(0, 5));
    file.resize(static_cast<size_t>(track5) + 8); // track 5 loses its end event
    testutil::TempDir dir;
    testutil::writefile(dir.file("bad.sng"), file);
    RunResult r = run({"sngdump", dir.file("bad.sng")});
    EXPECT_EQ(r.status, 0) << r.err;
    const char* lines[] = {
        "  track  0: channel 10, bank 0/1, program 74, 1048320 bytes, patterns 2 5 120",
        "  track  1: channel 2, bank 0/1, program 64 SprnoSax, -1048288 bytes, patterns none\n",
        ("  track  5: channel 1, bank 62/0, program 25 SteelGtr, 16 bytes (cut off by the end of "
         "the file), patterns none\n"), // one line, written in two
    };
    for (const char* line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST(Sngdump, RefusesWhatItCannotList) {
    testutil::TempDir dir;
    sngcomposer::Bytes full = twosongs().build();
    testutil::writefile(dir.file("empty.sng"), {});
    testutil::writefile(dir.file("text.sng"), {'h', 'e', 'l', 'l', 'o'});
    testutil::writefile(dir.file("short.sng"),
                        sngcomposer::Bytes(full.begin(), full.begin() + 3700)); // table cut off
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{dir.file("empty.sng")}, 1, "sngdump: " + dir.file("empty.sng") + ": not a korg file\n"},
        {{dir.file("text.sng")}, 1, "sngdump: " + dir.file("text.sng") + ": not a korg file\n"},
        {{dir.file("short.sng")},
         1,
         "sngdump: " + dir.file("short.sng") +
             ": too short for an SNG file (3700 bytes; its fixed part is 3718)\n"},
        {{dir.file("missing.sng")},
         1,
         "sngdump: " + dir.file("missing.sng") + ": No such file or directory\n"},
        {{}, 2, "sngdump: missing file operand\nTry 'sngdump --help'.\n"},
        {{"a.sng", "b.sng"}, 2, "sngdump: extra operand 'b.sng'\nTry 'sngdump --help'.\n"},
        {{"-x"}, 2, "sngdump: unknown option -x\nTry 'sngdump --help'.\n"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> argv = {"sngdump"};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, k.status) << k.message;
        EXPECT_EQ(r.err, k.message);
        EXPECT_EQ(r.out, "");
    }
}

// An SNG file holds at most its fixed part and the farthest block its table can name
// (1,052,278 bytes); the mark "KORG" is checked before anything else is read. Larger inputs and
// inputs of anything else (an endless device, a sparse file of 4 GiB) end with a message.
TEST(Sngdump, LargeAndEndlessInputs) {
    testutil::TempDir dir;
    const sngcomposer::Bytes sng = twosongs().build();
    struct Case {
        const char* name;
        off_t size; // the song file grown (sparse) to this size; 0: a device named by `name`
        int status;
        std::string message; // after the input's name
    };
    const std::string larger = ": larger than an SNG file can be (more than 1052278 bytes)\n";
    const Case cases[] = {
        {"at-the-bound.sng", 1052278, 0, ""},
        {"one-byte-more.sng", 1052279, 1, larger},
        {"four-gib.sng", off_t{1} << 32, 1, larger},
        {"/dev/zero", 0, 1, ": not a korg file\n"},
    };
    RunResult plain;
    for (const Case& c : cases) {
        std::string input = c.name;
        if (c.size > 0) {
            input = dir.file(c.name);
            testutil::writefile(input, sng);
            ASSERT_EQ(::truncate(input.c_str(), c.size), 0);
        }
        RunResult r = run({"sngdump", input});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.message.empty() ? "" : "sngdump: " + input + c.message) << c.name;
        if (c.status == 0) {
            plain = r;
        } else {
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
    // What fits is listed from its bytes, the zero bytes after the blocks as nothing.
    EXPECT_EQ(plain.out.rfind("song 0 'DEMO': tempo 112, meter 3/4\n", 0), 0u) << plain.out;
}

// Song names in the listing: printable characters as they are, control characters, bytes above
// 7Eh, the backslash and the quote mark as \xNN.
TEST(Sngdump, NamesAreEscaped) {
    struct Case {
        std::string name;
        const char* printed;
    };
    const Case cases[] = {
        {"PLAIN", "'PLAIN'"},
        {std::string("A\x1B[2JB", 6), "'A\\x1B[2JB'"},
        {std::string("T\tN\nx", 5), "'T\\x09N\\x0Ax'"},
        {"it's\\", "'it\\x27s\\x5C'"},
        {"\xC4\x7F", "'\\xC4\\x7F'"},
    };
    testutil::TempDir dir;
    for (const Case& c : cases) {
        SngComposer sng;
        sng.song(0).name(c.name);
        testutil::writefile(dir.file("named.sng"), sng.build());
        RunResult r = run({"sngdump", dir.file("named.sng")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
                  std::string("song 0 ") + c.printed +
                      ": tempo 120, meter none, no track holds data");
    }
}

// A pipe is listed as the same bytes in a file are, named "-" (standard input) or /dev/stdin;
// one cut short is refused with its length, as the file is.
TEST(Sngdump, APipeListsAsTheFileDoes) {
    testutil::TempDir dir;
    const sngcomposer::Bytes sng = twosongs().build();
    testutil::writefile(dir.file("two.sng"), sng);
    testutil::writefile(dir.file("short.sng"), sngcomposer::Bytes(sng.begin(), sng.begin() + 3000));
    const RunResult file = run({"sngdump", dir.file("two.sng")});
    ASSERT_EQ(file.status, 0) << file.err;
    const std::string sngdump = "'" + testutil::program("sngdump") + "'";
    for (const char* name : {"-", "/dev/stdin"}) {
        RunResult r =
            run({"/bin/sh", "-c", "cat '" + dir.file("two.sng") + "' | " + sngdump + " " + name});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.out, file.out) << name;
        r = run({"/bin/sh", "-c", "cat '" + dir.file("short.sng") + "' | " + sngdump + " " + name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "sngdump: " + std::string(name) +
                             ": too short for an SNG file (3000 bytes; its fixed part is 3718)\n");
        EXPECT_EQ(r.out, "") << name;
    }
}

TEST(Sngdump, HelpAndVersion) {
    RunResult help = run({"sngdump", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("varnel -song #"), std::string::npos);
    EXPECT_NE(help.out.find("1 to 16"), std::string::npos);
    RunResult version = run({"sngdump", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find(MidiFile::version()), std::string::npos);
}

// Whatever the bytes after "KORG" say, the listing ends normally.
TEST(Sngdump, RandomTablesNeverCrash) {
    std::mt19937 random(7);
    testutil::TempDir dir;
    for (int i = 0; i < 20; ++i) {
        sngcomposer::Bytes bytes(4000 + random() % 4000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        bytes[0] = 'K', bytes[1] = 'O', bytes[2] = 'R', bytes[3] = 'G';
        testutil::writefile(dir.file("random.sng"), bytes);
        RunResult r = run({"sngdump", dir.file("random.sng")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
