#include "platform/terminal/terminal_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/key_codes.h"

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

// The cursor keys in application mode (DECCKM) and back, where TERM's keypad_xmit
// (smkx) sets it: the cursor keys then send the forms its terminfo entry names. The
// rest of smkx (ESC =, the numeric keypad in application mode) is never sent: in
// PuTTY it turns Num Lock and the keypad's / * - into F1-F4.
constexpr std::string_view kCursorKeysOn = "\x1b[?1h";
constexpr std::string_view kCursorKeysOff = "\x1b[?1l";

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

// A compiled terminfo entry (the legacy and the 32-bit number format), read
// without trusting any of its sizes or offsets.
class Terminfo {
 public:
  explicit Terminfo(std::string_view entry) : entry_(entry) {
    const int magic = Word(0);
    if (magic != 0432 && magic != 01036) return;
    const int names = Word(2), bools = Word(4), numbers = Word(6), strings = Word(8),
              table = Word(10);
    if (names < 0 || bools < 0 || numbers < 0) return;
    bools_ = 12 + size_t(names);
    boolCount_ = bools;
    numbers_ = bools_ + size_t(bools);
    if (numbers_ % 2 != 0) ++numbers_;  // numbers start on an even byte
    numberCount_ = numbers;
    wideNumbers_ = magic == 01036;
    if (strings < 0 || table < 0) return;
    strings_ = numbers_ + size_t(numbers) * (wideNumbers_ ? 4 : 2);
    stringCount_ = strings;
    table_ = strings_ + 2 * size_t(strings);
    tableSize_ = size_t(table);
    valid_ = table_ <= entry_.size();
  }

  bool Valid() const { return valid_; }

  bool Flag(int index) const {
    return valid_ && index < boolCount_ && bools_ + size_t(index) < entry_.size() &&
           entry_[bools_ + size_t(index)] == 1;
  }

  // Number capability index; -1 when it is absent or cancelled. Only the numbers
  // need to be whole, not the strings after them.
  int Number(int index) const {
    if (index >= numberCount_) return -1;
    if (!wideNumbers_) {
      const int value = Word(numbers_ + 2 * size_t(index));
      return value < 0 || value >= 0x8000 ? -1 : value;  // -1 absent, -2 cancelled
    }
    const size_t at = numbers_ + 4 * size_t(index);
    const int low = Word(at), high = Word(at + 2);
    if (low < 0 || high < 0 || high >= 0x8000) return -1;
    return high << 16 | low;
  }

  // Whether string capability index is present (not absent, not cancelled).
  bool Has(int index) const {
    if (!valid_ || index >= stringCount_) return false;
    const int offset = Word(strings_ + 2 * size_t(index));
    return offset >= 0 && offset != 0xFFFF && offset != 0xFFFE;
  }

  // The string capability's text; empty when absent.
  std::string_view String(int index) const {
    if (!Has(index)) return {};
    const size_t start = table_ + size_t(Word(strings_ + 2 * size_t(index)));
    const size_t limit = std::min(entry_.size(), table_ + tableSize_);
    if (start >= limit) return {};
    const size_t end = entry_.find('\0', start);
    if (end == std::string_view::npos || end > limit) return {};
    return entry_.substr(start, end - start);
  }

 private:
  int Word(size_t at) const {
    if (at + 1 >= entry_.size()) return -1;
    return int(uint8_t(entry_[at]) | uint8_t(entry_[at + 1]) << 8);
  }

  std::string_view entry_;
  bool valid_ = false;
  size_t bools_ = 0, numbers_ = 0, strings_ = 0, table_ = 0, tableSize_ = 0;
  int boolCount_ = 0, numberCount_ = 0, stringCount_ = 0;
  bool wideNumbers_ = false;  // the 32-bit number format
};

// Capability numbers of terminfo's standard order.
constexpr int kBackColorErase = 28;
constexpr int kChangeScrollRegion = 3, kClrEol = 6, kCursorAddress = 10, kDeleteLine = 22,
              kEraseChars = 37, kInsertLine = 53, kParmDeleteLine = 106, kParmIndex = 109,
              kParmInsertLine = 110, kParmRindex = 113;

// Whether a compiled terminfo entry has cursor_address; true when the entry cannot
// be understood, so that only a clear "no" refuses.
bool HasCursorAddress(std::string_view entry) {
  const Terminfo info(entry);
  return !info.Valid() || info.Has(kCursorAddress);
}

// A compiled terminfo entry's string capability, empty when it is absent, cancelled
// or the entry cannot be understood.
std::string_view TerminfoString(std::string_view entry, int capability) {
  return Terminfo(entry).String(capability);
}

