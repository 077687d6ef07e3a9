#include "platform/terminal/input_decoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace {

// --- keys and their BIOS scan codes -------------------------------------------

enum Modifier : int { kShift = 1, kAlt = 2, kCtrl = 4 };

enum class Key : uint8_t {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  ShiftTab, Begin,
};

struct KeyScans {
  uint8_t plain, shift, ctrl, alt;
};

// The enhanced keyboard BIOS's scan codes for each key alone, with Shift, with
// Ctrl and with Alt. F2..F10 follow F1 in each of the four sets.
constexpr KeyScans FunctionKey(int n) {
  return {uint8_t(ScanF1 + n), uint8_t(ScanShiftF1 + n), uint8_t(ScanCtrlF1 + n),
          uint8_t(ScanAltF1 + n)};
}

constexpr std::array<KeyScans, 22> kKeyScans = {{
    {ScanUp, ScanUp, ScanCtrlUp, ScanAltUp},
    {ScanDown, ScanDown, ScanCtrlDown, ScanAltDown},
    {ScanLeft, ScanLeft, ScanCtrlLeft, ScanAltLeft},
    {ScanRight, ScanRight, ScanCtrlRight, ScanAltRight},
    {ScanHome, ScanHome, ScanCtrlHome, ScanAltHome},
    {ScanEnd, ScanEnd, ScanCtrlEnd, ScanAltEnd},
    {ScanPgUp, ScanPgUp, ScanCtrlPgUp, ScanAltPgUp},
    {ScanPgDn, ScanPgDn, ScanCtrlPgDn, ScanAltPgDn},
    {ScanIns, ScanIns, ScanCtrlIns, ScanAltIns},
    {ScanDel, ScanDel, ScanCtrlDel, ScanAltDel},
    FunctionKey(0), FunctionKey(1), FunctionKey(2), FunctionKey(3), FunctionKey(4),
    FunctionKey(5), FunctionKey(6), FunctionKey(7), FunctionKey(8), FunctionKey(9),
    {ScanF11, ScanShiftF11, ScanCtrlF11, ScanAltF11},
    {ScanF12, ScanShiftF12, ScanCtrlF12, ScanAltF12},
}};

// Scan codes of the letter keys a-z, for Alt-letter and the Ctrl-letter characters.
constexpr std::array<uint8_t, 26> kLetterScans = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

void EmitKey(Key key, int modifiers, std::vector<InputEvent>& out) {
  if (key == Key::Begin) return;  // keypad 5 without NumLock: no keystroke on a PC
  if (key == Key::ShiftTab) {
    out.push_back(InputEvent::Key(0, ScanTab));
    return;
  }
  const KeyScans& scans = kKeyScans[size_t(key)];
  // The BIOS looks at Alt first, then Ctrl, then Shift.
  const uint8_t scan = modifiers & kAlt     ? scans.alt
                       : modifiers & kCtrl  ? scans.ctrl
                       : modifiers & kShift ? scans.shift
                                            : scans.plain;
  out.push_back(InputEvent::Key(0, scan));
}

// Alt with a letter, digit, minus or equals gives (0, scan); Alt with anything else
// gives nothing the program can use, and is dropped.
void EmitAltChar(uint32_t c, std::vector<InputEvent>& out) {
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  if (c >= 'a' && c <= 'z') {
    out.push_back(InputEvent::Key(0, kLetterScans[c - 'a']));
  } else if (c >= '1' && c <= '9') {
    out.push_back(InputEvent::Key(0, uint8_t(ScanAlt1 + c - '1')));
  } else if (c == '0') {
    out.push_back(InputEvent::Key(0, ScanAlt0));
  } else if (c == '-') {
    out.push_back(InputEvent::Key(0, ScanAltMinus));
  } else if (c == '=') {
    out.push_back(InputEvent::Key(0, ScanAltEquals));
  }
}

// A control byte as the PC's keyboard gives it.
void EmitControl(uint8_t c, std::vector<InputEvent>& out) {
  switch (c) {
    case CharBackspace:
    case 127: out.push_back(InputEvent::Key(CharBackspace, ScanBackspace)); return;  // both forms
    case CharTab: out.push_back(InputEvent::Key(CharTab, ScanTab)); return;
    case 10:  // LF: what some terminals and pipes send for Enter
    case CharEnter: out.push_back(InputEvent::Key(CharEnter, ScanEnter)); return;
    case CharEsc: out.push_back(InputEvent::Key(CharEsc, ScanEsc)); return;
    case 0: out.push_back(InputEvent::Key(0, ScanCtrl2)); return;
    case 28: out.push_back(InputEvent::Key(28, ScanCtrlBackslash)); return;
    case 29: out.push_back(InputEvent::Key(29, ScanCtrlBracket)); return;
    case 30: out.push_back(InputEvent::Key(30, ScanCtrl6)); return;
    case 31: out.push_back(InputEvent::Key(31, ScanCtrlMinus)); return;
    default: out.push_back(InputEvent::Key(c, kLetterScans[c - 1])); return;
  }
}

