// The single-song conversion called in-process, as the web page calls it: a failed check that
// throws back to the caller ends only that conversion, and the next one writes what the program
// writes; --help and --version return to the caller.
#include "midicheck.h"
#include "run.h"
#include "sngcomposer.h"
#include "testutil.h"
#include "varnel.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using testutil::TempDir;

namespace {

struct CheckFailed {
    std::string text;
};

void throwing(const char* text, const char*, int) {
    throw CheckFailed{text};
}

// The broken song's check fails in the middle of its track, with a note held over the bar line
// still waiting in the note-off table, the writer open and the song file loaded: nothing of it
// may reach the next conversion.
TEST(InProcess, AFailedCheckEndsOnlyItsConversion) {
    sngcomposer::SngComposer sng;
    sng.song(0).name("GOOD").track(0).bar().note(0, 60, 100, 96).note(96, 62, 90, 96).end();
    sng.song(1)
        .name("BROKEN")
        .track(0)
        .bar()
        .note(0, 64, 100, sngcomposer::TIE)
        .call(120, sngcomposer::NEXTBAR)
        .end();
    TempDir dir;
    testutil::writefile(dir.file("in.sng"), sng.build());
    testutil::RunResult r =
        testutil::run({"varnel", "-song", "0", dir.file("in.sng"), dir.file("program.mid")});
    ASSERT_EQ(r.status, 0) << r.err;
    const testutil::Bytes expected = testutil::readfile(dir.file("program.mid"));

    tobrin::setcheckhandler(throwing);
    for (int round = 0; round < 3; ++round) {
        std::string failed;
        try {
            convertsongfile(dir.file("in.sng").c_str(), 1, dir.file("broken.mid").c_str());
        } catch (const CheckFailed& failure) {
            failed = failure.text;
        }
        EXPECT_EQ(failed, "patno >= 0 && patno < 100");
        EXPECT_FALSE(testutil::exists(dir.file("broken.mid")));
        EXPECT_EQ(convertsongfile(dir.file("in.sng").c_str(), 0, dir.file("good.mid").c_str()), 0);
        EXPECT_EQ(testutil::readfile(dir.file("good.mid")), expected) << round;
    }
    tobrin::setcheckhandler(nullptr);
    // Nothing stray left beside the outputs.
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 3u);
}

// --help and --version give the caller their answer and status 0 and return to it: the process
// goes on (here, to end with a status of its own), as the web page's module must.
TEST(InProcess, HelpAndVersionReturnToTheCaller) {
    for (const char* first : {"--help", "--version"}) {
        char program[] = "varnel";
        std::string option = first;
        char* argv[] = {program, option.data(), nullptr};
        constexpr int RETURNED = 42;
        EXPECT_EXIT(
            {
                const int status = varnelmain(2, argv);
                std::_Exit(status == 0 ? RETURNED : 1);
            },
            ::testing::ExitedWithCode(RETURNED), "")
            << first;
    }
}

} // namespace
