// Note offs through the pending note-off table, seen in the written tracks: time order, ties
// across bar lines, held notes, the table's capacity and its reset between tracks.
#include "varnelrun.h"

#include <gtest/gtest.h>

using smfevents::Track;
using sngcomposer::SngComposer;
using sngcomposer::TIE;

namespace {

// The note ons and note offs of MIDI track index (1 is the song's first track).
Track notes(const SngComposer& sng, size_t index = 1) {
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_GT(c.smf.tracks.size(), index);
    return c.smf.tracks.size() > index ? smfevents::filter(c.smf.tracks[index], 0x80, 0x9F)
                                       : Track{};
}

TEST(NoteOffs, EqualDueTimesComeOutInTheOrderAdded) {
    SngComposer sng;
    sng.song(0)
        .track(0)
        .bar()
        .note(0, 64, 100, 96)
        .note(0, 60, 100, 96)
        .note(10, 67, 100, 86)
        .end();
    Track expected = {{0, "90 40 64"},  {0, "90 3C 64"},  {10, "90 43 64"},
                      {96, "90 40 00"}, {96, "90 3C 00"}, {96, "90 43 00"}};
    EXPECT_EQ(notes(sng), expected);
}

TEST(NoteOffs, RepeatedKeyIsSwitchedOffBeforeItsNextNoteOn) {
    SngComposer sng;
    sng.song(0)
        .track(0)
        .bar()
        .note(0, 60, 100, 96)
        .note(96, 60, 100, 96)
        .note(192, 60, 100, 96)
        .end();
    Track expected = {{0, "90 3C 64"},   {96, "90 3C 00"},  {96, "90 3C 64"},
                      {192, "90 3C 00"}, {192, "90 3C 64"}, {288, "90 3C 00"}};
    EXPECT_EQ(notes(sng), expected);
}

TEST(NoteOffs, TiedNotesSoundOnceAcrossBarLines) {
    struct Case {
        const char* what;
        SngComposer sng;
        Track expected;
    };
    std::vector<Case> cases;
    {
        SngComposer sng; // over one bar line, to tick 48 of the next bar
        sng.song(0).track(0).bar().note(0, 60, 100, TIE).bar().note(TIE, 60, 0, 48).end();
        cases.push_back({"one bar line", sng, {{0, "90 3C 64"}, {432, "90 3C 00"}}});
    }
    {
        SngComposer sng; // over two bar lines: the middle continuation is tied on
        sng.song(0)
            .track(0)
            .bar()
            .note(96, 60, 100, TIE)
            .bar()
            .note(TIE, 60, 0, TIE)
            .bar()
            .note(TIE, 60, 0, 48)
            .end();
        cases.push_back({"two bar lines", sng, {{96, "90 3C 64"}, {816, "90 3C 00"}}});
    }
    {
        SngComposer sng; // over four bar lines, the bars of differing lengths
        sng.song(0)
            .track(0)
            .bar(3, 4)
            .note(0, 60, 100, TIE)
            .bar(2, 4)
            .note(TIE, 60, 0, TIE)
            .bar(4, 4)
            .note(TIE, 60, 0, TIE)
            .bar(6, 8)
            .note(TIE, 60, 0, TIE)
            .bar()
            .note(TIE, 60, 0, 10)
            .end();
        cases.push_back(
            {"four bar lines", sng, {{0, "90 3C 64"}, {288 + 192 + 384 + 288 + 10, "90 3C 00"}}});
    }
    {
        SngComposer sng; // a continuation of length 0 ends the note at its bar line
        sng.song(0)
            .track(0)
            .bar()
            .note(100, 60, 100, TIE)
            .bar()
            .note(TIE, 60, 0, 0)
            .note(50, 62, 100, 10)
            .end();
        cases.push_back(
            {"length 0",
             sng,
             {{100, "90 3C 64"}, {384, "90 3C 00"}, {434, "90 3E 64"}, {444, "90 3E 00"}}});
    }
    {
        SngComposer sng; // a tied-on continuation of a note that was not tied moves it a bar on
        sng.song(0).track(0).bar().note(0, 60, 100, 200).note(TIE, 60, 0, TIE).end();
        cases.push_back({"not held, tied on", sng, {{0, "90 3C 64"}, {200 + 384, "90 3C 00"}}});
    }
    {
        SngComposer sng; // a length that adds up to 510 is a length, not a tie mark
        sng.song(0)
            .track(0)
            .bar()
            .note(0, 60, 100, 300)
            .note(TIE, 60, 0, 210)
            .bar()
            .note(126, 62, 100, 10)
            .note(200, 64, 100, 10)
            .end();
        cases.push_back({"length 510",
                         sng,
                         {{0, "90 3C 64"},
                          {510, "90 3C 00"},
                          {510, "90 3E 64"},
                          {520, "90 3E 00"},
                          {584, "90 40 64"},
                          {594, "90 40 00"}}});
    }
    {
        SngComposer sng; // a continuation without a sounding note is dropped
        sng.song(0)
            .track(0)
            .bar()
            .note(TIE, 60, 100, 48)
            .note(TIE, 61, 100, TIE)
            .note(0, 62, 100, 5)
            .end();
        cases.push_back({"no note to continue", sng, {{0, "90 3E 64"}, {5, "90 3E 00"}}});
    }
    for (const Case& k : cases) EXPECT_EQ(notes(k.sng), k.expected) << k.what;
}

TEST(NoteOffs, HeldNoteWithoutContinuation) {
    // Written by the first flush that finds the writer past its due time, at the writer's time.
    SngComposer sng;
    sng.song(0)
        .track(0)
        .bar()
        .note(0, 60, 100, TIE)
        .bar()
        .note(0, 62, 100, 96)
        .note(10, 64, 100, 96)
        .note(20, 65, 100, 96)
        .end();
    // At the end of a track the final flush writes it at its due time, the bar line.
    sng.song(0).track(1).bar().note(300, 67, 100, TIE).end();
    Track expected = {{0, "90 3C 64"},   {384, "90 3E 64"}, {394, "90 40 64"}, {394, "90 3C 00"},
                      {404, "90 41 64"}, {480, "90 3E 00"}, {490, "90 40 00"}, {500, "90 41 00"}};
    EXPECT_EQ(notes(sng, 1), expected);
    EXPECT_EQ(notes(sng, 2), (Track{{300, "91 43 64"}, {384, "91 43 00"}}));
}

TEST(NoteOffs, NoteOffAtTickZeroIsWritten) {
    SngComposer sng;
    sng.song(0).track(0).bar().note(0, 60, 100, 0).note(0, 62, 100, 20).end();
    sng.song(0).track(1).bar().note(TIE, 60, 0, 48).note(5, 64, 100, 5).end();
    EXPECT_EQ(notes(sng, 1),
              (Track{{0, "90 3C 64"}, {0, "90 3C 00"}, {0, "90 3E 64"}, {20, "90 3E 00"}}));
    // Nothing of the first track is left over to continue.
    EXPECT_EQ(notes(sng, 2), (Track{{5, "91 40 64"}, {10, "91 40 00"}}));
}

TEST(NoteOffs, TableIsEmptyAfterEachTrack) {
    SngComposer sng;
    sng.song(0).track(0).bar().note(200, 60, 100, TIE).end();
    sng.song(0).track(1).bar().note(TIE, 60, 0, 48).end();
    EXPECT_EQ(notes(sng, 1), (Track{{200, "90 3C 64"}, {384, "90 3C 00"}}));
    EXPECT_EQ(notes(sng, 2), Track{});
}

SngComposer chord(int n) {
    SngComposer sng;
    sngcomposer::Events& t = sng.song(0).track(0).bar();
    for (int key = 0; key < n; ++key) t.note(0, key, 100, 96);
    t.end();
    return sng;
}

TEST(NoteOffs, FiftyNotesSoundAtOnceAndTheFiftyFirstStops) {
    Track fifty = notes(chord(50));
    ASSERT_EQ(fifty.size(), 100u);
    EXPECT_EQ(fifty[50], (smfevents::Event{96, "90 00 00"}));
    EXPECT_EQ(fifty[99], (smfevents::Event{96, "90 31 00"}));

    varnelrun::Conversion c = varnelrun::convert(chord(51));
    EXPECT_EQ(c.result.status, 3);
    EXPECT_NE(c.result.err.find(varnelrun::checkfailure("i < noteoffcount")), std::string::npos)
        << c.result.err;
    EXPECT_FALSE(c.written);
    EXPECT_EQ(c.folder, std::vector<std::string>{"song.sng"});
}

TEST(NoteOffs, FreedEntriesAreReusedOnceTheTableIsFull) {
    // 49 long notes keep the table's front busy; short ones come and go at its end, and when
    // the count reaches 50 the holes below it take the new entries.
    SngComposer sng;
    sngcomposer::Events& t = sng.song(0).track(0).bar();
    for (int key = 0; key < 49; ++key) t.note(0, key, 100, 300);
    for (int i = 0; i < 5; ++i) t.note(10 * i, 100 + i, 100, 5);
    t.end();
    Track n = notes(sng);
    ASSERT_EQ(n.size(), 2u * 54);
    EXPECT_EQ(n[49], (smfevents::Event{0, "90 64 64"}));
    EXPECT_EQ(n[50], (smfevents::Event{5, "90 64 00"}));
    EXPECT_EQ(n.back(), (smfevents::Event{300, "90 30 00"}));
}

} // namespace
