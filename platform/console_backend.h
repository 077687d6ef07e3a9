// The one seam between the emulated PC and the outside world.
//
// Above it, the program sees video memory, a BIOS, a keyboard buffer and a mouse
// driver exactly as on a PC. Below it, a backend presents that state somewhere (a
// real terminal, or nowhere for tests) and supplies decoded input and the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A keystroke as the BIOS keyboard buffer holds it: the character, and for a key
// without one (character 0) the scan code.
struct KeyStroke {
  uint8_t character = 0;
  uint8_t scanCode = 0;
  bool operator==(const KeyStroke&) const = default;
};

enum class MouseEventKind : uint8_t { Move, Press, Release, WheelUp, WheelDown };

// A pointer report in screen cells (0-based) from the terminal, not yet turned into
// the relative stepping device that the program expects.
struct MouseEvent {
  MouseEventKind kind = MouseEventKind::Move;
  uint8_t button = 0;  // 0 left, 1 right, 2 middle (Press and Release only)
  int column = 0;
  int row = 0;
  bool operator==(const MouseEvent&) const = default;
};

struct InputEvent {
  enum class Kind : uint8_t { Key, Mouse } kind = Kind::Key;
  KeyStroke key;
  MouseEvent mouse;
  // A character of a bracketed paste: text for a field, never a command.
  bool pasted = false;
  static InputEvent Key(uint8_t character, uint8_t scanCode = 0) {
    return {Kind::Key, {character, scanCode}, {}, false};
  }
  static InputEvent Pasted(uint8_t character) { return {Kind::Key, {character, 0}, {}, true}; }
  static InputEvent Mouse(MouseEvent event) { return {Kind::Mouse, {}, event, false}; }
};

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenRows * 2;

// What a backend presents: the cell array and the BIOS cursor.
struct VideoView {
  const uint8_t* cells = nullptr;  // kVideoBytes: character, attribute, ...
  int cursorColumn = 0;            // 0-based
  int cursorRow = 0;               // 0-based
  uint8_t cursorStart = 6;         // BIOS scan lines
  uint8_t cursorEnd = 7;
  bool monochrome = false;         // mode 7: attributes mean MDA styles, not colours
  // The screen the program ends on: its cursor is the shell's from then on, so it
  // keeps the terminal's own shape.
  bool lastFrame = false;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // Shows the current screen. Called before every wait for input, before every
  // sleep, at a bounded rate during long work, and at exit; cheap when nothing changed.
  virtual void Present(const VideoView& view) = 0;

  // Waits at most timeoutMs (negative: without limit; 0: only what is already
  // there) and appends whatever input arrived to events, at most room events: the
  // rest stays with the terminal for a later call. With no room it reads nothing
  // and returns after the timeout (at once when there is none).
  virtual void WaitForInput(int timeoutMs, size_t room, std::vector<InputEvent>& events) = 0;

  // A monotonic millisecond clock, and a sleep on the same clock.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(int ms) = 0;

  virtual void Bell() = 0;

  // Whether pointer reports can arrive: decides whether a mouse driver is installed.
  virtual bool MouseSupported() = 0;

  // Whether the display is to be treated as a monochrome adapter (BIOS mode 7).
  virtual bool Monochrome() = 0;

  // Gives the real terminal back (idempotent). text, when not empty, is what the
  // console writer printed that must stay readable afterwards on standard error (a
  // start-up message).
  virtual void Shutdown(const std::string& text) = 0;
};