void EmitCharacter(uint32_t c, std::vector<InputEvent>& out) {
  const int code = UnicodeToCp437(c);
  if (code >= 0) out.push_back(InputEvent::Key(uint8_t(code), 0));
}

// A key reported as character plus modifiers (xterm's modifyOtherKeys CSI 27;m;c~,
// and CSI c;m u), as the PC's keyboard would give it.
void EmitModifiedChar(uint32_t c, int modifiers, std::vector<InputEvent>& out) {
  if (c == 9 && (modifiers & kShift)) return EmitKey(Key::ShiftTab, 0, out);
  if (modifiers & kAlt) return EmitAltChar(c, out);
  if (c < 0x20 || c == 127) return EmitControl(uint8_t(c), out);
  const uint32_t lower = c | 0x20;
  if ((modifiers & kCtrl) && lower >= 'a' && lower <= 'z') {
    return EmitControl(uint8_t(lower - 'a' + 1), out);
  }
  EmitCharacter(c, out);
}

// --- parameters ---------------------------------------------------------------

constexpr int kMaxParams = 4;

struct Params {
  int count = 0;
  std::array<int, kMaxParams> value{};  // -1 where left out
  bool valid = true;                    // only digits and ';'

  int Get(int i, int fallback) const { return i < count && value[i] >= 0 ? value[i] : fallback; }
  // The xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8) as Modifier bits.
  int Modifiers(int i) const {
    const int m = Get(i, 1) - 1;
    return (m & 1 ? kShift : 0) | (m & (2 | 8) ? kAlt : 0) | (m & 4 ? kCtrl : 0);
  }
};

Params ParseParams(std::string_view text) {
  Params p;
  if (text.empty()) return p;
  p.count = 1;
  p.value[0] = -1;
  for (char c : text) {
    if (c == ';') {
      if (p.count == kMaxParams) {
        p.valid = false;
        return p;
      }
      p.value[p.count++] = -1;
    } else if (c >= '0' && c <= '9') {
      int& v = p.value[p.count - 1];
      v = v < 0 ? c - '0' : (v > 100000 ? v : v * 10 + (c - '0'));
    } else {
      p.valid = false;
      return p;
    }
  }
  return p;
}

// --- key tables -----------------------------------------------------------------

struct LetterKey {
  char final;
  Key key;
};

// CSI and SS3 sequences ended by a letter, optionally with "1;m" modifiers.
constexpr std::array<LetterKey, 13> kLetterKeys = {{
    {'A', Key::Up},   {'B', Key::Down}, {'C', Key::Right}, {'D', Key::Left},
    {'H', Key::Home}, {'F', Key::End},  {'P', Key::F1},    {'Q', Key::F2},
    {'R', Key::F3},   {'S', Key::F4},   {'Z', Key::ShiftTab},
    {'E', Key::Begin}, {'G', Key::Begin},  // keypad 5: xterm, the Linux console
}};

// rxvt's modified arrows: lower-case finals, Shift after CSI, Ctrl after SS3.
constexpr std::array<LetterKey, 4> kRxvtArrows = {{
    {'a', Key::Up}, {'b', Key::Down}, {'c', Key::Right}, {'d', Key::Left},
}};

struct TildeKey {
  int number;
  Key key;
  int modifiers;
};

// CSI n ~ (VT220, xterm, the Linux console, rxvt, tmux, GNU screen).
constexpr std::array<TildeKey, 28> kTildeKeys = {{
    {1, Key::Home, 0},  {2, Key::Ins, 0},   {3, Key::Del, 0},   {4, Key::End, 0},
    {5, Key::PgUp, 0},  {6, Key::PgDn, 0},  {7, Key::Home, 0},  {8, Key::End, 0},
    {11, Key::F1, 0},   {12, Key::F2, 0},   {13, Key::F3, 0},   {14, Key::F4, 0},
    {15, Key::F5, 0},   {17, Key::F6, 0},   {18, Key::F7, 0},   {19, Key::F8, 0},
    {20, Key::F9, 0},   {21, Key::F10, 0},  {23, Key::F11, 0},  {24, Key::F12, 0},
    // rxvt and the Linux console go on numbering Shift-F3..F10 after F12 (their
    // Shift-F1 and Shift-F2 are 23~ and 24~, which must stay F11 and F12).
    {25, Key::F3, kShift}, {26, Key::F4, kShift}, {28, Key::F5, kShift},
    {29, Key::F6, kShift}, {31, Key::F7, kShift}, {32, Key::F8, kShift},
    {33, Key::F9, kShift}, {34, Key::F10, kShift},
}};

