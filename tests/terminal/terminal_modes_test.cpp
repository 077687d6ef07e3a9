#include "platform/terminal/terminal_modes.h"

#include "platform/key_codes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// Every mode switched on at start is switched off again at the end.
void CheckEveryModeGivenBack(const TerminalModes& m) {
  for (const char* mode : {"1049", "2004", "1000", "1003", "1006"}) {
    EXPECT_TRUE(Has(m.enter, std::string("[?") + mode + "h")) << mode;
    EXPECT_TRUE(Has(m.leave, std::string("[?") + mode + "l")) << mode;
  }
}

TEST(TerminalModes, AltAsEscPrefixSavedAndRestoredWhereTheTerminalKnowsIt) {
  const TerminalModes xterm = ModesForTerminal("xterm", nullptr, nullptr);
  CheckEveryModeGivenBack(xterm);
  // metaSendsEscape: its value saved (XTSAVE) before it is set, restored at the end.
  EXPECT_TRUE(Has(xterm.enter, "\x1b[?1036;1039s\x1b[?1036;1039h"));
  EXPECT_TRUE(Has(xterm.leave, "\x1b[?1036;1039r"));
  EXPECT_FALSE(Has(xterm.leave, "1036l") || Has(xterm.leave, "1039l"))
      << "a user's own setting is not switched off";
  // tmux sets TERM=screen and may run inside GNU screen: its modes are the plain ones.
  EXPECT_EQ(ModesForTerminal("screen", "123.pts-1", "/tmp/tmux-0/default,1,0").enter,
            xterm.enter);
  // The Linux console already sends Alt as an ESC prefix.
  const TerminalModes linux = ModesForTerminal("linux", nullptr, nullptr);
  CheckEveryModeGivenBack(linux);
  EXPECT_FALSE(Has(linux.enter, "1036"));
  EXPECT_FALSE(Has(linux.leave, "1036"));
}

// GNU screen holds a lone Esc until the next byte while it watches the mouse, so
// the mouse is asked of the terminal it runs in, through screen's pass-through.
TEST(TerminalModes, GnuScreenPassesTheMouseModesToItsTerminal) {
  const TerminalModes screen = ModesForTerminal("screen.xterm-256color", "99.pts-0.host", "");
  CheckEveryModeGivenBack(screen);
  const size_t dcs = screen.enter.find("\x1bP");
  ASSERT_NE(dcs, std::string::npos);
  const size_t end = screen.enter.find("\x1b\\", dcs);
  ASSERT_NE(end, std::string::npos);
  const std::string passed = screen.enter.substr(dcs, end - dcs);
  EXPECT_TRUE(Has(passed, "\x1b[?1000h\x1b[?1003h\x1b[?1006h"));
  EXPECT_TRUE(Has(passed, "\x1b[?1036;1039h"));
  EXPECT_TRUE(Has(screen.enter.substr(0, dcs), "\x1b[?1049h\x1b[?2004h"))
      << "screen's own screen and paste modes go to screen";
  EXPECT_TRUE(Has(screen.leave, "\x1bP\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[?1036;1039r\x1b\\"));
}

// Found by its answer (STY dropped by sudo, or a screenrc's own TERM): screen's own
// mouse watching, which holds a lone Esc, is switched off and the terminal it runs
// in asked instead; from then on the modes are screen's.
TEST(TerminalModes, GnuScreenFoundByItsAnswer) {
  const TerminalModes plain = ModesForTerminal("screen", nullptr, nullptr);
  const TerminalModes viaSty = ModesForTerminal("screen", "99.pts-0.host", nullptr);
  EXPECT_FALSE(plain.gnuScreen);
  EXPECT_TRUE(viaSty.gnuScreen);
  // Asked wherever the environment has not said GNU screen already, except in tmux.
  EXPECT_TRUE(AsksTerminalType(plain, nullptr));
  EXPECT_TRUE(AsksTerminalType(ModesForTerminal("xterm-256color", "99.pts-0.host", nullptr), ""));
  EXPECT_FALSE(AsksTerminalType(viaSty, nullptr));
  EXPECT_FALSE(AsksTerminalType(plain, "/tmp/tmux-0/default,1,0"));

  const ModeSwitch change = SwitchToGnuScreen(plain);
  EXPECT_EQ(change.now, "\x1b[?1006l\x1b[?1003l\x1b[?1000l"
                        "\x1bP\x1b[?1036;1039s\x1b[?1036;1039h\x1b[?1000h\x1b[?1003h\x1b[?1006h\x1b\\");
  EXPECT_EQ(change.modes.enter, viaSty.enter) << "a return from a stop enters screen's way";
  EXPECT_TRUE(change.modes.gnuScreen);
  // The leave gives back both: screen's own mouse, then its terminal's modes.
  EXPECT_EQ(change.modes.leave, "\x1b[?1006l\x1b[?1003l\x1b[?1000l" + viaSty.leave);
  CheckEveryModeGivenBack(change.modes);
  // Already on screen's way: nothing to send, nothing changes.
  const ModeSwitch again = SwitchToGnuScreen(viaSty);
  EXPECT_EQ(again.now, "");
  EXPECT_EQ(again.modes.leave, viaSty.leave);
}

