#include "platform/console.h"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

namespace {

// A polling loop that finds nothing then waits in poll() until something arrives,
// so an idle editor costs nothing. Input, a pending lone Esc's deadline and signals
// all end the wait, and nothing else can change what the loop would find.
constexpr int kIdlePollMs = -1;
// A slide step lets this much time pass, and the screen is shown at most once a
// frame: 80 steps then take about 160 ms and show about ten pictures.
constexpr uint64_t kPaceStepMs = 2;
constexpr uint64_t kFrameMs = 16;

constexpr int kMouseButtons = 3;

struct MouseDriver {
  bool installed = false;
  int pointerColumn = 39;  // the terminal's pointer, in cells
  int pointerRow = 12;
  int anchorColumn = 39;  // pointer cell when the position was last set
  int anchorRow = 12;
  int baseX = 320;  // pixel position set then
  int baseY = 96;
  int wheelRows = 0;
  uint16_t buttonsDown = 0;
  std::array<uint16_t, kMouseButtons> presses{};
  // A press and its release can arrive in one read; the button then stays down
  // until a reading has seen it, so that a click is never lost between polls.
  std::array<bool, kMouseButtons> seen{};
  std::array<bool, kMouseButtons> releasePending{};
};

struct ConsoleState {
  ConsoleBackend* backend = nullptr;
  std::array<uint8_t, kVideoBytes> video{};
  bool monochrome = false;
  EmulatedAdapter adapter = EmulatedAdapter::Vga;
  int cursorColumn = 0;  // 0-based, shared by the BIOS and the console writer
  int cursorRow = 0;
  uint8_t cursorStart = 6;
  uint8_t cursorEnd = 7;
  uint8_t textAttribute = 0x07;
  std::string transcript;
  std::deque<KeyStroke> keys;
  bool scanPending = false;
  uint8_t pendingScan = 0;
  int idlePolls = 0;
  MouseDriver mouse;
  bool retraceToggle = false;
  int statusReads = 0;
  uint64_t paceDeadline = 0;
  uint64_t lastPresent = 0;
  bool presentedOnce = false;
};

ConsoleState state;

void BlankScreen() {
  for (int i = 0; i < kVideoBytes; i += 2) {
    state.video[i] = ' ';
    state.video[i + 1] = state.textAttribute;
  }
}

void ScrollUp() {
  std::copy(state.video.begin() + kScreenColumns * 2, state.video.end(), state.video.begin());
  for (int i = kVideoBytes - kScreenColumns * 2; i < kVideoBytes; i += 2) {
    state.video[i] = ' ';
    state.video[i + 1] = state.textAttribute;
  }
}

void LineFeed() {
  if (++state.cursorRow >= kScreenRows) {
    state.cursorRow = kScreenRows - 1;
    ScrollUp();
  }
}

void DeliverMouse(const MouseEvent& event) {
  MouseDriver& m = state.mouse;
  if (!m.installed) return;
  m.pointerColumn = std::clamp(event.column, 0, kScreenColumns - 1);
  m.pointerRow = std::clamp(event.row, 0, kScreenRows - 1);
  if (event.kind == MouseEventKind::WheelUp) m.wheelRows -= 2;
  if (event.kind == MouseEventKind::WheelDown) m.wheelRows += 2;
  if (event.button >= kMouseButtons) return;
  const uint16_t bit = uint16_t(1u << event.button);
  if (event.kind == MouseEventKind::Press) {
    m.buttonsDown |= bit;
    ++m.presses[event.button];
    m.seen[event.button] = false;
    m.releasePending[event.button] = false;
  } else if (event.kind == MouseEventKind::Release) {
    if (m.seen[event.button] || !(m.buttonsDown & bit)) {
      m.buttonsDown &= uint16_t(~bit);
    } else {
      m.releasePending[event.button] = true;
    }
  }
}

// Takes whatever input is waiting without blocking.
void DrainInput() {
  if (!state.backend) return;
  std::vector<InputEvent> events;
  state.backend->WaitForInput(0, events);
  for (const InputEvent& e : events) ConsoleDeliver(e);
  if (!events.empty()) state.idlePolls = 0;
}

void WaitForSomething(int timeoutMs) {
  ConsolePresent();
  std::vector<InputEvent> events;
  state.backend->WaitForInput(timeoutMs, events);
  for (const InputEvent& e : events) ConsoleDeliver(e);
  if (!events.empty()) state.idlePolls = 0;
}

}  // namespace