// SS3 from a keypad left in application mode: the characters it stands for.
constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyXM";
constexpr std::string_view kKeypadChars = "*+,-./0123456789=\r";

bool EmitFromTable(const auto& table, char final, int modifiers, std::vector<InputEvent>& out) {
  for (const LetterKey& k : table) {
    if (k.final == final) {
      EmitKey(k.key, modifiers, out);
      return true;
    }
  }
  return false;
}

void EmitTildeKey(int number, int modifiers, std::vector<InputEvent>& out) {
  for (const TildeKey& k : kTildeKeys) {
    if (k.number == number) {
      EmitKey(k.key, modifiers | k.modifiers, out);
      return;
    }
  }
}

// --- sequence families ----------------------------------------------------------
// Each Decode* function is given the bytes from a sequence's start and returns how
// many of them the sequence takes, or kIncomplete when it has not all arrived yet.
// Whatever it does not recognise it takes and drops.

constexpr size_t kIncomplete = 0;

bool IsFinalByte(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

size_t Utf8Length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // a continuation byte or one that never starts a character
}

// A UTF-8 character into c (0 when it is malformed; it then takes its first byte only).
size_t DecodeUtf8(std::string_view s, uint32_t& c) {
  c = 0;
  const size_t length = Utf8Length(uint8_t(s[0]));
  if (length == 0) return 1;
  size_t i = 1;
  for (; i < length && i < s.size(); ++i) {
    if ((uint8_t(s[i]) & 0xC0) != 0x80) return i;  // broken off: drop what came
  }
  if (i < length) return kIncomplete;
  c = uint8_t(s[0]) & (0x7F >> length);
  for (i = 1; i < length; ++i) c = c << 6 | (uint8_t(s[i]) & 0x3F);
  return length;
}

// One byte of Latin-1 or Latin-9 as the character it stands for, or 0: C1 bytes
// and the places where Latin-9 has characters code page 437 lacks (the euro sign,
// ...) give nothing.
uint32_t SingleByteChar(uint8_t c, InputCharset charset) {
  if (c < 0xA0) return 0;
  if (charset == InputCharset::Latin9 &&
      (c == 0xA4 || c == 0xA6 || c == 0xA8 || c == 0xB4 || c == 0xB8 || (c >= 0xBC && c <= 0xBE))) {
    return 0;
  }
  return c;
}

