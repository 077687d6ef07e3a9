#include "platform/terminal/input_decoder.h"

#include <gtest/gtest.h>

#include "platform/key_codes.h"

#include <string>
#include <vector>

namespace {

// Events as short text, so that a failing row shows what came out.
std::string Describe(const std::vector<InputEvent>& events) {
  static const char* const kKinds[] = {"move", "press", "release", "up", "down"};
  std::string s;
  for (const InputEvent& e : events) {
    if (!s.empty()) s += ' ';
    if (e.kind == InputEvent::Kind::Key) {
      s += (e.pasted ? "P" : "K") + std::to_string(e.key.character) + "," + std::to_string(e.key.scanCode);
    } else {
      s += std::string("M") + kKinds[int(e.mouse.kind)] + std::to_string(e.mouse.button) + "@" +
           std::to_string(e.mouse.column) + "," + std::to_string(e.mouse.row);
    }
  }
  return s;
}

std::string Printable(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 27) {
      s += "ESC";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    } else {
      s += char(c);
    }
  }
  return s;
}

// Bytes in one read, then a quiet moment long enough for a pending Esc to count.
std::string Decode(std::string_view bytes) {
  DecoderState state;
  std::vector<InputEvent> out;
  DecodeInput(bytes, 0, state, out);
  DecodeTimeout(1000, state, out);
  return Describe(out);
}

struct Case {
  std::string_view bytes;
  std::string_view events;
};

void CheckTable(const std::vector<Case>& table) {
  for (const Case& c : table) {
    EXPECT_EQ(Decode(c.bytes), c.events) << "input: " << Printable(c.bytes);
  }
}