void ConsoleAttach(ConsoleBackend* backend) {
  state = ConsoleState{};
  state.backend = backend;
  if (backend) {
    state.monochrome = backend->Monochrome();
    state.mouse.installed = backend->MouseSupported();
    state.lastPresent = backend->NowMs();
  }
  if (state.monochrome) {
    state.cursorStart = 12;
    state.cursorEnd = 13;
  }
  BlankScreen();
}

ConsoleBackend* AttachedBackend() { return state.backend; }

uint8_t* VideoMemory(uint16_t /*segment*/) { return state.video.data(); }

void BiosVideoCall(Registers& r) {
  switch (r.ah()) {
    case 0x01:
      state.cursorStart = r.ch();
      state.cursorEnd = r.cl();
      break;
    case 0x02:
      state.cursorRow = std::min<int>(r.dh(), kScreenRows - 1);
      state.cursorColumn = std::min<int>(r.dl(), kScreenColumns - 1);
      break;
    case 0x03:
      r.setDx(uint8_t(state.cursorRow), uint8_t(state.cursorColumn));
      r.setCx(state.cursorStart, state.cursorEnd);
      break;
    case 0x0F:
      r.setAx(kScreenColumns, state.monochrome ? 7 : 3);
      r.setBx(0, r.bl());
      break;
    case 0x1C:  // save/restore video state: only a VGA knows it
      if (state.adapter == EmulatedAdapter::Vga && r.al() == 0x00) r.setAx(r.ah(), 0x1C);
      break;
    case 0x12:
      if (state.adapter != EmulatedAdapter::Vga) break;
      if (r.bl() == 0x32) {
        r.setAx(r.ah(), 0x12);
      } else if (r.bl() == 0x10) {
        r.setBx(0, 3);   // colour, 256 KB
        r.cx = 0x0009;   // feature bits and switch settings of a VGA
      }
      break;
    default:
      break;
  }
}

uint8_t ReadPort(uint16_t port) {
  if (port != kStatusPort) return 0xFF;
  ++state.statusReads;
  state.retraceToggle = !state.retraceToggle;
  return state.retraceToggle ? 0x00 : 0x09;
}

int StatusPortReads() { return state.statusReads; }
void SetEmulatedAdapter(EmulatedAdapter adapter) { state.adapter = adapter; }
void DisableInterrupts() {}
void EnableInterrupts() {}

void ConsolePresent() {
  if (!state.backend) return;
  VideoView view;
  view.cells = state.video.data();
  view.cursorColumn = state.cursorColumn;
  view.cursorRow = state.cursorRow;
  view.cursorStart = state.cursorStart;
  view.cursorEnd = state.cursorEnd;
  view.monochrome = state.monochrome;
  state.backend->Present(view);
  state.lastPresent = state.backend->NowMs();
}

void PaceVideoStep() {
  if (!state.backend) return;
  uint64_t now = state.backend->NowMs();
  // A step long after the last one starts a new animation rather than catching up.
  if (state.paceDeadline + 4 * kFrameMs < now) state.paceDeadline = now;
  state.paceDeadline += kPaceStepMs;
  if (state.paceDeadline > now) state.backend->SleepMs(int(state.paceDeadline - now));
  if (state.backend->NowMs() - state.lastPresent >= kFrameMs) ConsolePresent();
}

uint8_t TextAttribute() { return state.textAttribute; }
void SetTextAttribute(uint8_t attribute) { state.textAttribute = attribute; }
int ConsoleWindowRows() { return kScreenRows; }

void ConsoleClear() {
  BlankScreen();
  state.cursorColumn = 0;
  state.cursorRow = 0;
  state.transcript.clear();
}

static void PutGlyph(uint8_t b) {
  const int at = (state.cursorRow * kScreenColumns + state.cursorColumn) * 2;
  state.video[at] = b;
  state.video[at + 1] = state.textAttribute;
  if (++state.cursorColumn >= kScreenColumns) {
    state.cursorColumn = 0;
    LineFeed();
  }
}

void ConsoleWrite(std::string_view bytes) {
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    switch (b) {
      case 7:
        if (state.backend) state.backend->Bell();
        continue;
      case 8:
        if (state.cursorColumn > 0) --state.cursorColumn;
        break;
      case 10:
        LineFeed();
        break;
      case 13:
        state.cursorColumn = 0;
        break;
      default:
        PutGlyph(b);
    }
    state.transcript += c;
  }
}