// A character beyond ASCII in the terminal's charset: how many bytes it takes
// (kIncomplete when more must come), and in c the character or 0 for none.
size_t DecodeHighByte(std::string_view s, const DecoderState& state, uint32_t& c) {
  const uint8_t b = uint8_t(s[0]);
  c = 0;
  switch (state.charset) {
    case InputCharset::Utf8: return DecodeUtf8(s, c);
    case InputCharset::Latin1:
    case InputCharset::Latin9:
      c = SingleByteChar(b, state.charset);
      return 1;
    case InputCharset::Guess: {
      const size_t length = Utf8Length(b);
      size_t i = 1;
      while (length > 1 && i < length && i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
      if (length > 1 && i == length) return DecodeUtf8(s, c);
      if (length > 1 && i == s.size()) return kIncomplete;  // may still become UTF-8
      c = SingleByteChar(b, InputCharset::Latin1);
      return 1;
    }
  }
  return 1;
}

size_t DecodeTypedChar(std::string_view s, const DecoderState& state,
                       std::vector<InputEvent>& out) {
  uint32_t c = 0;
  const size_t n = DecodeHighByte(s, state, c);
  if (n != kIncomplete && c != 0) EmitCharacter(c, out);
  return n;
}

// Button numbers in reports: 0 left, 1 middle, 2 right; ours: 0 left, 1 right, 2 middle.
constexpr uint8_t kButtonFromReport[3] = {0, 2, 1};

void EmitMouse(MouseEventKind kind, uint8_t button, int x, int y, std::vector<InputEvent>& out) {
  out.push_back(InputEvent::Mouse({kind, button, x < 0 ? 0 : x, y < 0 ? 0 : y}));
}

constexpr int kReportMotion = 32, kReportWheel = 64;

// rxvt-unicode reports movement with no button held as "no button" with all three
// modifier bits and without the motion bit (31); nobody releases a button holding
// Shift, Meta and Ctrl at once, so that value is movement.
bool RxvtMotion(int b) { return (b & (kReportMotion | kReportWheel)) == 0 && (b & 31) == 31; }

// One report's button value (motion bit 32, wheel bit 64, modifiers 4-16, button in
// bits 0-1), the same in both encodings.
void EmitMouseReport(int b, bool release, int x, int y, std::vector<InputEvent>& out) {
  if (b & kReportWheel) {
    if ((b & 3) == 0) EmitMouse(MouseEventKind::WheelUp, 0, x, y, out);
    if ((b & 3) == 1) EmitMouse(MouseEventKind::WheelDown, 0, x, y, out);
    return;  // sideways wheels mean nothing here
  }
  if ((b & kReportMotion) || RxvtMotion(b)) {
    EmitMouse(MouseEventKind::Move, 0, x, y, out);
    return;
  }
  // "No button" pressed (SGR 'M' with button 3): a movement report without the
  // motion bit.
  if ((b & 3) == 3) {
    if (!release) EmitMouse(MouseEventKind::Move, 0, x, y, out);
    return;
  }
  EmitMouse(release ? MouseEventKind::Release : MouseEventKind::Press, kButtonFromReport[b & 3],
            x, y, out);
}

// ESC [ M b x y: the X10 encoding, each value + 32 in one byte.
size_t DecodeMouseX10(std::string_view s, DecoderState& state, std::vector<InputEvent>& out) {
  if (s.size() < 6) return kIncomplete;
  const int b = uint8_t(s[3]) - 32, x = uint8_t(s[4]) - 33, y = uint8_t(s[5]) - 33;
  if (b < 0) return 6;
  if ((b & (kReportMotion | kReportWheel)) == 0 && (b & 3) == 3 && !RxvtMotion(b)) {
    // X10 releases do not say which button: release every one it saw pressed.
    for (uint8_t button = 0; button < 3; ++button) {
      if (state.x10Buttons & (1 << button)) {
        EmitMouse(MouseEventKind::Release, button, x, y, out);
      }
    }
    state.x10Buttons = 0;
    return 6;
  }
  if ((b & (kReportMotion | kReportWheel)) == 0 && (b & 3) != 3) {
    state.x10Buttons |= uint8_t(1 << kButtonFromReport[b & 3]);
  }
  EmitMouseReport(b, false, x, y, out);
  return 6;
}

// ESC [ < b ; x ; y M (press, motion, wheel) or m (release): the SGR encoding.
void DecodeMouseSgr(std::string_view params, char final, std::vector<InputEvent>& out) {
  const Params p = ParseParams(params);
  if (!p.valid || p.count != 3) return;
  EmitMouseReport(p.Get(0, 0), final == 'm', p.Get(1, 1) - 1, p.Get(2, 1) - 1, out);
}

void DecodeCsiKey(std::string_view params, char final, int alt, DecoderState& state,
                  std::vector<InputEvent>& out) {
  const Params p = ParseParams(params);
  if (!p.valid) return;
  switch (final) {
    case '~':
      if (p.Get(0, 0) == 200) {
        state.inPaste = true;
        state.pasteChars = 0;
      } else if (p.Get(0, 0) == 27 && p.count == 3) {
        EmitModifiedChar(uint32_t(p.Get(2, 0)), p.Modifiers(1) | alt, out);
      } else {
        EmitTildeKey(p.Get(0, 0), p.Modifiers(1) | alt, out);
      }
      return;
    // rxvt's suffixes in place of ~: $ Shift, ^ Ctrl, @ Ctrl-Shift.
    case '$': EmitTildeKey(p.Get(0, 0), kShift | alt, out); return;
    case '^': EmitTildeKey(p.Get(0, 0), kCtrl | alt, out); return;
    case '@': EmitTildeKey(p.Get(0, 0), kCtrl | kShift | alt, out); return;
    case 'u': EmitModifiedChar(uint32_t(p.Get(0, 0)), p.Modifiers(1) | alt, out); return;
    default:
      // Letter keys carry 1 (or nothing) before their modifier; anything else is a
      // report such as a cursor position (CSI row;col R), not Ctrl-Shift-F3.
      if (p.Get(0, 1) != 1) return;
      if (!EmitFromTable(kLetterKeys, final, p.Modifiers(1) | alt, out)) {
        EmitFromTable(kRxvtArrows, final, kShift | alt, out);
      }
  }
}

// ESC [ ? ... c: the primary device attributes (DA1) reply. Every terminal sends it,
// and it comes after the answer to anything asked before it. ESC [ > Pp ; ... c:
// the secondary (DA2) reply, whose first parameter says which terminal it is.
bool DecodeDeviceAttributes(std::string_view params, char final, DecoderState& state) {
  if (final != 'c' || params.empty()) return false;
  if (params[0] == '>') {
    const Params p = ParseParams(params.substr(1));
    if (state.awaitingReports && p.valid && p.count >= 1) {
      state.reports.terminalType = p.Get(0, 0);
    }
    return true;
  }
  if (params[0] != '?') return false;
  state.reports.primaryAttributes = true;
  state.awaitingReports = false;
  state.awaitedPositions.clear();
  return true;
}

// ESC [ row ; column R on the row an awaited position report names: its answer.
// Anything else ended by R is a key (F3 with modifiers) or nothing.
bool DecodePositionReport(std::string_view params, char final, DecoderState& state) {
  if (final != 'R' || state.awaitedPositions.empty()) return false;
  const Params p = ParseParams(params);
  const AwaitedPosition awaited = state.awaitedPositions.front();
  if (!p.valid || p.count != 2 || p.Get(0, 1) != awaited.row || awaited.row < 2) return false;
  state.awaitedPositions.erase(state.awaitedPositions.begin());
  switch (awaited.question) {
    case PositionQuestion::Utf8Probe: state.reports.utf8ProbeColumn = p.Get(1, 1); break;
    case PositionQuestion::RepeatProbe: state.reports.repeatProbeColumn = p.Get(1, 1); break;
  }
  return true;
}

// ESC P Ps $ r text ESC \: DECRPSS, the answer to DECRQSS. Ps is 1 (or, in some
// xterms, 0) for a valid request; for the cursor style the text is "N q". Anything
// after ESC P that does not begin that way is Alt-Shift-P followed by keys.
size_t DecodeStatusReport(std::string_view s, DecoderState& state, std::vector<InputEvent>& out) {
  size_t i = 2;
  while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i;
  if (i == s.size() || (s[i] == '$' && i + 1 == s.size())) return kIncomplete;
  if (s[i] != '$' || s[i + 1] != 'r') {
    EmitAltChar('P', out);
    return 2;
  }
  const size_t text = i + 2;
  const size_t end = s.find("\x1b\\", text);
  if (end == std::string_view::npos) return kIncomplete;
  const std::string_view body = s.substr(text, end - text);
  // One that comes after DA1 is not ours: inside GNU screen, the outer terminal
  // answers the question screen passed on, about its own cursor. Taken, not used.
  if (state.awaitingReports && body.size() >= 3 && body.substr(body.size() - 2) == " q") {
    const Params p = ParseParams(body.substr(0, body.size() - 2));
    if (p.valid && p.count == 1 && p.Get(0, -1) >= 0 && p.Get(0, -1) <= 6) {
      state.reports.cursorShape = p.Get(0, -1);
    }
  }
  return end + 2;
}

// Whether s starts with a whole DECRPSS opening, ESC P digits $ r: never typed.
bool StartsStatusReport(std::string_view s) {
  size_t i = 2;
  while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i;
  return i + 1 < s.size() && s[i] == '$' && s[i + 1] == 'r';
}

// ESC [ ...: keys, mouse reports and the paste start.
size_t DecodeCsi(std::string_view s, int alt, DecoderState& state, std::vector<InputEvent>& out) {
  if (s.size() < 3) return kIncomplete;
  if (s[2] == '[') {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (s.size() < 4) return kIncomplete;
    if (uint8_t(s[3]) < 0x20 || uint8_t(s[3]) > 0x7E) return 3;
    if (s[3] >= 'A' && s[3] <= 'E') EmitKey(Key(size_t(Key::F1) + (s[3] - 'A')), alt, out);
    return 4;
  }
  if (s[2] == 'M') return DecodeMouseX10(s, state, out);
  const bool sgrMouse = s[2] == '<';
  for (size_t i = 2; i < s.size(); ++i) {
    const uint8_t c = uint8_t(s[i]);
    // rxvt ends Shift-modified keys with '$', elsewhere an intermediate byte.
    const bool rxvtShift = c == '$' && !sgrMouse;
    if (IsFinalByte(c) || rxvtShift) {
      const std::string_view params = s.substr(sgrMouse ? 3 : 2, i - (sgrMouse ? 3 : 2));
      if (sgrMouse) {
        if (c == 'M' || c == 'm') DecodeMouseSgr(params, char(c), out);
      } else if (!DecodeDeviceAttributes(params, char(c), state) &&
                 !DecodePositionReport(params, char(c), state)) {
        DecodeCsiKey(params, char(c), alt, state, out);
      }
      return i + 1;
    }
    // A control byte inside ends the sequence unfinished: drop what came before it
    // and let the byte be read as itself.
    if (c < 0x20 || c > 0x7E) return i;
  }
  return kIncomplete;
}

// ESC O x: SS3, with an optional modifier digit in between as old xterms send it.
size_t DecodeSs3(std::string_view s, int alt, std::vector<InputEvent>& out) {
  size_t i = 2;
  int modifiers = alt;
  while (i < s.size() && (std::isdigit(uint8_t(s[i])) || s[i] == ';')) ++i;
  if (i >= s.size()) return kIncomplete;
  const uint8_t c = uint8_t(s[i]);
  if (c < 0x20 || c > 0x7E) {
    if (i == 2) EmitAltChar('o', out);  // Alt-O, with the next key close behind
    return i;
  }
  if (i > 2) {
    const Params p = ParseParams(s.substr(2, i - 2));
    modifiers |= p.Modifiers(p.count - 1);
  }
  const size_t keypad = kKeypadFinals.find(char(c));
  if (keypad != std::string_view::npos) {
    const uint8_t ch = uint8_t(kKeypadChars[keypad]);
    if (ch == '\r') {
      EmitControl(CharEnter, out);
    } else {
      EmitCharacter(ch, out);
    }
  } else if (!EmitFromTable(kLetterKeys, char(c), modifiers, out)) {
    EmitFromTable(kRxvtArrows, char(c), kCtrl | alt, out);
  }
  return i + 1;
}

constexpr size_t kNoForm = SIZE_MAX;

// A form of the terminal's own (DecoderState::keyForms): the whole of one is its key,
// the start of one waits for the rest; kNoForm when none begins like s.
size_t DecodeKeyForm(std::string_view s, const DecoderState& state, std::vector<InputEvent>& out) {
  bool started = false;
  for (const KeyForm& form : state.keyForms) {
    if (s.starts_with(form.bytes)) {
      out.push_back(InputEvent::Key(form.key.character, form.key.scanCode));
      return form.bytes.size();
    }
    started = started || std::string_view(form.bytes).starts_with(s);
  }
  return started ? kIncomplete : kNoForm;
}

// ESC followed by something: a form of the terminal's own, a CSI or SS3 sequence, Alt
// with a key (the ESC prefix), or a lone Esc that DecodeTimeout delivers.
size_t DecodeEscape(std::string_view s, DecoderState& state, std::vector<InputEvent>& out) {
  if (s.size() < 2) return kIncomplete;
  const uint8_t next = uint8_t(s[1]);
  if (!(next == 'P' && state.awaitingReports)) {
    const size_t n = DecodeKeyForm(s, state, out);
    if (n != kNoForm) return n;
  }
  if (next == '[') return DecodeCsi(s, 0, state, out);
  if (next == 'P' && (state.awaitingReports || StartsStatusReport(s))) {
    return DecodeStatusReport(s, state, out);
  }
  if (next == 'O') {
    // ESC O alone is Alt-O; DecodeTimeout tells the two apart.
    return DecodeSs3(s, 0, out);
  }
  if (next == 27) {
    // rxvt and others send Alt with a special key as ESC before its sequence.
    if (s.size() < 3) return kIncomplete;
    if (s[2] == '[' || s[2] == 'O') {
      const std::string_view inner = s.substr(1);
      const size_t n = s[2] == '[' ? DecodeCsi(inner, kAlt, state, out)
                                   : DecodeSs3(inner, kAlt, out);
      return n == kIncomplete ? kIncomplete : n + 1;
    }
    EmitControl(CharEsc, out);  // Esc pressed twice: the first one is the Esc key
    return 1;
  }
  if (next >= 0x80) {
    // Alt with a character beyond ASCII gives nothing on a PC; take the character.
    uint32_t ignored = 0;
    const size_t n = DecodeHighByte(s.substr(1), state, ignored);
    return n == kIncomplete ? kIncomplete : n + 1;
  }
  // Alt with a printable key; Alt with a control key (Alt-Backspace, Alt-Enter)
  // gives no usable keystroke and is dropped.
  if (next >= 0x20 && next < 0x7F) EmitAltChar(next, out);
  return 2;
}

// A pasted character, up to what a field could use.
void EmitPasted(uint32_t c, DecoderState& state, std::vector<InputEvent>& out) {
  if (state.pasteChars >= kMaxPasteChars) return;
  const int code = UnicodeToCp437(c);
  if (code <= 0) return;
  ++state.pasteChars;
  out.push_back(InputEvent::Pasted(uint8_t(code)));
}

// Inside a bracketed paste: text up to the end mark, as pasted characters.
size_t DecodePasteText(std::string_view s, DecoderState& state, std::vector<InputEvent>& out) {
  constexpr std::string_view kEnd = "\x1b[201~";
  const uint8_t c = uint8_t(s[0]);
  if (c == 27) {
    const std::string_view head = s.substr(0, kEnd.size());
    if (kEnd.starts_with(head)) {
      if (head.size() < kEnd.size()) return kIncomplete;
      state.inPaste = false;
      return kEnd.size();
    }
    return 1;
  }
  if (c >= 0x80) {
    uint32_t u = 0;
    const size_t n = DecodeHighByte(s, state, u);
    if (n != kIncomplete && u != 0) EmitPasted(u, state, out);
    return n;
  }
  if (c == 9) {
    EmitPasted(' ', state, out);  // a pasted tab is spacing, not the Tab key
  } else if (c >= 0x20 && c < 0x7F) {
    EmitPasted(c, state, out);
  }
  return 1;  // line breaks and other controls are dropped
}

size_t DecodeOne(std::string_view s, DecoderState& state, std::vector<InputEvent>& out) {
  if (state.inPaste) return DecodePasteText(s, state, out);
  const uint8_t c = uint8_t(s[0]);
  if (c == 27) return DecodeEscape(s, state, out);
  if (c < 0x20 || c == 0x7F) {
    EmitControl(c, out);
    return 1;
  }
  if (c < 0x80) {
    out.push_back(InputEvent::Key(c, 0));
    return 1;
  }
  return DecodeTypedChar(s, state, out);
}

// Drops an over-long sequence's remaining bytes up to its final byte.
size_t SkipRest(std::string_view s, DecoderState& state) {
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t c = uint8_t(s[i]);
    if (c < 0x20 || c > 0x7E) {
      state.skipping = false;
      return i;
    }
    if (IsFinalByte(c)) {
      state.skipping = false;
      return i + 1;
    }
  }
  return s.size();
}