// Every key sequence of the tables below, for the split-read property.
const std::vector<Case> kKeys = {
    // plain bytes and controls
    {"a", "K97,0"}, {"Z", "K90,0"}, {" ", "K32,0"}, {"~", "K126,0"},
    {"\x7f", "K8,14"}, {"\x08", "K8,14"}, {"\r", "K13,28"}, {"\n", "K13,28"},
    {"\t", "K9,15"}, {"\x01", "K1,30"}, {"\x19", "K25,21"}, {"\x1a", "K26,44"},
    {"\x03", "K3,46"}, {"\x0f", "K15,24"},
    // xterm and tmux: CSI with modifier parameters
    {"\x1b[A", "K0,72"}, {"\x1b[B", "K0,80"}, {"\x1b[C", "K0,77"}, {"\x1b[D", "K0,75"},
    {"\x1b[H", "K0,71"}, {"\x1b[F", "K0,79"}, {"\x1b[Z", "K0,15"},
    {"\x1b[1;5D", "K0,115"}, {"\x1b[1;5C", "K0,116"}, {"\x1b[1;5A", "K0,141"},
    {"\x1b[1;5B", "K0,145"}, {"\x1b[1;5H", "K0,119"}, {"\x1b[1;5F", "K0,117"},
    {"\x1b[1;2A", "K0,72"}, {"\x1b[1;3A", "K0,152"},
    {"\x1b[2~", "K0,82"}, {"\x1b[3~", "K0,83"}, {"\x1b[5~", "K0,73"}, {"\x1b[6~", "K0,81"},
    {"\x1b[5;5~", "K0,132"}, {"\x1b[6;5~", "K0,118"}, {"\x1b[3;5~", "K0,147"},
    {"\x1b[1;2P", "K0,84"}, {"\x1b[1;5Q", "K0,95"}, {"\x1b[1;3R", "K0,106"},
    {"\x1b[15;2~", "K0,88"}, {"\x1b[21;5~", "K0,103"}, {"\x1b[17;3~", "K0,109"},
    {"\x1b[23~", "K0,133"}, {"\x1b[24~", "K0,134"}, {"\x1b[23;2~", "K0,135"},
    {"\x1b[24;2~", "K0,136"}, {"\x1b[23;5~", "K0,137"}, {"\x1b[24;5~", "K0,138"},
    {"\x1b[23;3~", "K0,139"}, {"\x1b[24;3~", "K0,140"},
    {"\x1b[1;7D", "K0,155"},  // Ctrl-Alt: Alt wins, as in the BIOS
    {"\x1b[1;9D", "K0,155"},  // Meta counts as Alt
    // SS3 (xterm's cursor keys in application mode, F1-F4 everywhere)
    {"\x1bOP", "K0,59"}, {"\x1bOQ", "K0,60"}, {"\x1bOR", "K0,61"}, {"\x1bOS", "K0,62"},
    {"\x1bOA", "K0,72"}, {"\x1bOD", "K0,75"}, {"\x1bOH", "K0,71"}, {"\x1bOF", "K0,79"},
    {"\x1bO5P", "K0,94"}, {"\x1bO2S", "K0,87"},  // old xterm: modifier inside SS3
    {"\x1bOM", "K13,28"}, {"\x1bOp", "K48,0"},    // keypad left in application mode
    // VT220, GNU screen, tmux: ~ codes
    {"\x1b[1~", "K0,71"}, {"\x1b[4~", "K0,79"},
    {"\x1b[11~", "K0,59"}, {"\x1b[12~", "K0,60"}, {"\x1b[13~", "K0,61"}, {"\x1b[14~", "K0,62"},
    {"\x1b[15~", "K0,63"}, {"\x1b[17~", "K0,64"}, {"\x1b[18~", "K0,65"}, {"\x1b[19~", "K0,66"},
    {"\x1b[20~", "K0,67"}, {"\x1b[21~", "K0,68"},
    // rxvt
    {"\x1b[7~", "K0,71"}, {"\x1b[8~", "K0,79"}, {"\x1b[2$", "K0,82"}, {"\x1b[11^", "K0,94"},
    {"\x1b[11@", "K0,94"}, {"\x1b[23$", "K0,135"}, {"\x1b[24^", "K0,138"},
    {"\x1b[25~", "K0,86"}, {"\x1b[34~", "K0,93"}, {"\x1bOd", "K0,115"}, {"\x1bOc", "K0,116"},
    {"\x1b[c", "K0,77"}, {"\x1b\x1b[11~", "K0,104"}, {"\x1b\x1b[A", "K0,152"},
    // the Linux console
    {"\x1b[[A", "K0,59"}, {"\x1b[[B", "K0,60"}, {"\x1b[[C", "K0,61"}, {"\x1b[[D", "K0,62"},
    {"\x1b[[E", "K0,63"},
    // Alt as an ESC prefix
    {"\x1b" "a", "K0,30"}, {"\x1b" "A", "K0,30"}, {"\x1b" "d", "K0,32"}, {"\x1b" "f", "K0,33"},
    {"\x1br", "K0,19"}, {"\x1bq", "K0,16"}, {"\x1bp", "K0,25"}, {"\x1bl", "K0,38"},
    {"\x1bz", "K0,44"}, {"\x1bm", "K0,50"}, {"\x1b" "1", "K0,120"}, {"\x1b" "9", "K0,128"},
    {"\x1b" "0", "K0,129"}, {"\x1b-", "K0,130"}, {"\x1b=", "K0,131"},
    // keys reported as character and modifiers
    {"\x1b[27;5;97~", "K1,30"}, {"\x1b[97;3u", "K0,30"}, {"\x1b[9;2u", "K0,15"},
    {"\x1b[13;1u", "K13,28"},
    // UTF-8 text into code page 437
    {"\xc3\xa9", "K130,0"}, {"\xc2\xa3", "K156,0"}, {"\xe2\x96\x92", "K177,0"},
    {"\xc3\xbf", "K152,0"}, {"\xce\xb2", "K225,0"},
};

TEST(InputDecoder, KeysOfEveryTerminalFamily) { CheckTable(kKeys); }

TEST(InputDecoder, LoneEscAndItsNeighbours) {
  CheckTable({
      {"\x1b", "K27,1"},
      {"\x1b\x1b", "K27,1 K27,1"},
      {"\x1b\x1b\x1b", "K27,1 K27,1 K27,1"},
      {"\x1bO", "K0,24"},             // Alt-O, not an unfinished SS3
      {"\x1bO\r", "K0,24 K13,28"},
      {"\x1b\x1bx", "K27,1 K0,45"},   // Esc, then Alt-X
      {"\x1b[", ""},                  // never finished: dropped, not typed
      {"\x1b;", ""},                  // Alt with keys the PC gives nothing for
      {"\x1b\x7f", ""},
      {"\x1b\r", ""},
      {"\x1b\xc3\xa9", ""},
  });
}

