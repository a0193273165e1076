// midiroll's parts on their own: the bars from time signatures, the pairing of notes, text
// made fit for XML, and text cut or spread over lines to fit a width.
#include "barmap.h"
#include "tobrin/notepairs.h"
#include "textfit.h"
#include "xmltext.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Signature {
    uint32_t tick;
    int16_t numerator, denominator;
};

// The signatures go in just as listed, unsorted and with repeated ticks, so add() and finish()
// have to put them in order. finish() comes after the last add() and before the map is asked
// anything.
BarMap barsof(int16_t division, const std::vector<Signature>& signatures) {
    BarMap bars(division);
    for (const Signature& s : signatures) bars.add(s.tick, s.numerator, s.denominator);
    bars.finish();
    return bars;
}

TEST(BarMap, BarsFromTimeSignatures) {
    struct Case {
        const char* what;
        int16_t division;
        std::vector<Signature> signatures;
        // A bar lasts division * 4 * numerator / denominator ticks: 6/8 at 96 gives 288. 7/256 at
        // 480 would be 52.5 and counts as 52, so bar 3 starts at 104 and not at 105. 1/8 at
        // division 1 comes to 0, and the bars stay at 4 ticks, those of 4/4.
        std::vector<uint32_t> starts; // of bars 1, 2, ...
    } cases[] = {
        {"4/4 without a time signature", 96, {}, {0, 384, 768, 1152}},
        {"3/4 from the start", 96, {{0, 3, 4}}, {0, 288, 576}},
        {"6/8 then 2/4 at bar 3", 96, {{0, 6, 8}, {576, 2, 4}}, {0, 288, 576, 768, 960}},
        {"a change inside bar 2 cuts it short", 96, {{400, 3, 4}}, {0, 384, 400, 688, 976}},
        {"at one tick the last wins", 96, {{0, 3, 4}, {0, 5, 8}}, {0, 240, 480}},
        {"out of order (later tracks)", 96, {{384, 3, 4}, {0, 2, 4}}, {0, 192, 384, 672}},
        {"a numerator of 0 is left out", 96, {{0, 0, 4}}, {0, 384, 768}},
        {"bars of no tick are left out", 1, {{0, 1, 8}}, {0, 4, 8}},
        {"truncated lengths: 5/16 at 100", 100, {{0, 5, 16}}, {0, 125, 250}},
        {"7/256", 480, {{0, 7, 256}}, {0, 52, 104}},
    };
    for (const Case& k : cases) {
        BarMap bars = barsof(k.division, k.signatures);
        ASSERT_TRUE(bars.hasbars()) << k.what;
        for (size_t i = 0; i < k.starts.size(); ++i) {
            const uint32_t bar = static_cast<uint32_t>(i + 1);
            EXPECT_EQ(bars.barstart(bar), k.starts[i]) << k.what << ", bar " << bar;
            EXPECT_EQ(bars.barat(k.starts[i]), bar) << k.what << ", bar " << bar;
            // Bar 1 has no tick before it: 0 - 1 would wrap to 0xFFFFFFFF in uint32_t. For a later
            // bar, the tick before its start must still belong to the bar before.
            if (k.starts[i] > 0) {
                EXPECT_EQ(bars.barat(k.starts[i] - 1), bar - 1) << k.what;
            }
        }
    }
    EXPECT_FALSE(barsof(-(25 << 8) + 40, {}).hasbars()); // SMPTE: no quarter notes
    EXPECT_FALSE(barsof(0, {}).hasbars());
    // Bar 20000000 would start at 19999999 * 384, about 7.7 thousand million, more than uint32_t
    // holds. The answer has to stop at the top value instead of wrapping round to a small tick.
    EXPECT_EQ(barsof(96, {}).barstart(20000000), 0xFFFFFFFFu); // past the last tick
}

std::string shown(const tobrin::Note& n) {
    return std::to_string(n.channel.index()) + "/" + std::to_string(n.key) + " v" +
           std::to_string(n.velocity) + " " + std::to_string(n.start) + "-" +
           std::to_string(n.end) + (n.open ? " open" : "");
}

TEST(NotePairs, PairsAsAPlayerDoes) {
    std::vector<std::string> notes;
    tobrin::NotePairs pairs([&](const tobrin::Note& n) { notes.push_back(shown(n)); });
    pairs.noteon(0, 60, 100, 0);
    pairs.noteon(0, 64, 90, 0);
    pairs.noteoff(0, 60, 96);     // ends 60
    pairs.noteoff(0, 60, 100);    // none sounds: ignored
    pairs.noteon(1, 64, 80, 100); // another channel, the same key
    pairs.noteon(0, 64, 70, 192); // sounds already: ends there, a new one begins
    pairs.noteoff(0, 64, 288);
    pairs.noteon(9, 36, 127, 300);
    pairs.noteon(0, 128, 100, 300); // no key
    pairs.noteon(16, 60, 100, 300); // no channel
    pairs.noteoff(-1, 60, 300);
    pairs.noteon(2, 0, 1, 400);
    pairs.noteoff(2, 0, 400); // of no length
    pairs.endtrack(1000);
    pairs.endtrack(2000); // nothing sounds any more
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "0/60 v100 0-96", "0/64 v90 0-192", "0/64 v70 192-288", "2/0 v1 400-400",
                         "1/64 v80 100-1000 open", "9/36 v127 300-1000 open"}));
}

