/*
 * Writes the SNG bytes into a fresh scratch folder, runs varnel there and reads back what it left
 * before the folder is removed, so a Conversion holds copies and needs no file afterwards. The
 * composer overload only builds the bytes and hands them on.
 */
#include "varnelrun.h"

namespace varnelrun {

Conversion convert(const testutil::Bytes& sng, const std::vector<std::string>& options) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("song.sng"), sng);
    std::vector<std::string> argv = {testutil::program("varnel")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.file("song.sng"));
    argv.push_back(dir.file("song.mid"));
    Conversion c;
    c.result = testutil::run(argv);
    c.written = testutil::exists(dir.file("song.mid"));
    // The folder and its slash are cut off; song.sng is listed too unless the run removed it.
    for (const std::string& f : testutil::listfiles(dir.path()))
        c.folder.push_back(f.substr(dir.path().size() + 1));
    if (c.written) {
        c.mid = testutil::readfile(dir.file("song.mid"));
        try {
            c.smf = smfevents::parse(c.mid);
        } catch (const std::exception&) {
            // Left empty; tests that expect a file compare its bytes or track count.
        }
    }
    return c;
}

Conversion convert(const sngcomposer::SngComposer& sng, const std::vector<std::string>& options) {
    return convert(sng.build(), options);
}

std::string checkfailure(const std::string& text) {
    return "Assertion failed: " + text + ", file VARNEL";
}

} // namespace varnelrun