TEST(InputDecoder, EscCountsOnlyAfterTheDelay) {
  DecoderState state;
  std::vector<InputEvent> out;
  DecodeInput("\x1b", 100, state, out);
  EXPECT_EQ(DecoderDeadline(state), 125);
  DecodeTimeout(124, state, out);
  EXPECT_EQ(Describe(out), "");
  DecodeTimeout(125, state, out);
  EXPECT_EQ(Describe(out), "K27,1");
  EXPECT_EQ(DecoderDeadline(state), -1);

  // ESCDELAY lengthens the wait; the rest of a sequence within it still counts.
  state.escDelayMs = 200;
  out.clear();
  DecodeInput("\x1b", 1000, state, out);
  EXPECT_EQ(DecoderDeadline(state), 1200);
  DecodeTimeout(1150, state, out);
  DecodeInput("[A", 1150, state, out);
  EXPECT_EQ(Describe(out), "K0,72");

  // Bytes that were already waiting when we came to read them are not late keys.
  out.clear();
  DecodeInput("\x1b", 2000, state, out);
  DecodeInput("OP", 5000, state, out);
  EXPECT_EQ(Describe(out), "K0,59");

  // A sequence still unfinished keeps the time of its first byte.
  out.clear();
  DecodeInput("\x1b[1", 3000, state, out);
  DecodeInput(";5", 3100, state, out);
  EXPECT_EQ(DecoderDeadline(state), 3200);
  DecodeTimeout(3200, state, out);
  DecodeInput("D", 3300, state, out);
  EXPECT_EQ(Describe(out), "K68,0") << "the dropped sequence's tail is only its last byte";
}

TEST(InputDecoder, EscDelayFromTheEnvironment) {
  EXPECT_EQ(EscDelayFromEnv(nullptr), 25);
  EXPECT_EQ(EscDelayFromEnv(""), 25);
  EXPECT_EQ(EscDelayFromEnv("100"), 100);
  EXPECT_EQ(EscDelayFromEnv("0"), 0);
  EXPECT_EQ(EscDelayFromEnv("fast"), 25);
  EXPECT_EQ(EscDelayFromEnv("-5"), 25);
  EXPECT_EQ(EscDelayFromEnv("10ms"), 25);
}

TEST(InputDecoder, SequenceSplitOverTwoReadsDecodesAsOne) {
  for (const Case& c : kKeys) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      DecoderState state;
      std::vector<InputEvent> out;
      DecodeInput(c.bytes.substr(0, cut), 0, state, out);
      DecodeInput(c.bytes.substr(cut), 10, state, out);
      DecodeTimeout(1000, state, out);
      EXPECT_EQ(Describe(out), c.events) << "input: " << Printable(c.bytes) << " cut at " << cut;
    }
  }
  // Byte by byte, several keys in a row.
  const std::string stream = "\x1b[1;5D\x1bOP\xe2\x96\x92\x1b[<0;3;4Mx";
  DecoderState state;
  std::vector<InputEvent> out;
  for (size_t i = 0; i < stream.size(); ++i) DecodeInput(stream.substr(i, 1), i, state, out);
  EXPECT_EQ(Describe(out), "K0,115 K0,59 K177,0 Mpress0@2,3 K120,0");
}

// Forms of the terminal TERM names come before the ones every family shares: st's
// keys with the keypad in numeric mode, and whatever TERM's terminfo entry names.
// Elsewhere ESC [ P stays F1.
std::string DecodeFor(std::string_view term, const std::vector<KeyForm>& terminfo,
                      std::string_view bytes, size_t cut = 0) {
  DecoderState state;
  state.keyForms = KeyFormsForTerminal(term, terminfo);
  std::vector<InputEvent> out;
  DecodeInput(bytes.substr(0, cut), 0, state, out);
  DecodeInput(bytes.substr(cut), 10, state, out);
  DecodeTimeout(1000, state, out);
  return Describe(out);
}

