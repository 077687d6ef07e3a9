// The scripted console: a ConsoleBackend for tests that feeds a script of keys and
// mouse events, runs a virtual clock, and fails at once (throws ScriptExhausted)
// when the program waits for input after the script is used up.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_backend.h"
#include "platform/key_codes.h"

// BIOS keystrokes by name: (character, scan code).
namespace bios {
constexpr KeyStroke Enter{CharEnter, ScanEnter}, Esc{CharEsc, ScanEsc}, Tab{CharTab, ScanTab};
constexpr KeyStroke Backspace{CharBackspace, ScanBackspace};
constexpr KeyStroke Up{0, ScanUp}, Down{0, ScanDown}, Left{0, ScanLeft}, Right{0, ScanRight};
constexpr KeyStroke Home{0, ScanHome}, End{0, ScanEnd}, PgUp{0, ScanPgUp}, PgDn{0, ScanPgDn};
constexpr KeyStroke Ins{0, ScanIns}, Del{0, ScanDel};
constexpr KeyStroke F1{0, ScanF1}, F3{0, ScanF3}, F10{0, ScanF10};
constexpr KeyStroke AltA{0, ScanAltA}, AltD{0, ScanAltD}, AltF{0, ScanAltF}, AltR{0, ScanAltR};
constexpr KeyStroke Ctrl(char letter) {
  return {CtrlChar(letter), 0};
}
}  // namespace bios

struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown by ExitProgram while a ScriptedConsole is attached through RunScripted.
struct ProgramExit {
  int code;
};

class ScriptedConsole : public ConsoleBackend {
 public:
  explicit ScriptedConsole(bool mouse = false, bool monochrome = false)
      : mouse_(mouse), monochrome_(monochrome) {}

  // Script building; each item is delivered by one wait for input, in order.
  ScriptedConsole& Key(KeyStroke key);
  ScriptedConsole& Key(uint8_t character, uint8_t scanCode = 0) { return Key({character, scanCode}); }
  ScriptedConsole& Keys(std::initializer_list<KeyStroke> keys);
  // Typed characters (scan codes 0).
  ScriptedConsole& Text(std::string_view bytes);
  // Pointer reports in absolute cells (0-based), as the terminal sends them.
  ScriptedConsole& Mouse(MouseEvent event);
  ScriptedConsole& MoveTo(int column, int row);
  // Pointer moved by (columns, rows) from where it stands.
  ScriptedConsole& MoveBy(int columns, int rows);
  ScriptedConsole& Press(uint8_t button);
  ScriptedConsole& Release(uint8_t button);
  ScriptedConsole& Click(uint8_t button) { return Press(button).Release(button); }
  // The terminal has not said where the pointer is before the first report (by
  // default the first read also reports it at 39, 12, where scripts start).
  ScriptedConsole& PointerUnknown() {
    pointerReported_ = true;
    return *this;
  }
  // Several events arriving in one read (beyond the room the console has, the rest
  // comes with the next).
  ScriptedConsole& Together(std::vector<InputEvent> events);
  // The next item arrives only after ms of virtual time.
  ScriptedConsole& Wait(int ms);

  bool ScriptDone() const { return script_.empty(); }
  int bells() const { return bells_; }
  int presents() const { return presents_; }
  // When set, every Present stores the cells, so tests can inspect animations.
  void RecordFrames(bool on) { recordFrames_ = on; }
  const std::vector<std::array<uint8_t, kVideoBytes>>& frames() const { return frames_; }
  const std::string& shutdownText() const { return shutdownText_; }
  bool shutDown() const { return shutDown_; }

  // ConsoleBackend
  void Present(const VideoView& view) override;
  void WaitForInput(int timeoutMs, size_t room, std::vector<InputEvent>& events) override;
  uint64_t NowMs() override { return now_; }
  void SleepMs(int ms) override { now_ += ms > 0 ? ms : 0; }
  void Bell() override { ++bells_; }
  bool MouseSupported() override { return mouse_; }
  bool Monochrome() override { return monochrome_; }
  void Shutdown(const std::string& text) override;

 private:
  struct Item {
    uint64_t delayMs = 0;
    std::vector<InputEvent> events;
  };
  bool mouse_;
  bool monochrome_;
  std::deque<Item> script_;
  uint64_t pendingDelay_ = 0;
  uint64_t lastDelivery_ = 0;
  uint64_t now_ = 0;
  int pointerColumn_ = 39, pointerRow_ = 12;
  bool pointerReported_ = false;
  int bells_ = 0;
  int presents_ = 0;
  bool recordFrames_ = false;
  std::vector<std::array<uint8_t, kVideoBytes>> frames_;
  std::string shutdownText_;
  bool shutDown_ = false;
};

// Attaches console to a freshly reset PC (console, heap, exit handler that throws
// ProgramExit). Call at the start of every test that uses the console.
void AttachScripted(ScriptedConsole& console);

// Runs body (for example RunMainSequence) on console; returns the exit code that
// ExitProgram was given. A ScriptExhausted escapes as a test failure with the screen.
int RunScripted(ScriptedConsole& console, void (*body)());

// PC colours as one attribute byte.
constexpr uint8_t Colour(int fore, int back) { return uint8_t(back << 4 | fore); }

// Screen inspection (1-based column and row) of the visible video memory.
uint8_t CharAt(int column, int row);
uint8_t AttrAt(int column, int row);
// The characters of columns from..to of a row, as bytes.
std::string RowText(int row, int from = 1, int to = 80);
// All 25 rows, one line each, for failure messages.
std::string ScreenDump();