TEST(XmlText, KeepsCharactersAndReplacesTheRest) {
    struct Case {
        // std::string and not const char*, because one case holds a zero byte in its middle. A
        // byte that fits no sequence gives one U+FFFD, so two bytes cut short give two, while a
        // whole but forbidden character such as U+FFFE gives one for its three bytes.
        std::string bytes, xml;
    } cases[] = {
        {"Piano 1", "Piano 1"},
        {"A&B<C>\"D'", "A&amp;B&lt;C&gt;&quot;D&apos;"},
        {"B\xe2\x99\xad Clarinet", "B\xe2\x99\xad Clarinet"}, // UTF-8 kept
        {"M\xfcller", "M\xef\xbf\xbdller"},                   // Latin-1: no sequence
        {std::string("a\0b\x01\t\n\x1f", 7), "a\xef\xbf\xbd"
                                             "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\x7f", "\x7f"},
        {"\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd"}, // U+FFFE, U+FFFF: no XML
        {"\xf0\x9f\x8e\xb9", "\xf0\x9f\x8e\xb9"},
        {"\xe2\x99", "\xef\xbf\xbd\xef\xbf\xbd"}, // cut short
    };
    for (const Case& k : cases) EXPECT_EQ(xmltext(k.bytes), k.xml) << k.bytes;
}

// A sequence of its own (a track of a format 2 file) begins a bar in 4/4 where it begins,
// ending the bar before there; its own time signature at that tick wins.
TEST(BarMap, ASequenceBeginsABarOfItsOwn) {
    BarMap bars(96);
    bars.add(0, 3, 4);
    bars.restart(500); // inside bar 2 of 3/4 (288 to 576): it ends there
    bars.restart(900);
    bars.add(900, 2, 4);
    bars.finish();
    const uint32_t starts[] = {0, 288, 500, 884, 900, 1092};
    for (uint32_t bar = 1; bar <= 6; ++bar) EXPECT_EQ(bars.barstart(bar), starts[bar - 1]) << bar;
}

TEST(TextFit, CutsWithAnEllipsisBetweenCharacters) {
    using textfit::fitted;
    using textfit::width;
    const std::string ellipsis = "\xe2\x80\xa6";
    const std::string name =
        "Gr\xc3\xbc\xc3\x9f Gott, \xe5\x90\x8d\xe5\x89\x8d!"; // Grüß Gott, 名前!
    EXPECT_EQ(fitted(name, width(name)), name);
    EXPECT_EQ(width(""), 0);
    EXPECT_LT(width("iiii"), width("WWWW"));
    EXPECT_LT(width("abcd"), width("\xe5\x90\x8d\xe5\x89\x8d\xe5\x90\x8d\xe5\x89\x8d"));
    for (textfit::Width room = 0; room < width(name); room += 50) {
        const std::string cut = fitted(name, room);
        ASSERT_GE(cut.size(), ellipsis.size()) << room;
        EXPECT_EQ(cut.substr(cut.size() - ellipsis.size()), ellipsis) << room;
        const std::string kept = cut.substr(0, cut.size() - ellipsis.size());
        EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << room;
        EXPECT_EQ(displaytext(kept), kept) << room << ": a character cut in two";
        // The text fits, unless not even the ellipsis does.
        if (!kept.empty()) {
            EXPECT_LE(width(cut), room) << room;
        }
        // And no more of the name would: the next character, one to three bytes here.
        const uint8_t lead = static_cast<uint8_t>(name[kept.size()]);
        const size_t next = kept.size() + (lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3);
        EXPECT_GT(width(name.substr(0, next) + ellipsis), room) << room;
    }
}

TEST(TextFit, SpreadsPiecesOverLines) {
    using textfit::Piece;
    using textfit::width;
    const std::string dash = " \xe2\x80\x94 ";
    const std::vector<Piece> pieces = {
        {"Channel 1", ""}, {"track 2", dash}, {"GrandPno, Strings", dash}, {"4 notes", dash}};
    const std::string whole =
        "Channel 1" + dash + "track 2" + dash + "GrandPno, Strings" + dash + "4 notes";
    EXPECT_EQ(textfit::wrapped(pieces, width(whole)), std::vector<std::string>{whole});
    // Lines break before a piece that no longer fits; " — " does not end a line.
    EXPECT_EQ(
        textfit::wrapped(pieces, width("Channel 1" + dash + "track 2")),
        (std::vector<std::string>{"Channel 1" + dash + "track 2", "GrandPno, Strings", "4 notes"}));
    // ", " leaves its comma at the end of the line.
    const std::vector<Piece> facts = {{"format 1", ""}, {"3 tracks", ", "}, {"bars 1 to 8", ", "}};
    EXPECT_EQ(textfit::wrapped(facts, width("format 1, 3 tracks,")),
              (std::vector<std::string>{"format 1, 3 tracks,", "bars 1 to 8"}));
    // A piece too wide for a line of its own is cut.
    const std::vector<std::string> narrow = textfit::wrapped(pieces, width("Channel 1"));
    ASSERT_EQ(narrow.size(), 4u);
    EXPECT_EQ(narrow[2], textfit::fitted("GrandPno, Strings", width("Channel 1")));
    EXPECT_NE(narrow[2], "GrandPno, Strings");
}

} // namespace
