#include "platform/terminal/terminal_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Alternate screen (1049), bracketed paste (2004).
constexpr std::string_view kScreenOn = "\x1b[?1049h\x1b[?2004h";
// Alt as an ESC prefix (xterm's metaSendsEscape, 1036, and altSendsEscape, 1039,
// for a keyboard whose Alt is not its Meta), the old values saved first (XTSAVE);
// the mouse: press/release (1000), any motion (1003), SGR coordinates (1006).
constexpr std::string_view kMetaOn = "\x1b[?1036;1039s\x1b[?1036;1039h";
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
// Off in reverse order; metaSendsEscape back as it was (XTRESTORE).
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";
constexpr std::string_view kMetaOff = "\x1b[?1036;1039r";
// Paste off, colours reset, G0 back to ASCII, cursor shown, alternate screen left
// (which also puts the cursor back). The cursor shape as it was goes before all of
// it (TerminalLeave).
constexpr std::string_view kScreenOff = "\x1b[?2004l\x1b[0m\x1b(B\x1b[?25h\x1b[?1049l";

// GNU screen's pass-through: the string goes to the terminal screen runs in.
std::string ToOuterTerminal(std::string_view bytes) {
  return "\x1bP" + std::string(bytes) + "\x1b\\";
}

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

std::string Shown(const char* text) {
  std::string s;
  for (const char* p = text; *p != '\0' && s.size() < 64; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7F) {
      s += char(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
  }
  return s;
}

// The terminfo entry's bytes for a terminal name, or empty when none can be read.
// Only a plain name is looked up, and only a regular file is read (never a FIFO
// or a device that could block).
std::string ReadTerminfo(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return {};
  }
  std::string dirs[8];
  int count = 0;
  if (Set(std::getenv("TERMINFO"))) dirs[count++] = std::getenv("TERMINFO");
  if (Set(std::getenv("HOME"))) dirs[count++] = std::string(std::getenv("HOME")) + "/.terminfo";
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs[count++] = d;
  for (int i = 0; i < count; ++i) {
    const std::string path = dirs[i] + "/" + name[0] + "/" + std::string(name);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    std::string data;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536) {
      data.resize(size_t(st.st_size));
      const ssize_t n = read(fd, data.data(), data.size());
      data.resize(n > 0 ? size_t(n) : 0);
    }
    close(fd);
    if (!data.empty()) return data;
  }
  return {};
}

// Whether a compiled terminfo entry has cursor_address (string capability 10);
// true when the entry cannot be understood, so that only a clear "no" refuses.
bool HasCursorAddress(std::string_view entry) {
  const auto word = [&](size_t at) -> int {
    if (at + 1 >= entry.size()) return -1;
    return int(uint8_t(entry[at]) | uint8_t(entry[at + 1]) << 8);
  };
  const int magic = word(0);
  if (magic != 0432 && magic != 01036) return true;
  const int names = word(2), bools = word(4), numbers = word(6), strings = word(8);
  if (names < 0 || bools < 0 || numbers < 0 || strings < 0) return true;
  size_t at = 12 + size_t(names) + size_t(bools);
  if (at % 2 != 0) ++at;  // numbers start on an even byte
  at += size_t(numbers) * (magic == 01036 ? 4 : 2);
  constexpr int kCursorAddress = 10;
  if (strings <= kCursorAddress) return false;
  const int offset = word(at + 2 * kCursorAddress);
  if (offset < 0) return true;
  return offset != 0xFFFF && offset != 0xFFFE;  // absent or cancelled
}

// A compiled terminfo entry's number capability (index into the numbers), -1 when
// it is absent, cancelled or the entry cannot be understood.
int TerminfoNumber(std::string_view entry, int capability) {
  const auto word = [&](size_t at) -> int {
    if (at + 1 >= entry.size()) return -1;
    return int(uint8_t(entry[at]) | uint8_t(entry[at + 1]) << 8);
  };
  const int magic = word(0);
  if (magic != 0432 && magic != 01036) return -1;
  const int names = word(2), bools = word(4), numbers = word(6);
  if (names < 0 || bools < 0 || numbers <= capability) return -1;
  size_t at = 12 + size_t(names) + size_t(bools);
  if (at % 2 != 0) ++at;
  if (magic == 0432) {
    const int value = word(at + 2 * size_t(capability));
    return value < 0 || value >= 0x8000 ? -1 : value;  // -1 absent, -2 cancelled
  }
  at += 4 * size_t(capability);
  const int low = word(at), high = word(at + 2);
  if (low < 0 || high < 0 || high >= 0x8000) return -1;
  return high << 16 | low;
}

// GNU screen holds a lone Esc until the next byte for as long as it watches the
// mouse itself: the terminal screen runs in is asked for the mouse (and for Alt as
// an ESC prefix) directly, so that screen passes the reports on as input.
TerminalModes GnuScreenModes() {
  TerminalModes modes;
  modes.enter = std::string(kScreenOn) + ToOuterTerminal(std::string(kMetaOn) + std::string(kMouseOn));
  modes.leave = ToOuterTerminal(std::string(kMouseOff) + std::string(kMetaOff)) + std::string(kScreenOff);
  modes.gnuScreen = true;
  return modes;
}

}  // namespace

bool AsksTerminalType(const TerminalModes& modes, const char* tmux) {
  return !modes.gnuScreen && !Set(tmux);
}

ModeSwitch SwitchToGnuScreen(const TerminalModes& sent) {
  ModeSwitch change;
  change.modes = GnuScreenModes();
  if (sent.gnuScreen) return change;
  // screen takes no notice of the Alt modes it was sent; only its mouse is undone.
  const std::string outer = ToOuterTerminal(std::string(kMetaOn) + std::string(kMouseOn));
  change.now = std::string(kMouseOff) + outer;
  change.modes.leave = std::string(kMouseOff) + change.modes.leave;
  return change;
}

int TerminalColours(const char* term) {
  const std::string_view name = Set(term) ? term : "";
  constexpr int kMaxColors = 13;
  const int colours = TerminfoNumber(ReadTerminfo(name), kMaxColors);
  if (colours >= 0) return colours;
  // No entry on this machine (a terminal's own entry is often installed only where
  // the terminal is): its name is the next best witness.
  return name.find("256col") != std::string_view::npos ? 256 : -1;
}

TerminalModes ModesForTerminal(const char* term, const char* sty, const char* tmux) {
  const std::string_view name = Set(term) ? term : "";
  TerminalModes modes;
  if (Set(sty) && !Set(tmux) && name.starts_with("screen")) return GnuScreenModes();
  // The Linux console sends Alt as an ESC prefix already, and reads a private
  // mode's save and restore as other sequences.
  const bool meta = name != "linux" && !name.starts_with("linux-");
  modes.enter = std::string(kScreenOn) + (meta ? std::string(kMetaOn) : "") + std::string(kMouseOn);
  modes.leave = std::string(kMouseOff) + (meta ? std::string(kMetaOff) : "") + std::string(kScreenOff);
  return modes;
}

bool FullScreenTerminal(const char* term, std::string& why) {
  const std::string_view name = Set(term) ? term : "";
  if (name.empty()) {
    why = "needs a full-screen terminal (TERM is not set)";
    return false;
  }
  bool refused = name == "dumb" || name == "unknown";
  if (!refused) {
    const std::string entry = ReadTerminfo(name);
    refused = !entry.empty() && !HasCursorAddress(entry);
  }
  if (refused) {
    why = "needs a full-screen terminal (TERM=" + Shown(term) + " cannot move the cursor)";
    return false;
  }
  return true;
}
