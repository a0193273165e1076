// sngdump --json: the listing's facts as one JSON document, read back by Python's json and
// compared with the listing; the document's bytes for a small file; the refusals unchanged.
#include "sngcomposer.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

using sngcomposer::SngComposer;
using testutil::run;
using testutil::RunResult;

namespace {

// Reads a listing, a JSON document and the SNG file and prints "same" when they hold the same
// facts, else what differs.
const char* COMPARE = R"(
import json, re, sys
listing = open(sys.argv[1], 'rb').read().decode('latin-1').splitlines()
doc = json.load(open(sys.argv[2], encoding='utf-8'))
songs = []
# The listing's names escape every byte outside printable ASCII, the backslash and the quote
# as \xNN.
def unescaped(name):
    assert re.fullmatch(r"([ -&(-\[\]-~]|\\x[0-9A-F]{2})*", name), 'not escaped: ' + name
    return re.sub(r'\\x([0-9A-F]{2})', lambda e: chr(int(e[1], 16)), name)
SONG = re.compile(r"^song (\d) '(.*)': tempo (\d+), meter (none|(\d+)/(\d+))(, no track holds data)?$")
TRACK = re.compile(r"^  track +(\d+): channel (\d+)( \(invalid\))?, bank (\d+)/(\d+), "
                   r"program (\d+)( (\S+))?, (-?\d+) bytes( \(cut off by the end of the file\))?, "
                   r"patterns (.*)$")
for line in listing:
    m = SONG.match(line)
    if m:
        songs.append({'song': int(m[1]), 'namebytes': list(unescaped(m[2]).encode('latin-1')),
                      'tempo': int(m[3]),
                      'meter': None if m[4] == 'none' else
                               {'numerator': int(m[5]), 'denominator': int(m[6])},
                      'empty': m[7] is not None, 'tracks': []})
        continue
    m = TRACK.match(line)
    assert m, 'unknown line: ' + line
    byte = int(m[2])
    patterns = [] if m[11] == 'none' else \
        [int(p) for p in m[11].replace(' (not in the pool)', '').split()]
    songs[-1]['tracks'].append({
        'track': int(m[1]), 'channel': None if m[3] else byte,
        'channelbyte': byte if m[3] else byte - 1,
        'bank': {'msb': int(m[4]), 'lsb': int(m[5])}, 'program': int(m[6]),
        'programname': m[8], 'size': int(m[9]), 'cut': m[10] is not None,
        'patterns': patterns})
assert doc['file'] == sys.argv[3], doc['file']
sng = open(sys.argv[3], 'rb').read()
for song in doc['songs']:
    # namebytes are the ten bytes of the name's field, after the file's 16-byte header and the
    # parameters of the songs before (296 bytes each) at offset 53; the name, as the listing
    # has it, ends at the first zero byte.
    field = song['namebytes']
    at = 16 + 296 * song['song'] + 53
    field == list(sng[at:at + 10]) or print('namebytes are not the field as stored', song)
    song['namebytes'] = field[:field.index(0)] if 0 in field else field
    song['namebytes'] == list(song['name'].encode('latin-1')) or print('name differs', song)
    del song['name']
print('same' if doc['songs'] == songs else 'differ:\n%s\n%s' % (doc['songs'], songs))
)";

// Songs with every kind of track the listing tells apart.
SngComposer variety() {
    // The apostrophe and the backslash in this name are the two printable characters that COMPARE
    // accepts only as \x27 and \x5C, so the name checks the listing's escapes. Its 9 bytes leave a
    // zero in the ten-byte field. The ten letters of song 9 leave none, and the name then ends
    // with the field.
    SngComposer sng;
    sngcomposer::Song& song = sng.song(0).name("O'K \"a\\b\"").tempo(285);
    song.master().bar(7, 8).end();
    // The second argument is the channel byte, counted from 0: 9 is listed as channel 10. A byte
    // that is no channel, like the 20 below, is listed unchanged and marked invalid, so COMPARE
    // subtracts 1 only from the valid ones.
    song.channel(0, 9).params(0, {.program = 10}); // a drum program that is no kit: no name
    song.track(0).call(5, sngcomposer::FIRSTBAR).call(120, sngcomposer::NEXTBAR).call(5, 1).end();
    song.channel(5, 0).params(5, {.program = 130, .altmapping = true});
    song.track(5).bar().note(0, 60, 80, 96).end();
    song.channel(6, 20).track(6).bar().end(); // a channel byte that is no channel
    // Song 3 has a name and a tempo but no track; both facts must still agree in the two outputs.
    sng.song(3).name("EMPTY").tempo(30);
    sng.song(9).name("ABCDEFGHIJ").master().bar(2, 16).end();
    return sng;
}