// --- forms of particular terminals ------------------------------------------------

// st sends these while the keypad is in numeric mode (zelo never switches it to
// application mode, see the terminal modes); in application mode it sends the VT220
// forms its terminfo entry names (ESC [ 2 ~, ...), which every family shares.
const KeyForm kStForms[] = {
    {"\x1b[4h", {0, ScanIns}},       {"\x1b[4l", {0, ScanIns}},       // Shift-Ins
    {"\x1b[L", {0, ScanCtrlIns}},    {"\x1b[P", {0, ScanDel}},
    {"\x1b[2K", {0, ScanDel}},       {"\x1b[M", {0, ScanCtrlDel}},   // Shift-Del, Ctrl-Del
    {"\x1b[K", {0, ScanEnd}},        {"\x1b[J", {0, ScanCtrlEnd}},   // Shift-End, Ctrl-End
    {"\x1b[2J", {0, ScanHome}},                                        // Shift-Home
};

bool IsStTerm(std::string_view term) {
  for (std::string_view name : {"st", "stterm"}) {
    if (term == name || (term.starts_with(name) && term.substr(name.size()).starts_with('-'))) {
      return true;
    }
  }
  return false;
}

// Whether bytes make one whole key sequence that cannot be anything but a key.
bool IsKeySequence(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() > 16 || bytes[0] != 27) return false;
  for (char c : bytes.substr(1)) {
    if (uint8_t(c) < 0x20 && c != '\t') return false;
    if (uint8_t(c) >= 0x7F) return false;
  }
  const char second = bytes[1];
  if (bytes.size() == 2) return second != '[' && second != 'O' && second != 'P';
  const bool csi = second == '[';
  if (!csi && second != 'O') return false;
  std::string_view body = bytes.substr(2);
  if (csi && body.starts_with('[')) return body.size() == 2 && IsFinalByte(uint8_t(body[1]));
  // Pointer reports, terminals' answers and the paste marks are never keys.
  if (csi && (body.starts_with('M') || body.starts_with('<') || body.starts_with('?') ||
              body.starts_with('>') || body == "200~" || body == "201~")) {
    return false;
  }
  for (size_t i = 0; i + 1 < body.size(); ++i) {
    if (!std::isdigit(uint8_t(body[i])) && body[i] != ';') return false;
  }
  return IsFinalByte(uint8_t(body.back()));
}

}  // namespace

