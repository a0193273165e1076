// Memory running out: every program, run under a limit on its address space (ulimit -v) from the
// least it starts with up to what its run needs, ends with one of the statuses it documents (0,
// or 1 with a message that names it), never with an abort; where a run fails for want of memory
// it says so.
#include "sngcomposer.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

using testutil::RunResult;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESSSANITIZER = true; // reserves far more address space than any limit here
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESSSANITIZER = true;
#else
constexpr bool ADDRESSSANITIZER = false;
#endif
#else
constexpr bool ADDRESSSANITIZER = false;
#endif

RunResult limited(int kib, const std::string& command) {
    return testutil::run(
        {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec " + command});
}

// A song file near the table's reach whose pattern calls make the converter build its index.
testutil::Bytes bigsong() {
    sngcomposer::SngComposer sng;
    sngcomposer::Events& pattern = sng.pattern(0);
    pattern.bar(4, 4, sngcomposer::FIRSTBAR, 0).note(0, 60, 100, 96);
    for (int i = 0; i < 120000; ++i) pattern.control(400 + i % 100, 7, 64); // past the bar
    pattern.end();
    for (int t = 0; t < 16; ++t) {
        sngcomposer::Events& track = sng.song(0).track(t);
        for (int b = 0; b < 8000; ++b) track.call(0, sngcomposer::FIRSTBAR);
        track.end();
    }
    return sng.build();
}

// 65,535 tracks of one note each.
testutil::Bytes manytracks() {
    testutil::Bytes file = testutil::hex("4D 54 68 64 00 00 00 06 00 01 FF FF 00 60");
    for (int i = 0; i < 65535; ++i) {
        const testutil::Bytes track =
            testutil::hex("4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00");
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

TEST(OutOfMemory, EveryProgramEndsWithADocumentedStatus) {
    if (ADDRESSSANITIZER) GTEST_SKIP() << "the address sanitizer needs more address space";
    testutil::TempDir dir;
    testutil::writefile(dir.file("big.sng"), bigsong());
    testutil::writefile(dir.file("many.mid"), manytracks());
    struct Case {
        const char* program;
        std::string arguments;
        bool mustrunout; // some limit makes the run fail for want of memory
    };
    const std::string out = dir.file("out.mid");
    const Case cases[] = {
        {"varnel", dir.file("big.sng") + " " + out, true},
        {"sngdump", dir.file("big.sng"), true},
        {"mididump", dir.file("many.mid"), false},
        {"midicopy", dir.file("many.mid") + " " + out, false},
        {"midimerge", dir.file("many.mid") + " " + out, false},
        {"midiroll", dir.file("many.mid") + " " + out, false}, // its picture under that name
    };
    for (const Case& c : cases) {
        const std::string program = testutil::program(c.program);
        int kib = 1024;
        // The least it starts with: below that the loader cannot map the program (127).
        auto starts = [&](int k) {
            const int status = limited(k, program + " > /dev/null 2>&1").status;
            return status >= 0 && status < 100;
        };
        while (kib < 65536 && !starts(kib)) kib += 512;
        ASSERT_LT(kib, 65536) << c.program << " does not start under 64 MiB";
        bool ranout = false, completed = false;
        for (; kib < 131072 && !completed; kib += 512) {
            RunResult r = limited(kib, program + " " + c.arguments + " > /dev/null");
            SCOPED_TRACE(std::string(c.program) + " under " + std::to_string(kib) + " KiB");
            ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << ": " << r.err;
            completed = r.status == 0;
            if (r.status == 1) {
                EXPECT_NE(r.err.find(c.program), std::string::npos) << r.err;
                if (r.err.find("out of memory") != std::string::npos) ranout = true;
                EXPECT_FALSE(testutil::exists(out)) << "a failed run left its output";
            }
        }
        EXPECT_TRUE(completed) << c.program;
        EXPECT_TRUE(ranout || !c.mustrunout) << c.program << " never ran out of memory";
        std::remove(out.c_str());
    }
}

} // namespace