// A compiled terminfo entry with or without cursor_address, and with max_colors
// (-1 for none); in the extended format, numbers are 32 bits wide.
std::string Entry(bool cup, int colours = -1, bool extended = false) {
  const std::string names = "t|test\0";
  const std::string table = "\x1b[%i%p1%d;%p2%dH";
  const int numbers = colours >= 0 ? 14 : 0;
  std::vector<int> header = {extended ? 01036 : 0432, int(names.size()), 0, numbers, 11,
                             int(table.size() + 1)};
  std::string s;
  for (int v : header) s += {char(v & 0xFF), char(v >> 8)};
  s += names;
  if (s.size() % 2) s += '\0';
  for (int i = 0; i < numbers; ++i) {
    const int64_t value = i == 13 ? colours : -1;
    for (int byte = 0; byte < (extended ? 4 : 2); ++byte) s += char(value >> (8 * byte) & 0xFF);
  }
  for (int i = 0; i < 11; ++i) {
    const int offset = i == 10 && cup ? 0 : 0xFFFF;
    s += {char(offset & 0xFF), char(offset >> 8)};
  }
  return s + table + '\0';
}

TEST(TerminalModes, RefusesATerminalThatCannotAddressTheCursor) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelo-terminfo-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "z");
  std::ofstream(dir / "z" / "zcup", std::ios::binary) << Entry(true);
  std::ofstream(dir / "z" / "znocup", std::ios::binary) << Entry(false);
  setenv("TERMINFO", dir.c_str(), 1);
  struct Case {
    const char* term;
    bool usable;
  };
  const Case cases[] = {
      {nullptr, false}, {"", false},     {"dumb", false}, {"unknown", false},
      {"znocup", false},                 // its entry says it has no cursor addressing
      {"zcup", true},   {"xterm", true},
      {"no-such-terminal", true},        // no entry: not refused on a guess
      {"../z/znocup", true},             // a path is never looked up
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(FullScreenTerminal(c.term, why), c.usable) << (c.term ? c.term : "(unset)");
    if (!c.usable) {
      EXPECT_TRUE(Has(why, "needs a full-screen terminal")) << why;
    }
  }
  std::string why;
  FullScreenTerminal("dumb", why);
  EXPECT_EQ(why, "needs a full-screen terminal (TERM=dumb cannot move the cursor)");
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

TEST(TerminalModes, ColoursFromTheTerminfoEntry) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelo-colours-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "z");
  const struct {
    const char* term;
    std::string entry;  // empty: none written
    int colours;
  } cases[] = {
      {"z8", Entry(true, 8), 8},
      {"z256", Entry(true, 256), 256},
      {"zdirect", Entry(true, 1 << 24, true), 1 << 24},
      {"znone", Entry(true), -1},                      // no max_colors at all
      {"zlies-256color", Entry(true, 8), 8},           // the entry, not the name
      {"zbroken", "not an entry", -1},
      {"zmissing-256color", "", 256},                  // no entry: the name tells
      {"zmissing", "", -1},
  };
  for (const auto& c : cases) {
    if (!c.entry.empty()) std::ofstream(dir / "z" / c.term, std::ios::binary) << c.entry;
  }
  setenv("TERMINFO", dir.c_str(), 1);
  for (const auto& c : cases) EXPECT_EQ(TerminalColours(c.term), c.colours) << c.term;
  EXPECT_EQ(TerminalColours(nullptr), -1);
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