std::vector<KeyForm> KeyFormsForTerminal(std::string_view term,
                                         const std::vector<KeyForm>& terminfoForms) {
  std::vector<KeyForm> forms;
  if (IsStTerm(term)) forms.assign(std::begin(kStForms), std::end(kStForms));
  for (const KeyForm& form : terminfoForms) {
    if (IsKeySequence(form.bytes)) forms.push_back(form);
  }
  return forms;
}

void DecodeInput(std::string_view bytes, uint64_t nowMs, DecoderState& state,
                 std::vector<InputEvent>& out) {
  const bool hadPending = !state.pending.empty();
  std::string buffer = std::move(state.pending);
  state.pending.clear();
  buffer.append(bytes);
  const std::string_view s = buffer;
  size_t i = 0;
  while (i < s.size()) {
    if (state.skipping) {
      i += SkipRest(s.substr(i), state);
      continue;
    }
    const size_t n = DecodeOne(s.substr(i), state, out);
    if (n == kIncomplete) break;
    i += n;
  }
  if (state.inPaste) state.pasteLastMs = nowMs;
  if (i == s.size()) return;
  // What is left is one incomplete sequence; it keeps the time its first byte came.
  if (!(hadPending && i == 0)) state.pendingSince = nowMs;
  if (s.size() - i > kMaxPendingBytes) {
    state.skipping = !state.inPaste;
    return;
  }
  state.pending.assign(s.substr(i));
}

