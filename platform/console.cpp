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
// Driver pixels per step: a reading one terminal row (or column) away from the
// centre must lie beyond the program's quiet zone of one driver cell, so a row of the
// terminal is worth two of the driver's.
constexpr int kStepPixels = 16;
// The PC's keyboard buffer holds 15 keystrokes; what the terminal sent beyond them
// waits behind it (kArrivedRoom).
constexpr size_t kKeyboardRoom = 15;
// The terminal is read again only once this much room is free: a flood is then read
// in large gulps rather than a look for every key taken.
constexpr size_t kArrivedReadRoom = kArrivedRoom / 2;

int Sign(int v) { return (v > 0) - (v < 0); }

// The emulated driver turns the terminal's absolute pointer into the relative
// stepping device the program expects: each reading shows at most one step of the
// movement the program has not taken yet, and the re-centring at the start of its
// next wait takes that step, so every row moved is one step, however fast it came.
struct MouseDriver {
  bool installed = false;
  // Between the centring that starts a wait for an event and the key taken by it:
  // only then is the program asking for the mouse. A press, a move or the wheel at
  // any other time (a field input, a prompt, a pause) is not kept for later.
  bool watched = false;
  bool pointerKnown = false;  // a report said where the pointer is
  int pointerColumn = 39;     // the terminal's pointer, in cells
  int pointerRow = 12;
  int takenColumn = 39;  // pointer place up to which the program took the movement
  int takenRow = 12;
  int wheelRows = 0;  // wheel steps not taken yet (down positive)
  int shownColumns = 0, shownRows = 0;  // the step the latest reading showed
  int baseX = 320;  // pixel position set by the program
  int baseY = 104;
  uint16_t buttonsDown = 0;  // pressed and not released, as the terminal says
  std::array<uint16_t, kMouseButtons> presses{};  // the press counters of function 5
  std::array<bool, kMouseButtons> clickPending{};  // a press no reading has taken yet
  std::array<bool, kMouseButtons> shown{};         // a reading showed the button down
  // Only a terminal that reports releases can say a button is held; one that reports
  // presses only (X10) gives one click per press.
  bool releasesSeen = false;
};

// A keystroke in the buffer; pasted text is kept apart from the typed keys' room.
struct QueuedKey {
  KeyStroke key;
  bool pasted = false;
};

// A field takes at most this much pasted text at a time.
constexpr size_t kPasteRoom = 1024;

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
  std::deque<QueuedKey> keys;       // the keyboard buffer
  size_t pastedKeys = 0;            // how many of them are pasted text
  std::deque<InputEvent> arrived;   // what the terminal sent that is not in it yet
  bool textInput = false;           // a field takes pasted text
  bool pasteBeeped = false;         // one beep per paste thrown away
  bool lastKeyPasted = false;
  bool scanPending = false;
  uint8_t pendingScan = 0;
  int idlePolls = 0;
  MouseDriver mouse;
  bool retraceToggle = false;
  int statusReads = 0;
  uint64_t paceDeadline = 0;
  uint64_t lastPresent = 0;
  bool presentedOnce = false;
  uint64_t typeaheadGuardEnd = 0;  // keys and clicks that arrive before this are dropped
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
  const int column = std::clamp(event.column, 0, kScreenColumns - 1);
  const int row = std::clamp(event.row, 0, kScreenRows - 1);
  // Travel counts only from a known place, only while the program asks for the
  // mouse, and only in a movement report: a press says where the pointer is, and a
  // terminal without motion reports would otherwise turn every click into a step.
  if (!m.pointerKnown || !m.watched || event.kind != MouseEventKind::Move) {
    m.takenColumn += column - m.pointerColumn;
    m.takenRow += row - m.pointerRow;
  }
  m.pointerKnown = true;
  m.pointerColumn = column;
  m.pointerRow = row;
  if (m.watched && event.kind == MouseEventKind::WheelUp) --m.wheelRows;
  if (m.watched && event.kind == MouseEventKind::WheelDown) ++m.wheelRows;
  if (event.button >= kMouseButtons) return;
  const uint16_t bit = uint16_t(1u << event.button);
  if (event.kind == MouseEventKind::Press && m.watched) {
    m.buttonsDown |= bit;
    ++m.presses[event.button];
    m.clickPending[event.button] = true;
  } else if (event.kind == MouseEventKind::Release) {
    m.releasesSeen = true;
    m.buttonsDown &= uint16_t(~bit);
  }
}

// Shows the step a reading gives, and the buttons when there is no step to show
// (a movement code would hide the click, which then comes with the next reading).
void MouseReading(Registers& r) {
  MouseDriver& m = state.mouse;
  const int rows = m.pointerRow - m.takenRow + m.wheelRows;
  const int columns = m.pointerColumn - m.takenColumn;
  m.shownRows = Sign(rows);
  m.shownColumns = m.shownRows != 0 ? 0 : Sign(columns);
  uint16_t buttons = 0;
  if (m.shownRows == 0 && m.shownColumns == 0) {
    for (int b = 0; b < kMouseButtons; ++b) {
      // A held button repeats, but never keeps a waiting keystroke out.
      const bool held = m.releasesSeen && (m.buttonsDown & (1u << b)) && state.keys.empty();
      if (m.clickPending[b] || held) {
        buttons |= uint16_t(1u << b);
        m.shown[b] = true;
      }
    }
  }
  r.bx = buttons;
  r.cx = uint16_t(std::clamp(m.baseX + m.shownColumns * kStepPixels, 0, kScreenColumns * 8 - 1));
  r.dx = uint16_t(std::clamp(m.baseY + m.shownRows * kStepPixels, 0, kScreenRows * 8 - 1));
}