// A compiled entry with booleans set by number and strings by number (0xFFFE for a
// cancelled one).
std::string EntryWith(const std::vector<int>& flags, const std::vector<std::pair<int, std::string>>& strings) {
  const std::string names = "t|test\0";
  int boolCount = 0, stringCount = 0;
  for (int f : flags) boolCount = std::max(boolCount, f + 1);
  for (const auto& [i, text] : strings) stringCount = std::max(stringCount, i + 1);
  std::string table;
  std::vector<int> offsets(size_t(stringCount), 0xFFFF);
  for (const auto& [i, text] : strings) {
    if (text == "cancelled") {
      offsets[size_t(i)] = 0xFFFE;
      continue;
    }
    offsets[size_t(i)] = int(table.size());
    table += text;
    table += '\0';
  }
  const std::vector<int> header = {0432, int(names.size()), boolCount, 0, stringCount,
                                   int(table.size())};
  std::string s;
  for (int v : header) s += {char(v & 0xFF), char(v >> 8)};
  s += names;
  for (int i = 0; i < boolCount; ++i) {
    s += char(std::find(flags.begin(), flags.end(), i) != flags.end() ? 1 : 0);
  }
  if (s.size() % 2) s += '\0';
  for (int o : offsets) s += {char(o & 0xFF), char(o >> 8)};
  return s + table;
}

TEST(TerminalModes, AbilitiesFromTheTerminfoEntryInTheFormsSent) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelo-abilities-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "z");
  constexpr int kBce = 28, kCsr = 3, kEl = 6, kDl1 = 22, kEch = 37, kIl1 = 53, kDl = 106,
                kIndn = 109, kIl = 110, kRin = 113;
  const std::string csr = "\x1b[%i%p1%d;%p2%dr";
  const struct {
    const char* term;
    std::string entry;
    const char* abilities;  // c csr, i il/dl, s indn/rin, b bce, x ech, k el
  } cases[] = {
      {"zall", EntryWith({kBce}, {{kCsr, csr}, {kIl1, "\x1b[L"}, {kDl1, "\x1b[M"},
                                  {kIndn, "\x1b[%p1%dS"}, {kRin, "\x1b[%p1%dT"},
                                  {kEch, "\x1b[%p1%dX"}, {kEl, "\x1b[K"}}), "cisbxk"},
      // As tmux: no back-colour erase, no ECH.
      {"zscroll", EntryWith({}, {{kCsr, csr}, {kIl, "\x1b[%p1%dL"}, {kDl, "\x1b[%p1%dM"},
                                 {kIndn, "\x1b[%p1%dS"}, {kRin, "\x1b[%p1%dT"}}), "cis"},
      // Insert without delete, a scroll one way only: neither.
      {"zhalf", EntryWith({}, {{kCsr, csr}, {kIl1, "\x1b[L"}, {kIndn, "\x1b[%p1%dS"}}), "c"},
      // Not the forms zelo sends (a region without %i, an erase in another syntax).
      {"zother", EntryWith({kBce}, {{kCsr, "\x1b[%p1%d;%p2%dr"}, {kIl1, "\x1b[L"},
                                    {kDl1, "\x1b[M"}, {kEch, "\x1b[%p1%dP"}}), "ib"},
      {"zcancelled", EntryWith({}, {{kCsr, "cancelled"}, {kEl, "\x1b[K"}}), "k"},
      {"zbroken", "not an entry", ""},
      {"zmissing", "", ""},
  };
  for (const auto& c : cases) {
    if (!c.entry.empty()) std::ofstream(dir / "z" / c.term, std::ios::binary) << c.entry;
  }
  setenv("TERMINFO", dir.c_str(), 1);
  for (const auto& c : cases) {
    const TerminalAbilities a = AbilitiesFromTerminfo(c.term);
    std::string got;
    if (a.scrollRegion) got += 'c';
    if (a.insertDeleteLines) got += 'i';
    if (a.scrollLines) got += 's';
    if (a.backColourErase) got += 'b';
    if (a.eraseChars) got += 'x';
    if (a.eraseLine) got += 'k';
    EXPECT_EQ(got, c.abilities) << c.term;
    EXPECT_FALSE(a.repeatGlyph) << c.term;  // only the terminal's answer shows it
  }
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

// A compiled terminfo entry with the given string capabilities (an offset of -2:
// cancelled), in the legacy or the extended format, with a few numbers before them.
std::string EntryWithStrings(const std::map<int, std::string>& strings, bool extended) {
  const std::string names = "k|keys\0";
  std::string table;
  std::vector<int> offsets(size_t(strings.rbegin()->first + 1), 0xFFFF);
  for (const auto& [index, text] : strings) {
    if (text == "-2") {
      offsets[size_t(index)] = 0xFFFE;
      continue;
    }
    offsets[size_t(index)] = int(table.size());
    table += text + '\0';
  }
  const int numbers = 3;
  std::vector<int> header = {extended ? 01036 : 0432, int(names.size()), 1, numbers,
                             int(offsets.size()), int(table.size())};
  std::string s;
  for (int v : header) s += {char(v & 0xFF), char(v >> 8)};
  s += names;
  s += '\0';  // the one boolean
  if (s.size() % 2) s += '\0';
  for (int i = 0; i < numbers * (extended ? 4 : 2); ++i) s += '\xff';
  for (int offset : offsets) s += {char(offset & 0xFF), char(offset >> 8)};
  return s + table;
}