TEST(InputDecoder, FormsOfTheTerminalTermNames) {
  struct Row {
    std::string_view term;
    std::string_view bytes;
    std::string_view events;
  };
  const std::string x10Press = std::string("\x1b[M") + char(32) + char(33 + 9) + char(33 + 4);
  const Row rows[] = {
      {"st-256color", "\x1b[4h", "K0,82"},       {"st-256color", "\x1b[P", "K0,83"},
      {"st-256color", "\x1b[4l", "K0,82"},       {"st-256color", "\x1b[2K", "K0,83"},
      {"st-256color", "\x1b[L", "K0,146"},       {"st-256color", "\x1b[K", "K0,79"},
      {"st-256color", "\x1b[J", "K0,117"},       {"st-256color", "\x1b[2J", "K0,71"},
      // st's Ctrl-Del: the keys after it are keys, not the rest of a pointer report
      {"st-256color", "\x1b[Mab", "K0,147 K97,0 K98,0"},
      {"st", "\x1b[P", "K0,83"},                 {"stterm-256color", "\x1b[4h", "K0,82"},
      // the forms every family shares stay, in st too
      {"st-256color", "\x1b[2~", "K0,82"},       {"st-256color", "\x1b[1;2P", "K0,84"},
      {"st-256color", "\x1bOA\x1b[A", "K0,72 K0,72"},
      // not st
      {"xterm-256color", "\x1b[P", "K0,59"},     {"xterm-256color", "\x1b[4h", ""},
      {"st52", "\x1b[P", "K0,59"},               {"", "\x1b[P", "K0,59"},
      {"xterm-256color", x10Press, "Mpress0@9,4"},
  };
  for (const Row& r : rows) {
    for (size_t cut = 0; cut < r.bytes.size(); ++cut) {
      EXPECT_EQ(DecodeFor(r.term, {}, r.bytes, cut), r.events)
          << r.term << ": " << Printable(r.bytes) << " cut at " << cut;
    }
  }
}