// The keys the program uses, by their place in terminfo's standard order of string
// capabilities (kcuu1, kcud1, ..., kf1 to kf12, kcbt), and the keystroke each is.
struct CapabilityKey {
  int capability;
  KeyStroke key;
};
constexpr CapabilityKey kKeyCapabilities[] = {
    {87, {0, ScanUp}},    {61, {0, ScanDown}},  {79, {0, ScanLeft}},   {83, {0, ScanRight}},
    {76, {0, ScanHome}},  {164, {0, ScanEnd}},  {82, {0, ScanPgUp}},   {81, {0, ScanPgDn}},
    {77, {0, ScanIns}},   {59, {0, ScanDel}},   {148, {0, ScanTab}},   // kcbt: Shift-Tab
    {66, {0, ScanF1}},    {68, {0, ScanF1 + 1}}, {69, {0, ScanF1 + 2}}, {70, {0, ScanF1 + 3}},
    {71, {0, ScanF1 + 4}}, {72, {0, ScanF1 + 5}}, {73, {0, ScanF1 + 6}}, {74, {0, ScanF1 + 7}},
    {75, {0, ScanF1 + 8}}, {67, {0, ScanF10}},  {216, {0, ScanF11}},   {217, {0, ScanF12}},
};
constexpr int kKeypadXmit = 89;

// GNU screen holds a lone Esc until the next byte for as long as it watches the
// mouse itself: the terminal screen runs in is asked for the mouse (and for Alt as
// an ESC prefix) directly, so that screen passes the reports on as input.
// The cursor keys' mode goes to screen itself, which sends its own keys for them.
TerminalModes GnuScreenModes(bool cursorKeys) {
  TerminalModes modes;
  modes.cursorKeys = cursorKeys;
  const std::string keysOn(cursorKeys ? kCursorKeysOn : ""), keysOff(cursorKeys ? kCursorKeysOff : "");
  modes.enter = std::string(kScreenOn) + keysOn +
                ToOuterTerminal(std::string(kMetaOn) + std::string(kMouseOn));
  modes.leave = ToOuterTerminal(std::string(kMouseOff) + std::string(kMetaOff)) + keysOff +
                std::string(kScreenOff);
  modes.gnuScreen = true;
  return modes;
}

bool CursorKeysInKeypadXmit(std::string_view name) {
  return TerminfoString(ReadTerminfo(name), kKeypadXmit).find(kCursorKeysOn) !=
         std::string_view::npos;
}

}  // namespace

TerminalAbilities AbilitiesFromTerminfo(const char* term) {
  TerminalAbilities abilities;
  const std::string entry = ReadTerminfo(Set(term) ? term : "");
  const Terminfo info(entry);
  if (!info.Valid()) return abilities;
  // The frame writer sends the ANSI forms: a capability written otherwise counts as
  // absent rather than being interpreted.
  const auto is = [&](int index, std::string_view form) { return info.String(index) == form; };
  abilities.scrollRegion = is(kChangeScrollRegion, "\x1b[%i%p1%d;%p2%dr");
  abilities.insertDeleteLines =
      (is(kInsertLine, "\x1b[L") || is(kParmInsertLine, "\x1b[%p1%dL")) &&
      (is(kDeleteLine, "\x1b[M") || is(kParmDeleteLine, "\x1b[%p1%dM"));
  abilities.scrollLines = is(kParmIndex, "\x1b[%p1%dS") && is(kParmRindex, "\x1b[%p1%dT");
  abilities.backColourErase = info.Flag(kBackColorErase);
  abilities.eraseChars = is(kEraseChars, "\x1b[%p1%dX");
  abilities.eraseLine = is(kClrEol, "\x1b[K");
  return abilities;
}

bool AsksTerminalType(const TerminalModes& modes, const char* tmux) {
  return !modes.gnuScreen && !Set(tmux);
}

ModeSwitch SwitchToGnuScreen(const TerminalModes& sent) {
  ModeSwitch change;
  change.modes = GnuScreenModes(sent.cursorKeys);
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
  const std::string entry = ReadTerminfo(name);
  const int colours = Terminfo(entry).Number(kMaxColors);
  if (colours >= 0) return colours;
  // No entry on this machine (a terminal's own entry is often installed only where
  // the terminal is): its name is the next best witness.
  return name.find("256col") != std::string_view::npos ? 256 : -1;
}

TerminalModes ModesForTerminal(const char* term, const char* sty, const char* tmux) {
  const std::string_view name = Set(term) ? term : "";
  TerminalModes modes;
  const bool cursorKeys = CursorKeysInKeypadXmit(name);
  if (Set(sty) && !Set(tmux) && name.starts_with("screen")) return GnuScreenModes(cursorKeys);
  // The Linux console sends Alt as an ESC prefix already, and reads a private
  // mode's save and restore as other sequences.
  const bool meta = name != "linux" && !name.starts_with("linux-");
  const std::string keysOn(cursorKeys ? kCursorKeysOn : ""), keysOff(cursorKeys ? kCursorKeysOff : "");
  modes.cursorKeys = cursorKeys;
  modes.enter = std::string(kScreenOn) + keysOn + (meta ? std::string(kMetaOn) : "") +
                std::string(kMouseOn);
  modes.leave = std::string(kMouseOff) + (meta ? std::string(kMetaOff) : "") + keysOff +
                std::string(kScreenOff);
  return modes;
}

std::vector<KeyForm> TerminfoKeyForms(const char* term) {
  const std::string entry = ReadTerminfo(Set(term) ? term : "");
  const Terminfo info(entry);
  std::vector<KeyForm> forms;
  for (const CapabilityKey& k : kKeyCapabilities) {
    const std::string_view bytes = info.String(k.capability);
    if (!bytes.empty()) forms.push_back({std::string(bytes), k.key});
  }
  return forms;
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
