/*
 * Plays a prepared script to the program under test without real waiting. The building calls all
 * end in Together, which queues one item with its delay; WaitForInput later hands items out and
 * moves the virtual clock forward instead of sleeping. Exit and an exhausted script travel as
 * exceptions up to RunScripted, while the screen helpers read video memory directly and need no
 * Present.
 */
#include "tests/support/scripted_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"

namespace {
constexpr size_t kTestHeapBudget = 512 * 1024;
}

ScriptedConsole& ScriptedConsole::Key(KeyStroke key) {
  return Together({InputEvent::Key(key.character, key.scanCode)});
}

ScriptedConsole& ScriptedConsole::Keys(std::initializer_list<KeyStroke> keys) {
  for (const KeyStroke& k : keys) Key(k);
  return *this;
}

ScriptedConsole& ScriptedConsole::Text(std::string_view bytes) {
  for (char c : bytes) Key(uint8_t(c), 0);
  return *this;
}

ScriptedConsole& ScriptedConsole::Mouse(MouseEvent event) {
  pointerColumn_ = event.column;
  pointerRow_ = event.row;
  return Together({InputEvent::Mouse(event)});
}

ScriptedConsole& ScriptedConsole::MoveTo(int column, int row) {
  return Mouse({MouseEventKind::Move, 0, column, row});
}

// Counts from the position tracked while the script is built, not while it plays: from 39, 12,
// MoveBy(2, -1) reports 41, 11.
ScriptedConsole& ScriptedConsole::MoveBy(int columns, int rows) {
  return MoveTo(pointerColumn_ + columns, pointerRow_ + rows);
}

ScriptedConsole& ScriptedConsole::Press(uint8_t button) {
  return Mouse({MouseEventKind::Press, button, pointerColumn_, pointerRow_});
}

ScriptedConsole& ScriptedConsole::Release(uint8_t button) {
  return Mouse({MouseEventKind::Release, button, pointerColumn_, pointerRow_});
}

ScriptedConsole& ScriptedConsole::Together(std::vector<InputEvent> events) {
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::Kind::Mouse) {
      pointerColumn_ = e.mouse.column;
      pointerRow_ = e.mouse.row;
    }
  }
  // The delay belongs to this item alone: Wait(40).Wait(10) makes the next item wait 50 ms and the
  // one after it none.
  script_.push_back({pendingDelay_, std::move(events)});
  pendingDelay_ = 0;
  return *this;
}

ScriptedConsole& ScriptedConsole::Wait(int ms) {
  pendingDelay_ += uint64_t(ms > 0 ? ms : 0);
  return *this;
}

void ScriptedConsole::Present(const VideoView& view) {
  ++presents_;
  if (recordFrames_) {
    std::array<uint8_t, kVideoBytes> frame;
    std::memcpy(frame.data(), view.cells, kVideoBytes);
    // Equal pictures in a row are stored once, so frames_ can be shorter than the count of
    // presents.
    if (frames_.empty() || frames_.back() != frame) frames_.push_back(frame);
  }
}

void ScriptedConsole::WaitForInput(int timeoutMs, size_t room, std::vector<InputEvent>& events) {
  if (script_.empty()) {
    // A poll may find nothing; any other timeout, even a finite one, counts as waiting for input
    // that cannot come.
    if (timeoutMs == 0) return;
    throw ScriptExhausted("the program waits for input but the script is used up; screen:\n" +
                          ScreenDump());
  }
  if (room == 0) {
    // As a terminal that is not read: what it sent stays there; time passes.
    now_ += uint64_t(timeoutMs > 0 ? timeoutMs : 0);
    return;
  }
  // Delays run from the last delivery. With that at 100 and a delay of 40, the item is due at 140:
  // at time 110 a timeout of 20 only moves the clock to 130, a timeout of 30 delivers, and a
  // negative one waits as long as needed.
  const uint64_t due = lastDelivery_ + script_.front().delayMs;
  if (due > now_) {
    if (timeoutMs >= 0 && now_ + uint64_t(timeoutMs) < due) {
      now_ += uint64_t(timeoutMs);
      return;
    }
    now_ = due;
  }
  lastDelivery_ = now_;
  if (mouse_ && !pointerReported_) {
    pointerReported_ = true;
    events.push_back(InputEvent::Mouse({MouseEventKind::Move, 0, 39, 12}));
    // The report uses up one place; with room for one event, the script item stays whole for the
    // next read.
    --room;
  }
  // What does not fit stays, as in a terminal, for the next read.
  std::vector<InputEvent>& item = script_.front().events;
  const size_t taken = std::min(room, item.size());
  events.insert(events.end(), item.begin(), item.begin() + std::ptrdiff_t(taken));
  item.erase(item.begin(), item.begin() + std::ptrdiff_t(taken));
  if (item.empty()) {
    script_.pop_front();
  } else {
    // The delay has already passed, so the rest is due at once.
    script_.front().delayMs = 0;
  }
}

void ScriptedConsole::Shutdown(const std::string& text) {
  shutDown_ = true;
  shutdownText_ = text;
}

void AttachScripted(ScriptedConsole& console) {
  ConsoleAttach(&console);
  SetHeapBudget(kTestHeapBudget);
  // Throwing unwinds the program's stack back to the test, where a real exit would end the whole
  // test process.
  SetExitHandler([](int code) { throw ProgramExit{code}; });
}

int RunScripted(ScriptedConsole& console, void (*body)()) {
  AttachScripted(console);
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const ScriptExhausted& e) {
    ADD_FAILURE() << e.what();
    return -1;
  }
  return 0;
}

// A row is 80 cells of two bytes, character then attribute: column 3 of row 2 is at 160 + 4 = 164,
// its attribute at 165.
uint8_t CharAt(int column, int row) { return VideoMemory(kColourSegment)[(row - 1) * 160 + (column - 1) * 2]; }
uint8_t AttrAt(int column, int row) { return VideoMemory(kColourSegment)[(row - 1) * 160 + (column - 1) * 2 + 1]; }

std::string RowText(int row, int from, int to) {
  std::string text;
  for (int c = from; c <= to; ++c) text += char(CharAt(c, row));
  return text;
}

std::string ScreenDump() {
  std::string dump;
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string row = RowText(r);
    for (char& c : row) {
      if (uint8_t(c) < 32 || uint8_t(c) > 126) c = '.';
    }
    // The bar marks the row's end, so that trailing blanks can be seen.
    dump += row + "|\n";
  }
  return dump;
}