TEST(InputDecoder, TerminfoFormsAreKeysOnlyWhereTheyCanBeNothingElse) {
  const std::vector<KeyForm> terminfo = {
      {"\x1b[4h", {0, ScanIns}},      // kich1 as st's entry could give it
      {"\x1b\t", {0, ScanTab}},       // the Linux console's Shift-Tab (kcbt)
      {"\x1bO2P", {0, ScanF3}},       // a made-up F3
      // what no entry may turn into a key: a prefix of every CSI, a pointer report's
      // start, the paste marks, a device-attributes answer, a status report's start
      {"\x1b[", {0, ScanF1}},         {"\x1b[M", {0, ScanF1}},   {"\x1b[<", {0, ScanF1}},
      {"\x1b[200~", {0, ScanF1}},     {"\x1b[?1;2c", {0, ScanF1}}, {"\x1bP", {0, ScanF1}},
      {std::string("\x1b[\0A", 4), {0, ScanF1}},
  };
  const std::vector<KeyForm> kept = KeyFormsForTerminal("someterm", terminfo);
  ASSERT_EQ(kept.size(), 3u);
  const std::string x10Press = std::string("\x1b[M") + char(32) + char(33 + 9) + char(33 + 4);
  const Case cases[] = {
      {"\x1b[4h", "K0,82"},  {"\x1b\t", "K0,15"}, {"\x1bO2P", "K0,61"},
      {"\x1b[A", "K0,72"},   {"\x1b[<0;10;5M", "Mpress0@9,4"},
      {"\x1b[200~ab\x1b[201~", "P97,0 P98,0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFor("someterm", terminfo, c.bytes), c.events) << Printable(c.bytes);
  }
  EXPECT_EQ(DecodeFor("someterm", terminfo, x10Press), "Mpress0@9,4");
}

TEST(InputDecoder, MouseReports) {
  const std::string x10Press = std::string("\x1b[M") + char(32 + 0) + char(33 + 9) + char(33 + 4);
  const std::string x10Release = std::string("\x1b[M") + char(32 + 3) + char(33 + 9) + char(33 + 4);
  CheckTable({
      // SGR (mode 1006): 1-based cells, M press or motion, m release
      {"\x1b[<0;10;5M", "Mpress0@9,4"},
      {"\x1b[<0;10;5m", "Mrelease0@9,4"},
      {"\x1b[<2;1;1M", "Mpress1@0,0"},  // right button is our 1
      {"\x1b[<1;1;1M", "Mpress2@0,0"},  // middle is our 2
      {"\x1b[<35;20;10M", "Mmove0@19,9"},
      {"\x1b[<32;20;10M", "Mmove0@19,9"},  // motion with the left button down
      {"\x1b[<64;5;5M", "Mup0@4,4"},
      {"\x1b[<65;5;5M", "Mdown0@4,4"},
      {"\x1b[<66;5;5M", ""},  // sideways wheel
      {"\x1b[<16;3;3M", "Mpress0@2,2"},  // Ctrl held
      {"\x1b[<0;300;100M", "Mpress0@299,99"},
      {"\x1b[<0;5M", ""},  // malformed
      // X10 (mode 1000 without 1006): three bytes, each + 32
      {x10Press, "Mpress0@9,4"},
      {x10Press + x10Release, "Mpress0@9,4 Mrelease0@9,4"},
      {std::string("\x1b[M") + char(32 + 2) + "!!" + "\x1b[M" + char(32 + 3) + "!!",
       "Mpress1@0,0 Mrelease1@0,0"},
      {std::string("\x1b[M") + char(32 + 35) + "+%", "Mmove0@10,4"},
      {std::string("\x1b[M") + char(32 + 64) + "!!", "Mup0@0,0"},
      {std::string("\x1b[M") + char(32 + 65) + "!!", "Mdown0@0,0"},
      {std::string("\x1b[M ") + char(0xFF) + char(0x80), "Mpress0@222,95"},
  });
}

// Reports as rxvt-unicode 9.30 and GNU screen 4.9 send them (recorded in those
// terminals under Xvfb), and a terminal that reports presses only.
TEST(InputDecoder, MouseReportsOfEachTerminal) {
  const auto x10 = [](int b, int x, int y) {
    return std::string("\x1b[M") + char(32 + b) + char(33 + x) + char(33 + y);
  };
  CheckTable({
      // rxvt-unicode: movement with no button is 31 (all modifiers, no motion bit)
      // in both encodings; it was dropped, so the bar did not follow the pointer.
      {"\x1b[<31;17;8M", "Mmove0@16,7"},
      {x10(31, 16, 7), "Mmove0@16,7"},
      {"\x1b[<0;17;9M\x1b[<0;17;9m", "Mpress0@16,8 Mrelease0@16,8"},
      {"\x1b[<2;17;9M\x1b[<2;17;9m", "Mpress1@16,8 Mrelease1@16,8"},
      {"\x1b[<64;17;9M\x1b[<65;17;9M", "Mup0@16,8 Mdown0@16,8"},
      // xterm: movement with no button has the motion bit (35) in both encodings.
      {"\x1b[<35;17;8M", "Mmove0@16,7"},
      {x10(35, 16, 7), "Mmove0@16,7"},
      // "no button" without the motion bit as an SGR press is movement too; as a
      // release it says nothing.
      {"\x1b[<3;4;4M", "Mmove0@3,3"},
      {"\x1b[<3;4;4m", ""},
      // X10 with modifiers on the release: still the release of the pressed button.
      {x10(0, 1, 1) + x10(3 + 4, 1, 1), "Mpress0@1,1 Mrelease0@1,1"},
      // Press-only (X10 mode 9, or a terminal that sends no releases): presses alone.
      {x10(0, 5, 5) + x10(0, 9, 5), "Mpress0@5,5 Mpress0@9,5"},
  });
}

TEST(InputDecoder, BracketedPasteIsPastedText) {
  CheckTable({
      {"\x1b[200~ab\r\ncd\x1b[201~", "P97,0 P98,0 P99,0 P100,0"},
      {"\x1b[200~\xc3\xa9\t!\x1b[201~", "P130,0 P32,0 P33,0"},
      {"\x1b[200~q\x1b[201~\x1b[A", "P113,0 K0,72"},  // keys decode again afterwards
      {"\x1b[200~\x1b\x1b[201~x", "K120,0"},          // a stray Esc inside is dropped
      {"\x1b[201~", ""},                               // an end without a start
      // Pasted "\xc3\xa1" is code 160, which as a key is Alt-D: it comes as text.
      {"\x1b[200~\xc3\xa1\x1b[201~", "P160,0"},
  });
  // The end mark split over reads.
  DecoderState state;
  std::vector<InputEvent> out;
  DecodeInput("\x1b[200~z\x1b[20", 0, state, out);
  DecodeInput("1~\x1b[B", 1, state, out);
  EXPECT_EQ(Describe(out), "P122,0 K0,80");
}

TEST(InputDecoder, PasteWithoutItsEndMarkEndsAfterAQuietTime) {
  DecoderState state;
  std::vector<InputEvent> out;
  DecodeInput("\x1b[200~ab", 1000, state, out);
  DecodeInput("c", 1300, state, out);  // still the paste: the quiet time starts again
  EXPECT_EQ(DecoderDeadline(state), 1300 + kPasteQuietMs);
  DecodeTimeout(1300 + kPasteQuietMs - 1, state, out);
  DecodeInput("d", 1300 + kPasteQuietMs - 1, state, out);
  DecodeTimeout(1799 + kPasteQuietMs, state, out);
  DecodeInput("\x1b[Bx", 2400, state, out);  // keys again: it had locked the keyboard
  EXPECT_EQ(Describe(out), "P97,0 P98,0 P99,0 P100,0 K0,80 K120,0");
  EXPECT_EQ(DecoderDeadline(state), -1);

  // An Esc pressed in a paste that lost its end mark acts as Esc after its delay,
  // without waiting for the quiet time.
  out.clear();
  DecodeInput("\x1b[200~abc", 5000, state, out);
  DecodeInput("\x1b", 5010, state, out);
  EXPECT_EQ(DecoderDeadline(state), 5010 + state.escDelayMs);
  DecodeTimeout(5010 + state.escDelayMs, state, out);
  DecodeInput("x", 5100, state, out);
  EXPECT_EQ(Describe(out), "P97,0 P98,0 P99,0 K27,1 K120,0");
}

TEST(InputDecoder, PasteKeepsWhatAFieldCouldUse) {
  DecoderState state;
  std::vector<InputEvent> out;
  DecodeInput("\x1b[200~", 0, state, out);
  const std::string chunk(4096, 'x');
  for (int i = 0; i < 256; ++i) DecodeInput(chunk, 1, state, out);  // 1 MB
  DecodeInput("\x1b[201~y", 2, state, out);
  ASSERT_EQ(out.size(), kMaxPasteChars + 1);
  EXPECT_TRUE(out[kMaxPasteChars - 1].pasted);
  EXPECT_EQ(Describe({out.back()}), "K121,0");
  // The next paste has its own allowance.
  out.clear();
  DecodeInput("\x1b[200~ab\x1b[201~", 3, state, out);
  EXPECT_EQ(Describe(out), "P97,0 P98,0");
}

TEST(InputDecoder, GarbageIsSwallowedNotTyped) {
  CheckTable({
      {"\x1b[99~", ""},
      {"\x1b[?1;2c", ""},           // a device-attributes answer
      {"\x1b[12;34R", ""},          // a cursor report is not Ctrl-Shift-F3
      {"\x1b[1;2;3;4;5;6A", ""},    // too many parameters
      {"\x1b[1;5\x01", "K1,30"},    // a control byte ends the broken sequence
      {"\x1b[I\x1b[O", ""},         // focus reports
      {"\x1b[>5;1x", ""},
      {"\xff\xfe" "a", "K97,0"},     // bytes that are no UTF-8
      {"\xe2\x82\xac", ""},         // the euro sign: not in code page 437
      {"\xe2\x96" "a", "K97,0"},     // a character broken off
      {"\x1b[[Z", ""},
  });
}

TEST(InputDecoder, LongGarbageNeverGrowsThePendingBuffer) {
  DecoderState state;
  std::vector<InputEvent> out;
  DecodeInput("\x1b[", 0, state, out);
  const std::string digits(7, '1');
  for (int i = 0; i < 200; ++i) {
    DecodeInput(digits, uint64_t(i), state, out);
    ASSERT_LE(state.pending.size(), kMaxPendingBytes);
  }
  DecodeInput("Ax\x1b[B", 300, state, out);
  EXPECT_EQ(Describe(out), "K120,0 K0,80");
}

// Typed letters beyond ASCII by the terminal's charset: one byte each in a Latin-1
// or Latin-9 locale; in a locale that names neither, UTF-8 where the bytes are UTF-8
// and Latin-1 where they are not (a lone byte counts once the quiet time is over).
TEST(InputDecoder, LettersInEachCharset) {
  const struct {
    InputCharset charset;
    const char* bytes;
    const char* events;
  } cases[] = {
      {InputCharset::Latin1, "\xe9\xfc\xc4", "K130,0 K129,0 K142,0"},  // é ü Ä
      {InputCharset::Latin1, "\x9b\x85\xa0", "K255,0"},  // C1 bytes give nothing
      {InputCharset::Latin9, "\xe9\xa4\xbd", "K130,0"},  // euro sign, oe: not on a PC
      {InputCharset::Latin1, "\x1b\xe9x", "K120,0"},      // Alt-é gives nothing; x
      {InputCharset::Guess, "\xc3\xa9", "K130,0"},        // UTF-8 from a UTF-8 terminal
      {InputCharset::Guess, "\xe9", "K130,0"},             // a Latin-1 byte alone
      {InputCharset::Guess, "\xe9x", "K130,0 K120,0"},     // not followed by UTF-8
      {InputCharset::Utf8, "\xe9x", "K120,0"},             // malformed UTF-8 is dropped
  };
  for (const auto& c : cases) {
    DecoderState state;
    state.charset = c.charset;
    std::vector<InputEvent> out;
    DecodeInput(c.bytes, 0, state, out);
    DecodeTimeout(1000, state, out);
    EXPECT_EQ(Describe(out), c.events) << Printable(c.bytes) << " charset " << int(c.charset);
  }
}

// The answers to the start-up questions are reports, never keys: DECRPSS for the
// cursor style (valid flag 1, or 0 as some xterms send it), then DA1, which ends the
// wait. ESC P is Alt-Shift-P when what follows is not a report, and at once when no
// report is awaited.
TEST(InputDecoder, CursorShapeAndDeviceAttributeReports) {
  const struct {
    const char* bytes;
    bool awaiting;
    int shape;
    bool da1;
    const char* events;
  } cases[] = {
      {"\x1bP1$r2 q\x1b\\\x1b[?64;1;22c", true, 2, true, ""},
      {"\x1bP0$r6 q\x1b\\", true, 6, false, ""},
      {"\x1bP0$r\x1b\\\x1b[?1;2c", true, -1, true, ""},  // request not understood
      {"\x1b[?6cx", true, -1, true, "K120,0"},               // the Linux console; a key
      {"\x1bPa", true, -1, false, "K0,25 K97,0"},             // Alt-Shift-P, a
      {"\x1bP", false, -1, false, "K0,25"},
      {"\x1bP1$r9 q\x1b\\", true, -1, false, ""},           // no such shape
      // After DA1 (GNU screen passes the question on; its terminal answers late):
      // taken whole, never typed as Alt-Shift-P, 1, $, r, ...; its shape not used.
      {"\x1bP1$r2 q\x1b\\x", false, -1, false, "K120,0"},
  };
  for (const auto& c : cases) {
    DecoderState state;
    state.awaitingReports = c.awaiting;
    std::vector<InputEvent> out;
    DecodeInput(c.bytes, 0, state, out);
    DecodeTimeout(1000, state, out);
    EXPECT_EQ(Describe(out), c.events) << Printable(c.bytes);
    EXPECT_EQ(state.reports.cursorShape, c.shape) << Printable(c.bytes);
    EXPECT_EQ(state.reports.primaryAttributes, c.da1) << Printable(c.bytes);
    EXPECT_EQ(state.awaitingReports, c.awaiting && !c.da1) << Printable(c.bytes);
  }
  // A report split over reads decodes as one.
  DecoderState state;
  state.awaitingReports = true;
  std::vector<InputEvent> out;
  DecodeInput("\x1bP1$r", 0, state, out);
  DecodeInput("4 q\x1b", 1, state, out);
  DecodeInput("\\\x1b[?6", 2, state, out);
  DecodeInput("2c", 3, state, out);
  EXPECT_EQ(Describe(out), "");
  EXPECT_EQ(state.reports.cursorShape, 4);
  EXPECT_TRUE(state.reports.primaryAttributes);
}

}  // namespace