// The program centres the pointer as it starts waiting for an event: what the last
// reading showed is taken, and the mouse is watched again.
void MouseCentre(Registers& r) {
  MouseDriver& m = state.mouse;
  m.watched = true;
  if (m.shownRows != 0) {
    if (Sign(m.wheelRows) == m.shownRows) {
      m.wheelRows -= m.shownRows;
    } else {
      m.takenRow += m.shownRows;
    }
  }
  m.takenColumn += m.shownColumns;
  m.shownRows = m.shownColumns = 0;
  // A click shown to the last wait but not taken by it (both buttons together) is
  // over; it is not given to this one.
  for (int b = 0; b < kMouseButtons; ++b) {
    if (m.shown[b]) m.clickPending[b] = false;
    m.shown[b] = false;
  }
  // A text-mode driver keeps whole cells: a position inside one goes to its corner.
  m.baseX = std::clamp((int(r.cx) + 4) / 8 * 8, 0, kScreenColumns * 8 - 8);
  m.baseY = std::clamp((int(r.dx) + 4) / 8 * 8, 0, kScreenRows * 8 - 8);
}

// The program stops asking for the mouse: it took a key, or it pauses.
void MouseUnwatched() { state.mouse.watched = false; }

// Pasted text goes to a field; anywhere else its letters would act as commands
// (pasted "\xa0" is Alt-D's code and would sort), so it is thrown away.
void DeliverPasted(const InputEvent& event) {
  if (state.textInput) {
    if (state.pastedKeys < kPasteRoom) {
      state.keys.push_back({event.key, true});
      ++state.pastedKeys;
    }
  } else if (!state.pasteBeeped) {
    state.pasteBeeped = true;
    if (state.backend) state.backend->Bell();
  }
}

void DeliverTyped(const InputEvent& event) {
  state.pasteBeeped = false;
  // A key means no button is held any more, whatever the terminal failed to report.
  state.mouse.buttonsDown = 0;
  state.keys.push_back({event.key, false});
}

// Moves what arrived into the keyboard buffer and the mouse driver, in order, as far
// as the buffer has room: a pointer report reaches the driver once every key sent
// before it is in the buffer, so the program sees it in its place. Whether a field
// takes a paste is decided only when the program asks for a key with every key typed
// before the paste taken: an Enter that opens the field may be among them.
void MoveArrived(bool programAsks) {
  while (!state.arrived.empty()) {
    const InputEvent& event = state.arrived.front();
    if (event.kind == InputEvent::Kind::Mouse) {
      DeliverMouse(event.mouse);
    } else if (event.pasted) {
      if (!programAsks || state.keys.size() > state.pastedKeys) return;
      DeliverPasted(event);
    } else {
      if (state.keys.size() - state.pastedKeys >= kKeyboardRoom) return;
      DeliverTyped(event);
    }
    state.arrived.pop_front();
  }
}

// --- questions that guard data ---------------------------------------------------

constexpr uint64_t kTypeaheadDrainMs = 100;  // a terminal that never stops sending

bool TypeaheadGuarded() {
  return state.backend != nullptr && state.backend->NowMs() < state.typeaheadGuardEnd;
}

// A key, or a button pressed: what could answer a question. A release, a move and
// the wheel only say where the pointer is.
bool AnswersQuestions(const InputEvent& event) {
  return event.kind == InputEvent::Kind::Key || event.mouse.kind == MouseEventKind::Press;
}

void Deliver(const std::vector<InputEvent>& events, bool programAsks) {
  // A held key repeats after 250-660 ms: its repeats must not answer a guarded
  // question either.
  const bool guarded = TypeaheadGuarded();
  for (const InputEvent& e : events) {
    if (!(guarded && AnswersQuestions(e))) state.arrived.push_back(e);
  }
  MoveArrived(programAsks);
  if (!events.empty()) state.idlePolls = 0;
}

size_t ArrivedRoom() {
  return state.arrived.size() < kArrivedRoom ? kArrivedRoom - state.arrived.size() : 0;
}

// Takes whatever input is waiting without blocking, when there is room for it.
void DrainInput(bool programAsks) {
  if (!state.backend || ArrivedRoom() < kArrivedReadRoom) return;
  std::vector<InputEvent> events;
  state.backend->WaitForInput(0, ArrivedRoom(), events);
  Deliver(events, programAsks);
}