// Terminfo's key capabilities become forms the decoder reads, whatever the TERM; of
// keypad_xmit only the cursor keys' mode is sent: ESC = would turn PuTTY's Num Lock
// and keypad / * - into F1-F4.
TEST(TerminalModes, KeysAndKeypadModeFromTheTerminfoEntry) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelo-keys-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "z");
  std::filesystem::create_directories(dir / "s");
  const std::map<int, std::string> keys = {
      {89, "\x1b[?1h\x1b="}, {88, "\x1b[?1l\x1b>"},  // smkx, rmkx
      {77, "\x1b[4h"},       {59, "\x1b[P"},         // kich1, kdch1
      {66, "\x1bOP"},        {148, "\x1b\t"},        // kf1, kcbt
      {217, "\x1b[24~"},     {164, "-2"},            // kf12, kend cancelled
  };
  std::ofstream(dir / "z" / "zkeys", std::ios::binary) << EntryWithStrings(keys, false);
  std::ofstream(dir / "z" / "zkeys32", std::ios::binary) << EntryWithStrings(keys, true);
  std::ofstream(dir / "s" / "screen-zkeys", std::ios::binary) << EntryWithStrings(keys, false);
  std::ofstream(dir / "z" / "zrxvt", std::ios::binary) << EntryWithStrings({{89, "\x1b="}}, false);
  std::string broken = EntryWithStrings(keys, false);
  broken.resize(broken.size() - 20);  // the table cut short
  std::ofstream(dir / "z" / "zbroken", std::ios::binary) << broken;
  setenv("TERMINFO", dir.c_str(), 1);

  const std::vector<std::pair<std::string, uint8_t>> want = {
      {"\x1b[4h", ScanIns}, {"\x1b[P", ScanDel}, {"\x1b\t", ScanTab}, {"\x1bOP", ScanF1},
      {"\x1b[24~", ScanF12}};
  for (const char* term : {"zkeys", "zkeys32"}) {
    std::vector<std::pair<std::string, uint8_t>> got;
    for (const KeyForm& f : TerminfoKeyForms(term)) got.push_back({f.bytes, f.key.scanCode});
    EXPECT_EQ(got, want) << term;
    const TerminalModes modes = ModesForTerminal(term, nullptr, nullptr);
    EXPECT_TRUE(modes.cursorKeys) << term;
    EXPECT_TRUE(Has(modes.enter, "\x1b[?1h") && Has(modes.leave, "\x1b[?1l")) << term;
    EXPECT_FALSE(Has(modes.enter, "\x1b=") || Has(modes.leave, "\x1b>")) << term;
  }
  // The cursor keys' mode goes to GNU screen itself, and stays when screen is found
  // by its answer.
  const TerminalModes screen = ModesForTerminal("screen-zkeys", "99.pts-0.host", nullptr);
  EXPECT_TRUE(Has(screen.enter.substr(0, screen.enter.find("\x1bP")), "\x1b[?1h"));
  EXPECT_TRUE(Has(screen.leave, "\x1b[?1l"));
  const ModeSwitch change = SwitchToGnuScreen(ModesForTerminal("zkeys", nullptr, nullptr));
  EXPECT_TRUE(Has(change.modes.leave, "\x1b[?1l"));
  // Where smkx has no cursor part, or nothing can be read, nothing is switched.
  for (const char* term : {"zrxvt", "zbroken", "zmissing"}) {
    const TerminalModes modes = ModesForTerminal(term, nullptr, nullptr);
    EXPECT_FALSE(Has(modes.enter, "\x1b[?1h") || Has(modes.enter, "\x1b=")) << term;
    EXPECT_FALSE(Has(modes.leave, "\x1b[?1l")) << term;
  }
  EXPECT_TRUE(TerminfoKeyForms("zmissing").empty());

  // Through the decoder: terminfo's Ins and Del for a terminal that is not st.
  DecoderState state;
  state.keyForms = KeyFormsForTerminal("zkeys", TerminfoKeyForms("zkeys"));
  std::vector<InputEvent> out;
  DecodeInput("\x1b[4h\x1b[P\x1b\t", 0, state, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].key, (KeyStroke{0, ScanIns}));
  EXPECT_EQ(out[1].key, (KeyStroke{0, ScanDel}));
  EXPECT_EQ(out[2].key, (KeyStroke{0, ScanTab}));
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

}  // namespace