// Dumps the file once as a listing and once as JSON, then has COMPARE parse both and check the
// name fields against the SNG file itself. The ASSERTs leave only this function, so a caller goes
// on to its next file; the label tells which one failed.
void expectsamefacts(const std::string& sng, const std::string& label) {
    testutil::TempDir dir;
    RunResult listing = run({"sngdump", sng});
    RunResult json = run({"sngdump", "--json", sng});
    ASSERT_EQ(listing.status, 0) << label << listing.err;
    ASSERT_EQ(json.status, 0) << label << json.err;
    EXPECT_EQ(json.err, "") << label;
    testutil::writefile(dir.file("listing"), {listing.out.begin(), listing.out.end()});
    testutil::writefile(dir.file("doc.json"), {json.out.begin(), json.out.end()});
    RunResult r =
        run({"/usr/bin/python3", "-c", COMPARE, dir.file("listing"), dir.file("doc.json"), sng});
    // The output must be exactly this line, which also covers the script's other failures: a wrong
    // name field prints a line of its own before "same", and a failed assert or an exception
    // leaves "same" unprinted, with the traceback in r.err.
    EXPECT_EQ(r.out, "same\n") << label << "\n" << r.err << json.out;
}

TEST(SngdumpJson, HoldsTheListingsFacts) {
    testutil::TempDir dir;
    expectsamefacts(testutil::sourcedir() + "/examples/demo.sng", "demo");
    testutil::writefile(dir.file("variety.sng"), variety().build());
    expectsamefacts(dir.file("variety.sng"), "variety");
    // Blocks as the table gives them: a negative size and a block cut off by the end.
    SngComposer sng = variety();
    // As a signed 16-bit number 0xFFF0 is -16. The size in COMPARE's track pattern allows a minus
    // sign for this case.
    sng.overrideentry(sngcomposer::trackentry(0, 1), 0xFFF0);
    sngcomposer::Bytes file = sng.build();
    // Keeps the first 8 bytes of track 5's block, so the size in the table reaches past the end of
    // the file. The offset is taken from the entries with the override already in place, the same
    // table that build() was called with.
    file.resize(static_cast<size_t>(
                    SngComposer::blockoffset(sng.entries(), sngcomposer::trackentry(0, 5))) +
                8);
    testutil::writefile(dir.file("cut.sng"), file);
    expectsamefacts(dir.file("cut.sng"), "cut");
    // Random tables and parameters, with printable names; after a name's zero byte its field
    // holds any bytes.
    std::mt19937 random(11);
    // The seed is fixed and mt19937's sequence is set by the C++ standard, so these are the same
    // twelve files on each run, and the number in the label is enough to find a failing one again.
    for (int i = 0; i < 12; ++i) {
        // Sizes run from 4000 to 11999 bytes. The last name field ends at 16 + 296 * 9 + 53 + 10 =
        // 2743, so the writes below stay inside. The minimum also has to be a length sngdump
        // accepts: RefusesAsTheListingDoes expects a file of 3700 bytes to be refused.
        sngcomposer::Bytes bytes(4000 + random() % 8000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        bytes[0] = 'K', bytes[1] = 'O', bytes[2] = 'R', bytes[3] = 'G';
        for (int s = 0; s < 10; ++s) {
            const int length = static_cast<int>(random() % 11);
            // Gives 0x20 to 0x7E only. A stray byte such as 0x80 becomes U+FFFD in the JSON name,
            // which COMPARE could not encode back to Latin-1.
            for (int k = 0; k < length; ++k)
                bytes[static_cast<size_t>(16 + 296 * s + 53 + k)] =
                    static_cast<uint8_t>(0x20 + random() % 95);
            // A name of ten characters fills its field and gets no zero; one written at offset 10
            // would land on the byte after the field.
            if (length < 10) bytes[static_cast<size_t>(16 + 296 * s + 53 + length)] = 0;
        }
        testutil::writefile(dir.file("random.sng"), bytes);
        expectsamefacts(dir.file("random.sng"), "random " + std::to_string(i));
    }
}

// The text of a song nothing was set in, with no comma or newline after it, since the caller puts
// the separator in front. The name is empty, yet namebytes still shows all ten bytes of the field.
std::string emptysong(int song) {
    return "    {\n      \"song\": " + std::to_string(song) +
           ",\n      \"name\": \"\",\n      \"namebytes\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],\n"
           "      \"tempo\": 120,\n"
           "      \"meter\": null,\n      \"empty\": true,\n      \"tracks\": []\n    }";
}

TEST(SngdumpJson, TheDocumentsBytes) {
    // The name below is given with its length, 9, because a string made from the bare literal
    // would stop at the zero and lose the Z. The tenth byte of the field stays 0.
    SngComposer sng;
    // After the name's zero byte the field holds more that is no part of the name.
    sngcomposer::Song& song =
        sng.song(0).name(std::string("A\x01\"\\\x7f\x80\xff\0Z", 9)).tempo(96);
    song.master().bar(6, 8).end();
    // Program 0 is expected as 64 in bank 0/1, the same values as track 4, which sets no
    // parameters. Only the channel differs: on channel byte 9 the program's name is a drum kit's.
    song.channel(2, 9).params(2, {.program = 0});
    // Pattern 7 is called twice and before 3, but the document must give [3, 7]: each pattern
    // once, in ascending order.
    song.track(2).call(7, sngcomposer::FIRSTBAR).call(3, 1).call(7, 2).end();
    // 16 is the first byte past the sixteen channels, so "channel" is null and "channelbyte" keeps
    // the number.
    song.channel(4, 16).track(4).bar().end();
    testutil::TempDir dir;
    const std::string name =
        dir.file("M\xc3\xbcller\x01\xff.sng"); // UTF-8, a control, a stray byte
    testutil::writefile(name, sng.build());
    RunResult r = run({"sngdump", "--json", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Control characters below 0x20 are escaped, 0x7F and valid UTF-8 pass unchanged, and each
    // stray byte becomes U+FFFD (EF BF BD). That loses the byte's value, which for a song name is
    // still in namebytes. The directory goes in unescaped, so the test needs a temporary path
    // without quotes, backslashes or control characters.
    std::string expected =
        "{\n  \"file\": \"" + dir.path() +
        "/M\xc3\xbcller\\u0001\xef\xbf\xbd.sng\",\n  \"songs\": [\n"
        "    {\n"
        "      \"song\": 0,\n"
        "      \"name\": \"A\\u0001\\\"\\\\\x7f\xef\xbf\xbd\xef\xbf\xbd\",\n"
        "      \"namebytes\": [65, 1, 34, 92, 127, 128, 255, 0, 90, 0],\n"
        "      \"tempo\": 96,\n"
        "      \"meter\": {\"numerator\": 6, \"denominator\": 8},\n"
        "      \"empty\": false,\n"
        "      \"tracks\": [\n"
        "        {\"track\": 2, \"channel\": 10, \"channelbyte\": 9, \"bank\": "
        "{\"msb\": 0, \"lsb\": 1}, \"program\": 64, \"programname\": \"Dr6\", "
        "\"size\": 16, \"cut\": false, \"patterns\": [3, 7]},\n"
        "        {\"track\": 4, \"channel\": null, \"channelbyte\": 16, \"bank\": "
        "{\"msb\": 0, \"lsb\": 1}, \"program\": 64, \"programname\": "
        "\"SprnoSax\", \"size\": 16, \"cut\": false, \"patterns\": []}\n"
        "      ]\n"
        "    }";
    for (int s = 1; s < 10; ++s) expected += ",\n" + emptysong(s);
    expected += "\n  ]\n}\n";
    // The whole text is compared, so key order, indentation and the final newline count too; a
    // change of layout has to be made here and in emptysong.
    EXPECT_EQ(r.out, expected);
}

TEST(SngdumpJson, RefusesAsTheListingDoes) {
    testutil::TempDir dir;
    sngcomposer::Bytes full = variety().build();
    testutil::writefile(dir.file("empty.sng"), {});
    testutil::writefile(dir.file("text.sng"), {'h', 'e', 'l', 'l', 'o'});
    // The full file must have at least 3700 bytes, or the end iterator would lie outside it.
    testutil::writefile(dir.file("short.sng"),
                        sngcomposer::Bytes(full.begin(), full.begin() + 3700));
    for (const char* file : {"empty.sng", "text.sng", "short.sng", "missing.sng"}) {
        RunResult listing = run({"sngdump", dir.file(file)});
        RunResult json = run({"sngdump", "--json", dir.file(file)});
        EXPECT_EQ(listing.status, 1) << file;
        EXPECT_EQ(json.status, listing.status) << file;
        EXPECT_EQ(json.err, listing.err) << file;
        // A refused file leaves standard output empty, without even an opening brace, so a program
        // reading it gets no partial document.
        EXPECT_EQ(json.out, "") << file;
    }
    // Bad arguments as the tools' shared command line refuses them.
    const std::string hint = "Try 'sngdump --help'.\n";
    // Bad arguments end with status 2, unlike the status 1 of a file that cannot be dumped. The
    // program's name is added in the loop.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"--json"}, "sngdump: missing file operand\n" + hint},
        {{"--json", "a.sng", "b.sng"}, "sngdump: extra operand 'b.sng'\n" + hint},
        {{"--json=yes", "a.sng"}, "sngdump: --json takes no value\n" + hint},
    };
    for (const auto& k : refused) {
        std::vector<std::string> argv = {"sngdump"};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 2) << k.args[0];
        EXPECT_EQ(r.err, k.err);
        EXPECT_EQ(r.out, "");
    }
    // Options may follow the name, as with every tool.
    testutil::writefile(dir.file("full.sng"), full);
    RunResult first = run({"sngdump", "--json", dir.file("full.sng")});
    RunResult last = run({"sngdump", dir.file("full.sng"), "-j"});
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(last.out, first.out);
    // Searching backwards from position 0 can match only at the very start. Without this check,
    // two equal plain listings would pass as well.
    EXPECT_EQ(last.out.rfind("{\n", 0), 0u) << last.out;
}

} // namespace
