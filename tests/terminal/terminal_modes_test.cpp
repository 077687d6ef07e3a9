#include "platform/terminal/terminal_modes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace
