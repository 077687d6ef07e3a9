#include "platform/terminal/startup_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/input_decoder.h"

namespace {

// The questions asked where the locale is not UTF-8 and nothing says GNU screen.
std::string AskAll(DecoderState& state) {
  std::string out;
  AppendUtf8Probe(out, state);
  AppendTerminalTypeQuery(out, state);
  AppendCursorShapeQuery(out, state);
  return out;
}

TEST(StartupQueries, ProbeComesFirstOnRowTwoAndDa1Last) {
  DecoderState state;
  const std::string out = AskAll(state);
  EXPECT_EQ(out, "\x1b[2H\xc3\xa9\x1b[6n\x1b[>c\x1bP$q q\x1b\\\x1b[c");
  for (unsigned char c : out) EXPECT_FALSE(c >= 0x80 && c < 0xA0) << "a C1 byte: " << int(c);
  EXPECT_TRUE(state.awaitingReports);
  ASSERT_EQ(state.awaitedPositions.size(), 1u);
  EXPECT_EQ(state.awaitedPositions[0].row, 2);
}

// The answers as each terminal sent them (recorded in xterm 379, rxvt-unicode 9.30,
// GNU screen 4.9 and tmux 3.3a), and what zelo learns: none of it is a key.
TEST(StartupQueries, AnswersOfEachTerminal) {
  const struct {
    const char* what;
    const char* answer;
    bool answered, utf8;
    int type;
  } cases[] = {
      {"xterm, UTF-8", "\x1b[2;2R\x1b[>41;379;0c\x1bP1$r2 q\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       true, true, 41},
      {"xterm, 8-bit", "\x1b[2;3R\x1b[>41;379;0c\x1bP1$r2 q\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       true, false, 41},
      {"rxvt-unicode, C locale", "\x1b[2;3R\x1b[>85;95;0c\x1b[?1;2c", true, false, 85},
      {"GNU screen, UTF-8", "\x1b[2;2R\x1b[>83;40900;0c\x1b[?1;2c", true, true, kGnuScreenType},
      {"GNU screen, C locale", "\x1b[2;3R\x1b[>83;40900;0c\x1b[?1;2c", true, false, kGnuScreenType},
      {"tmux", "\x1b[2;2R\x1b[>84;0;0c\x1b[?1;2c", true, true, 84},
      {"no DA2 (the Linux console)", "\x1b[2;2R\x1b[?6c", true, true, -1},
      {"only DA1", "\x1b[?6c", false, false, -1},
  };
  for (const auto& c : cases) {
    DecoderState state;
    AskAll(state);
    std::vector<InputEvent> out;
    DecodeInput(c.answer, 0, state, out);
    DecodeTimeout(1000, state, out);
    EXPECT_TRUE(out.empty()) << c.what;
    EXPECT_EQ(ProbeAnswered(state.reports), c.answered) << c.what;
    EXPECT_EQ(ProbeSaysUtf8(state.reports), c.utf8) << c.what;
    EXPECT_EQ(state.reports.terminalType, c.type) << c.what;
    EXPECT_FALSE(state.awaitingReports) << c.what;
    EXPECT_TRUE(state.awaitedPositions.empty()) << c.what;
  }
}

// CSI 1 ; m R is F3 with modifiers: a key typed while the probe is out stays a key,
// and a position report that comes unasked (or after DA1) is nobody's answer.
TEST(StartupQueries, PositionReportsAndModifiedF3) {
  DecoderState state;
  AskAll(state);
  std::vector<InputEvent> out;
  DecodeInput("\x1b[1;2R", 0, state, out);  // Shift-F3 before the answer
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key.scanCode, 86);
  EXPECT_FALSE(ProbeAnswered(state.reports));
  // The answer split over reads.
  DecodeInput("\x1b[2;", 1, state, out);
  DecodeInput("2R\x1b[?1;2c", 2, state, out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(ProbeSaysUtf8(state.reports));
  // Now nothing is awaited: Shift-F3 is a key, a late report is dropped.
  DecodeInput("\x1b[2;3R\x1b[1;2R", 3, state, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].key.scanCode, 86);
  EXPECT_EQ(state.reports.utf8ProbeColumn, 2);
  // DA2 that nobody asked for is taken and not believed.
  DecodeInput("\x1b[>83;40900;0c", 4, state, out);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(state.reports.terminalType, -1);
}

// Where zelo writes UTF-8: the shade, REP once, the position; column 3 when the
// terminal repeated it. Each answer goes to its own question, in the order asked.
TEST(StartupQueries, RepeatProbeAndItsAnswers) {
  DecoderState state;
  std::string out;
  AppendRepeatProbe(out, state);
  AppendCursorShapeQuery(out, state);
  EXPECT_EQ(out, "\x1b[2H\xe2\x96\x91\x1b[1b\x1b[6n\x1bP$q q\x1b\\\x1b[c");
  const struct {
    const char* what;
    const char* answer;
    bool answered, repeats;
  } cases[] = {
      {"xterm", "\x1b[2;3R\x1bP1$r2 q\x1b\\\x1b[?64;1;2c", true, true},
      {"tmux 3.3a (ASCII only)", "\x1b[2;2R\x1b[?1;2c", true, false},
      {"somewhere else", "\x1b[2;5R\x1b[?1;2c", true, false},
      {"no report", "\x1b[?6c", false, false},
  };
  for (const auto& c : cases) {
    DecoderState s;
    std::string asked;
    AppendRepeatProbe(asked, s);
    AppendCursorShapeQuery(asked, s);
    std::vector<InputEvent> events;
    DecodeInput(c.answer, 0, s, events);
    EXPECT_TRUE(events.empty()) << c.what;
    EXPECT_EQ(RepeatProbeAnswered(s.reports), c.answered) << c.what;
    EXPECT_EQ(RepeatProbeSaysRepeats(s.reports), c.repeats) << c.what;
  }
  // Both probes out: the first report is the UTF-8 probe's, the second the repeat's.
  DecoderState both;
  std::string asked;
  AppendUtf8Probe(asked, both);
  AppendRepeatProbe(asked, both);
  AppendCursorShapeQuery(asked, both);
  std::vector<InputEvent> events;
  DecodeInput("\x1b[2;2R\x1b[2;3R\x1b[?1;2c", 0, both, events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(both.reports.utf8ProbeColumn, 2);
  EXPECT_EQ(both.reports.repeatProbeColumn, 3);
}

}  // namespace