// Only called with the keyboard buffer empty, and so with nothing arrived waiting.
void WaitForSomething(int timeoutMs) {
  ConsolePresent();
  std::vector<InputEvent> events;
  state.backend->WaitForInput(timeoutMs, ArrivedRoom(), events);
  Deliver(events, true);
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

namespace {

void Present(bool last) {
  if (!state.backend) return;
  VideoView view;
  view.lastFrame = last;
  view.cells = state.video.data();
  view.cursorColumn = state.cursorColumn;
  view.cursorRow = state.cursorRow;
  view.cursorStart = state.cursorStart;
  view.cursorEnd = state.cursorEnd;
  view.monochrome = state.monochrome;
  state.backend->Present(view);
  state.lastPresent = state.backend->NowMs();
}

}  // namespace

void ConsolePresent() { Present(false); }
void ConsolePresentLast() { Present(true); }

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
  MoveArrived(true);
  if (!state.keys.empty() || state.scanPending) return true;
  if (!state.backend) return false;
  // The first question after something happened only looks; asking again means the
  // program is idle, and then the question blocks until something arrives.
  WaitForSomething(state.idlePolls++ == 0 ? 0 : kIdlePollMs);
  return !state.keys.empty();
}

bool ConsoleKeyWasPasted() { return state.lastKeyPasted; }

bool ConsoleKeysEmpty() { return state.keys.empty() && !state.scanPending; }

uint8_t ReadRawKey() {
  if (state.scanPending) {
    state.scanPending = false;
    return state.pendingScan;
  }
  MoveArrived(true);
  while (state.keys.empty()) {
    if (!state.backend) return 27;  // nothing can ever arrive: answer as Esc
    WaitForSomething(-1);
  }
  const QueuedKey queued = state.keys.front();
  state.keys.pop_front();
  if (queued.pasted) --state.pastedKeys;
  state.lastKeyPasted = queued.pasted;
  const KeyStroke key = queued.key;
  state.idlePolls = 0;
  // Before the program stops watching the mouse: a report sent right after this key
  // came while it was still asking.
  MoveArrived(false);
  MouseUnwatched();
  if (key.character == 0) {
    state.scanPending = true;
    state.pendingScan = key.scanCode;
  }
  return key.character;
}

void ConsoleTextInput(bool on) {
  state.textInput = on;
  if (on) return;
  // What the field did not take of a paste is not left to act as commands.
  std::erase_if(state.keys, [](const QueuedKey& k) { return k.pasted; });
  state.pastedKeys = 0;
}

void DelayMs(int ms) {
  if (!state.backend || ms <= 0) return;
  MouseUnwatched();
  ConsolePresent();
  state.backend->SleepMs(ms);
  DrainInput(false);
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
      const bool installed = m.installed, releases = m.releasesSeen, known = m.pointerKnown;
      const int column = m.pointerColumn, row = m.pointerRow;
      m = MouseDriver{};
      m.installed = installed;
      m.releasesSeen = releases;
      m.pointerKnown = known;
      m.pointerColumn = m.takenColumn = column;
      m.pointerRow = m.takenRow = row;
      r.ax = 0xFFFF;
      r.bx = 2;
      break;
    }
    case 0x0003:
      MouseReading(r);
      break;
    case 0x0004:
      MouseCentre(r);
      DrainInput(true);
      state.idlePolls = 0;
      break;
    case 0x0005: {
      const uint16_t button = r.bx;
      r.ax = m.buttonsDown;
      r.bx = button < kMouseButtons ? m.presses[button] : 0;
      if (button < kMouseButtons) {
        m.presses[button] = 0;
        // The click the reading showed is taken.
        if (m.shown[button]) m.clickPending[button] = m.shown[button] = false;
      }
      r.cx = uint16_t(m.baseX);
      r.dx = uint16_t(m.baseY);
      break;
    }
    default:
      break;
  }
}

void ConsoleDropTypeahead(int guardMs) {
  // What waits behind the buffer, and what the terminal still sends: the pointer's
  // moves are kept, keys and clicks not.
  const auto keepPointerMoves = [](const auto& events) {
    for (const InputEvent& e : events) {
      if (!AnswersQuestions(e)) DeliverMouse(e.mouse);
    }
  };
  keepPointerMoves(state.arrived);
  state.arrived.clear();
  if (state.backend) {
    // Read and decoded, so that the terminal's answers to its queries are taken
    // (they are no input events) and only what was typed or clicked is dropped.
    const uint64_t start = state.backend->NowMs();
    std::vector<InputEvent> events;
    do {
      events.clear();
      state.backend->WaitForInput(0, kArrivedRoom, events);
      keepPointerMoves(events);
    } while (!events.empty() && state.backend->NowMs() - start < kTypeaheadDrainMs);
  }
  state.keys.clear();
  state.pastedKeys = 0;
  state.scanPending = false;
  MouseDriver& m = state.mouse;
  m.buttonsDown = 0;
  m.presses.fill(0);
  m.clickPending.fill(false);
  m.shown.fill(false);
  state.typeaheadGuardEnd = state.backend ? state.backend->NowMs() + uint64_t(guardMs) : 0;
}

size_t ConsoleArrivedEvents() { return state.arrived.size(); }

void ConsoleDeliver(const InputEvent& event) { Deliver({event}, false); }
