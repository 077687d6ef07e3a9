// The input decoder: bytes from the terminal to BIOS keystrokes (character, scan
// code) and pointer reports. Pure: time is an argument, state is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_backend.h"
#include "platform/locale_charset.h"

// What the terminal sends for characters beyond ASCII: UTF-8, one byte of Latin-1
// or Latin-9, or (for a locale that says neither, such as C over SSH) UTF-8 where
// the bytes are UTF-8 and Latin-1 where they are not.
enum class InputCharset : uint8_t { Utf8, Latin1, Latin9, Guess };

// Answers to the questions the backend asks the terminal at start.
struct TerminalReports {
  bool primaryAttributes = false;  // the DA1 reply came: no other answer follows
  int cursorShape = -1;            // the DECSCUSR value DECRQSS reported; -1 none
  int terminalType = -1;           // DA2's first parameter (GNU screen 83); -1 none
  int utf8ProbeColumn = 0;         // where the UTF-8 probe left the cursor; 0 none
  int repeatProbeColumn = 0;       // where the repeat probe left the cursor; 0 none
};

// The questions at start that a cursor position report (CSI row ; column R)
// answers.
enum class PositionQuestion : uint8_t { Utf8Probe, RepeatProbe };

// A cursor position report asked for, and the row it will name. Modified F3 is
// CSI 1 ; m R: a question asked on row 2 or below is never mistaken for it.
struct AwaitedPosition {
  PositionQuestion question;
  int row;
};

// A key that the terminal sends as a byte string of its own, and the keystroke it is.
struct KeyForm {
  std::string bytes;
  KeyStroke key;
};

struct DecoderState {
  // Tried before the forms every terminal family shares (KeyFormsForTerminal).
  std::vector<KeyForm> keyForms;
  int escDelayMs = 25;        // how long a lone Esc waits for a following byte
  InputCharset charset = InputCharset::Utf8;
  // Set while a DECRQSS reply may come: ESC P then starts a report rather than
  // being Alt-Shift-P.
  bool awaitingReports = false;
  // The cursor position reports still to come, in the order asked. The DA1 reply
  // empties it: an answer that has not come by then never comes.
  std::vector<AwaitedPosition> awaitedPositions;
  TerminalReports reports;
  std::string pending;        // start of a sequence (or character) not complete yet
  uint64_t pendingSince = 0;  // when its first byte arrived
  bool inPaste = false;       // between the bracketed-paste start and end marks
  uint64_t pasteLastMs = 0;   // when the paste's latest byte arrived
  size_t pasteChars = 0;      // characters of this paste delivered so far
  bool skipping = false;      // inside an over-long sequence: drop up to its final byte
  uint8_t x10Buttons = 0;     // buttons an X10 report said were pressed (bit per button)
};

// A paste keeps at most what a field could use; the rest is dropped as it arrives.
constexpr size_t kMaxPasteChars = 1024;
// A paste whose end mark never comes ends after this long without a byte.
constexpr int kPasteQuietMs = 500;

// The longest incomplete sequence kept; beyond it the rest of the sequence is
// dropped, so garbage cannot make the decoder grow.
constexpr size_t kMaxPendingBytes = 64;

// The forms of keys for the terminal TERM names: what it is known to send beyond
// the forms every family shares (st, with the keypad in numeric mode: Ins ESC [ 4 h,
// Del ESC [ P, which elsewhere is F1), then terminfo's forms for it. Only a whole key
// sequence is kept (ESC [ ... final byte, ESC O ..., ESC and one character, the
// Linux console's ESC [ [ x), and none that could be a pointer report, a paste mark
// or a terminal's answer, whatever an entry says.
std::vector<KeyForm> KeyFormsForTerminal(std::string_view term,
                                         const std::vector<KeyForm>& terminfoForms);

// Decodes bytes that arrived at nowMs and appends the events to out. It never makes
// more events than the bytes it was given and had pending, so room for events is
// room for bytes. An incomplete
// sequence at the end stays pending for the next call (a sequence split over two
// reads decodes as if it came in one). Never delivers a pending Esc by itself: that
// is DecodeTimeout's job, so bytes that were already waiting are never mistaken for
// keys typed after an Esc.
void DecodeInput(std::string_view bytes, uint64_t nowMs, DecoderState& state,
                 std::vector<InputEvent>& out);

// When nothing arrived until nowMs: a pending lone Esc whose delay is over becomes
// the Esc key (two of them, two Esc keys); any other incomplete sequence is dropped;
// a paste quiet for kPasteQuietMs ends.
void DecodeTimeout(uint64_t nowMs, DecoderState& state, std::vector<InputEvent>& out);

// The time at which DecodeTimeout has something to do, or -1 when nothing is pending.
int64_t DecoderDeadline(const DecoderState& state);

// The escape delay from an ESCDELAY value (milliseconds, as in curses): the default
// 25 when it is absent or not a number.
int EscDelayFromEnv(const char* value);