void ConsoleWriteGlyphs(std::string_view bytes) {
  for (char c : bytes) PutGlyph(uint8_t(c));
}

void ConsoleWriteLine(std::string_view bytes) {
  ConsoleWrite(bytes);
  ConsoleWrite("\r\n");
}

void ConsoleSetCursor(int column, int row) {
  state.cursorColumn = std::clamp(column - 1, 0, kScreenColumns - 1);
  state.cursorRow = std::clamp(row - 1, 0, kScreenRows - 1);
}

const std::string& ConsoleTranscript() { return state.transcript; }

bool KeyAvailable() {
  if (!state.keys.empty() || state.scanPending) return true;
  if (!state.backend) return false;
  // The first question after something happened only looks; asking again and again
  // means the program is idle, and then each question may sleep a little.
  WaitForSomething(state.idlePolls++ == 0 ? 0 : kIdlePollMs);
  return !state.keys.empty();
}

uint8_t ReadRawKey() {
  if (state.scanPending) {
    state.scanPending = false;
    return state.pendingScan;
  }
  while (state.keys.empty()) {
    if (!state.backend) return 27;  // nothing can ever arrive: answer as Esc
    WaitForSomething(-1);
  }
  const KeyStroke key = state.keys.front();
  state.keys.pop_front();
  state.idlePolls = 0;
  if (key.character == 0) {
    state.scanPending = true;
    state.pendingScan = key.scanCode;
  }
  return key.character;
}

void DelayMs(int ms) {
  if (!state.backend || ms <= 0) return;
  ConsolePresent();
  state.backend->SleepMs(ms);
  DrainInput();
}

void SoundOn(int /*hz*/) {}
void SoundOff() {}

uint16_t ReadLowMemoryWord(uint16_t address) {
  // The int 33h vector: offset at 00CCh, segment at 00CEh.
  if (!state.mouse.installed) return 0;
  if (address == 0x00CC) return 0x0010;
  if (address == 0x00CE) return 0xC800;
  return 0;
}

void MouseDriverCall(Registers& r) {
  MouseDriver& m = state.mouse;
  if (!m.installed) return;
  switch (r.ax) {
    case 0x0000: {
      const bool installed = m.installed;
      const int column = m.pointerColumn, row = m.pointerRow;
      m = MouseDriver{};
      m.installed = installed;
      m.pointerColumn = m.anchorColumn = column;
      m.pointerRow = m.anchorRow = row;
      r.ax = 0xFFFF;
      r.bx = 2;
      break;
    }
    case 0x0003: {
      r.bx = m.buttonsDown;
      const int x = m.baseX + (m.pointerColumn - m.anchorColumn) * 8;
      const int y = m.baseY + (m.pointerRow - m.anchorRow + m.wheelRows) * 8;
      r.cx = uint16_t(std::clamp(x, 0, kScreenColumns * 8 - 1));
      r.dx = uint16_t(std::clamp(y, 0, kScreenRows * 8 - 1));
      for (int b = 0; b < kMouseButtons; ++b) {
        if (!(m.buttonsDown & (1u << b))) continue;
        m.seen[b] = true;
        if (m.releasePending[b]) {
          m.releasePending[b] = false;
          m.buttonsDown &= uint16_t(~(1u << b));
        }
      }
      break;
    }
    case 0x0004:
      // Re-anchor at the pointer's latest cell; a position inside a cell is taken
      // to the nearest cell corner, as a text-mode driver keeps whole cells.
      DrainInput();
      m.anchorColumn = m.pointerColumn;
      m.anchorRow = m.pointerRow;
      m.baseX = std::clamp((int(r.cx) + 4) / 8 * 8, 0, kScreenColumns * 8 - 8);
      m.baseY = std::clamp((int(r.dx) + 4) / 8 * 8, 0, kScreenRows * 8 - 8);
      m.wheelRows = 0;
      state.idlePolls = 0;
      break;
    case 0x0005: {
      const uint16_t button = r.bx;
      r.ax = m.buttonsDown;
      r.bx = button < kMouseButtons ? m.presses[button] : 0;
      if (button < kMouseButtons) m.presses[button] = 0;
      r.cx = uint16_t(m.baseX);
      r.dx = uint16_t(m.baseY);
      break;
    }
    default:
      break;
  }
}

void ConsoleDeliver(const InputEvent& event) {
  if (event.kind == InputEvent::Kind::Key) {
    state.keys.push_back(event.key);
  } else {
    DeliverMouse(event.mouse);
  }
}