void DecodeTimeout(uint64_t nowMs, DecoderState& state, std::vector<InputEvent>& out) {
  if (state.inPaste) {
    // A lone Esc in a paste is no end mark: the mark was lost and the Esc is the
    // key, pressed to get out of the paste.
    if (state.pending == "\x1b" && int64_t(nowMs) >= int64_t(state.pendingSince) + state.escDelayMs) {
      state.inPaste = false;
      state.pending.clear();
      EmitControl(CharEsc, out);
      return;
    }
    // A paste whose end mark was lost must not swallow every key after it.
    if (nowMs >= state.pasteLastMs + kPasteQuietMs) {
      state.inPaste = false;
      state.pending.clear();
      state.skipping = false;
    }
    return;
  }
  const int64_t deadline = DecoderDeadline(state);
  if (deadline < 0 || int64_t(nowMs) < deadline) return;
  if (state.pending == "\x1b") {
    EmitControl(CharEsc, out);
  } else if (state.pending == "\x1b\x1b") {
    EmitControl(CharEsc, out);
    EmitControl(CharEsc, out);
  } else if (state.pending == "\x1bO") {
    EmitAltChar('o', out);
  } else if (state.charset == InputCharset::Guess && !state.pending.empty() &&
             uint8_t(state.pending[0]) >= 0x80) {
    // Bytes that never became UTF-8: Latin-1 letters typed in a terminal that sends
    // them as one byte each.
    for (char c : state.pending) {
      const uint32_t latin = SingleByteChar(uint8_t(c), InputCharset::Latin1);
      if (latin != 0) EmitCharacter(latin, out);
    }
  }
  // Anything else is the start of a sequence that never finished: dropped.
  state.pending.clear();
  state.skipping = false;
}

int64_t DecoderDeadline(const DecoderState& state) {
  if (state.inPaste) {
    const int64_t quiet = int64_t(state.pasteLastMs) + kPasteQuietMs;
    if (state.pending != "\x1b") return quiet;
    return std::min(quiet, int64_t(state.pendingSince) + state.escDelayMs);
  }
  if (state.pending.empty() && !state.skipping) return -1;
  return int64_t(state.pendingSince) + state.escDelayMs;
}

int EscDelayFromEnv(const char* value) {
  if (value == nullptr || *value == '\0') return 25;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  if (*end != '\0' || ms < 0) return 25;
  return ms > 10000 ? 10000 : int(ms);
}
