// The soak: the real main sequence on the scripted console, fed a seeded random
// stream of keys and mouse events that is made up one event at a time from the
// model's state, so that the events mean something on the screen that waits. At
// every wait for input the program is held against the model: the whole picture
// (windows, shadows, texts, colours, cursor), the window stack, the bells, the heap,
// and every side file just written; at the end the saved FILES.RA, byte for byte.
//
// No cell outside the screen: the toolkit's cell arrays are exactly 80 x 25; saved
// screens and window buffers live on the heap, where the sanitizer build (`make
// soak`) stops at the first byte past them, and the visible cells lie in the console's
// state just before its monochrome flag, cursor and colour, which every wait checks.
//
// ZELO_SOAK_KEYS sets the events per seed (default 2000); ZELO_SOAK_SEED runs one
// seed of the table only, to replay a failure.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <random>

#include "app/area_file.h"
#include "app/area_table.h"
#include "app/main_sequence.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/saved_screens.h"
#include "screen/windows.h"
#include "tests/soak/soak_model.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_console.h"

namespace {

using soak::Ask;
using soak::Input;
using soak::Model;
using soak::Record;
using soak::Screen;
using soak::Use;

// --- pictures ---------------------------------------------------------------------

struct Picture {
  std::array<uint8_t, kVideoBytes> cells{};
  int cursorColumn = 0, cursorRow = 0;  // 0-based, as the BIOS keeps them
  uint8_t cursorStart = 0, cursorEnd = 0;

  uint8_t Char(int column, int row) const { return cells[size_t((row - 1) * 160 + (column - 1) * 2)]; }
  void Put(int column, int row, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      const size_t at = size_t((row - 1) * 160 + (column - 1 + int(i)) * 2);
      cells[at] = uint8_t(text[i]);
      cells[at + 1] = attr;
    }
  }
  void Put(int column, int row, uint8_t character, uint8_t attr) {
    Put(column, row, std::string(1, char(character)), attr);
  }
  // A filled window: style 1 single lines, style 4 double across and single down.
  void Window(int left, int top, int right, int bottom, int style, uint8_t attr) {
    const char* corners = style == 4 ? "\xD5\xB8\xD4\xBE" : "\xDA\xBF\xC0\xD9";
    const uint8_t across = style == 4 ? 0xCD : 0xC4;
    for (int row = top; row <= bottom; ++row) {
      const bool edge = row == top || row == bottom;
      Put(left, row, std::string(size_t(right - left + 1), char(edge ? across : ' ')), attr);
      if (!edge) {
        Put(left, row, 0xB3, attr);
        Put(right, row, 0xB3, attr);
      }
    }
    Put(left, top, uint8_t(corners[0]), attr);
    Put(right, top, uint8_t(corners[1]), attr);
    Put(left, bottom, uint8_t(corners[2]), attr);
    Put(right, bottom, uint8_t(corners[3]), attr);
  }
};

std::string Row(const Picture& p, int row, int from = 1, int to = 80) {
  std::string text;
  for (int c = from; c <= to; ++c) text += char(p.Char(c, row));
  return text;
}

constexpr uint8_t kShade = 177;

std::string CellDifferences(const Picture& got, const Picture& want) {
  std::string out;
  int count = 0;
  for (int i = 0; i < kVideoBytes; i += 2) {
    if (got.cells[size_t(i)] == want.cells[size_t(i)] &&
        got.cells[size_t(i + 1)] == want.cells[size_t(i + 1)]) {
      continue;
    }
    if (++count > 16) continue;
    char line[96];
    std::snprintf(line, sizeof line, "  %d,%d: got %d/%02X want %d/%02X\n", i / 2 % 80 + 1,
                  i / 160 + 1, got.cells[size_t(i)], got.cells[size_t(i + 1)],
                  want.cells[size_t(i)], want.cells[size_t(i + 1)]);
    out += line;
  }
  if (count > 16) out += "  ... " + std::to_string(count) + " cells in all\n";
  return out;
}

// --- the fixture ------------------------------------------------------------------

// FILES.RA with something of everything: named and empty areas with stray bytes
// everywhere, names that repeat (the sorts must keep their order), control bytes
// and code page 437 letters in names and paths, and length bytes past the fields.
std::vector<Record> MakeFixture(std::mt19937& rng, int count) {
  const std::vector<std::string> common = {"Utilities", "Games", "utilities", "Games ", "G",
                                           "\x1B[2J", "Z\x8E\x99"};
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-\\";
  std::vector<Record> records;
  records.resize(size_t(count));
  for (Record& r : records) {
    for (uint8_t& b : r) b = uint8_t(rng());
    const auto randomText = [&](int length) {
      std::string text;
      for (int i = 0; i < length; ++i) {
        const unsigned pick = rng() % 20;
        text += pick == 0 ? char(1 + rng() % 31) : pick == 1 ? char(128 + rng() % 128)
                                                             : letters[rng() % letters.size()];
      }
      return text;
    };
    const unsigned kind = rng() % 100;
    if (kind < 38) {
      r[soak::at::Name] = 0;  // empty, whatever follows
    } else if (kind < 41) {
      r[soak::at::Name] = uint8_t(31 + rng() % 225);  // past the field: reads as 30
    } else {
      std::string name = kind < 60 ? common[rng() % common.size()] : randomText(1 + int(rng() % 30));
      r[soak::at::Name] = uint8_t(name.size());
      std::memcpy(&r[soak::at::Name + 1], name.data(), name.size());
    }
    if (rng() % 25 == 0) {
      r[soak::at::Path] = uint8_t(41 + rng() % 215);
    } else {
      std::string path = "C:\\FILES\\" + randomText(int(rng() % 28));
      if (rng() % 3) path += '\\';
      r[soak::at::Path] = uint8_t(path.size());
      std::memcpy(&r[soak::at::Path + 1], path.data(), path.size());
    }
  }
  return records;
}

std::vector<uint8_t> Bytes(const std::vector<Record>& records) {
  std::vector<uint8_t> bytes;
  for (const Record& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
  return bytes;
}

// --- making up the next event -----------------------------------------------------

class Generator {
 public:
  explicit Generator(unsigned seed, bool mouse) : rng_(seed), mouse_(mouse) {}

  // The next event for the screen that waits; finishing steers back to the list and
  // out through the save question, answered with saveAnswer.
  Input Next(const Model& model, bool finishing, uint8_t saveAnswer, std::vector<InputEvent>& events);

 private:
  unsigned Roll(unsigned n) { return rng_() % n; }
  Input Key(uint8_t character, uint8_t scanCode, int code, const char* label,
            std::vector<InputEvent>& events);
  Input Mouse(int code, std::vector<InputEvent>& events);
  Input Code(int code, std::vector<InputEvent>& events);
  Input Noise(std::vector<InputEvent>& events, bool withMouse);
  Input Typing(const soak::Field& field, bool finishing, std::vector<InputEvent>& events);
  Input OnList(std::vector<InputEvent>& events);
  Input OnForm(std::vector<InputEvent>& events);
  Input OnFlags(std::vector<InputEvent>& events);
  Input Choose(const Model& model, bool finishing, uint8_t saveAnswer, std::vector<InputEvent>& events);

  std::mt19937 rng_;
  bool mouse_;
  int column_ = 39, row_ = 12;  // where the pointer stands, as the scripted console starts it
  std::string plan_;            // the request file name still to be typed
  bool afterDroppedKey_ = false;
  KeyStroke repeated_;
  int repeat_ = 0;
};

Input Generator::Key(uint8_t character, uint8_t scanCode, int code, const char* label,
                     std::vector<InputEvent>& events) {
  events.push_back(InputEvent::Key(character, scanCode));
  Input in;
  in.code = code;
  in.character = character;
  in.scanCode = scanCode;
  in.label = label;
  return in;
}

// Not a key code: the middle button, which the program does not read.
constexpr int kMiddleClick = -2;

// The stepping codes 128..131 and the buttons 132, 133 as pointer reports: a step is
// a move of one cell (or the wheel where the edge is near); a click is a press and
// its release in one read.
Input Generator::Mouse(int code, std::vector<InputEvent>& events) {
  Input in;
  in.code = code;
  in.mouse = true;
  const int distance = 1;
  const auto move = [&](int dc, int dr) {
    column_ += dc;
    row_ += dr;
    events.push_back(InputEvent::Mouse({MouseEventKind::Move, 0, column_, row_}));
  };
  switch (code) {
    case 128:
      if (row_ - distance >= 0) move(0, -distance);
      else events.push_back(InputEvent::Mouse({MouseEventKind::WheelUp, 0, column_, row_}));
      in.label = "mouse up";
      break;
    case 129:
      if (row_ + distance <= 24) move(0, distance);
      else events.push_back(InputEvent::Mouse({MouseEventKind::WheelDown, 0, column_, row_}));
      in.label = "mouse down";
      break;
    case 130:
    case 131: {
      // No wheel sideways: the step goes the way there is room for.
      int dc = code == 131 ? distance : -distance;
      if (column_ + dc < 0 || column_ + dc > 79) dc = -dc;
      in.code = dc > 0 ? 131 : 130;
      move(dc, 0);
      in.label = dc > 0 ? "mouse right" : "mouse left";
      break;
    }
    default: {
      const uint8_t button = code == 133 ? 0 : code == 132 ? 1 : 2;
      events.push_back(InputEvent::Mouse({MouseEventKind::Press, button, column_, row_}));
      events.push_back(InputEvent::Mouse({MouseEventKind::Release, button, column_, row_}));
      in.label = code == 133 ? "left click" : code == 132 ? "right click" : "middle click";
      if (button == 2) in.code = -1;
    }
  }
  return in;
}

// One of the codes by a key or, with a mouse, by the mouse where it has that code.
Input Generator::Code(int code, std::vector<InputEvent>& events) {
  struct Way {
    int code;
    uint8_t character, scanCode;
    const char* label;
  };
  static constexpr Way kWays[] = {
      {1, 1, 0, "ctrl-a"},      {5, 5, 0, "ctrl-e"},     {7, 7, 0, "ctrl-g"},
      {9, 9, 15, "tab"},        {13, 13, 28, "enter"},   {15, 15, 0, "ctrl-o"},
      {20, 20, 0, "ctrl-t"},    {24, 24, 0, "ctrl-x"},   {25, 25, 0, "ctrl-y"},
      {27, 27, 1, "esc"},       {'N', 'N', 0, "N"},      {'Y', 'Y', 0, "Y"},
      {'n', 'n', 0, "n"},       {'y', 'y', 0, "y"},      {147, 0, 19, "alt-r"},
      {158, 0, 30, "alt-a"},    {160, 0, 32, "alt-d"},   {161, 0, 33, "alt-f"},
      {187, 0, 59, "f1"},       {196, 0, 68, "f10"},     {199, 0, 71, "home"},
      {200, 0, 72, "up"},       {201, 0, 73, "pgup"},    {203, 0, 75, "left"},
      {205, 0, 77, "right"},    {207, 0, 79, "end"},     {208, 0, 80, "down"},
      {209, 0, 81, "pgdn"},     {210, 0, 82, "ins"},     {211, 0, 83, "del"},
  };
  if ((code >= 128 && code <= 133) || code == kMiddleClick) return Mouse(code, events);
  for (const Way& w : kWays) {
    if (w.code == code) return Key(w.character, w.scanCode, code, w.label, events);
  }
  ADD_FAILURE() << "no way to make code " << code;
  return Key('x', 0, 'x', "x", events);
}

// Events that mean nothing on most screens; each screen's caller knows which ones
// do something there and leaves those out.
Input Generator::Noise(std::vector<InputEvent>& events, bool withMouse) {
  switch (Roll(withMouse && mouse_ ? 6 : 4)) {
    case 0: return Key('x', 45, 'x', "x", events);
    case 1: return Key(0, 60, 188, "f2", events);
    case 2: return Key(0, 76, -1, "keypad 5 (dropped)", events);
    case 3: return Key(0, 133, 139, "f11", events);
    case 4: return Mouse(kMiddleClick, events);
    default: return Mouse(130 + int(Roll(2)), events);
  }
}

Input Generator::Typing(const soak::Field& field, bool finishing, std::vector<InputEvent>& events) {
  const bool request = field.use == Use::RequestName;
  if (finishing) {
    repeat_ = 0;
    return Key(27, 1, -1, "esc", events);
  }
  if (request && field.text.empty() && field.cursor == 1 && plan_.empty()) {
    static const char* kNames[] = {"req1", "REQ2", "fdlist", "Areas", "x",
                                   "averyveryveryverylongrequestfilenameforscrolling"};
    plan_ = kNames[Roll(6)];
    for (char& c : plan_) {
      if (Roll(3) == 0 && std::isalpha(uint8_t(c))) c = char(c ^ 0x20);
    }
  }
  const unsigned roll = Roll(100);
  if (repeat_ == 0 && (request ? plan_.empty() && roll < 60 : roll < 10)) {
    plan_.clear();
    return Roll(4) ? Key(13, 28, -1, "enter", events) : Key(27, 1, -1, "esc", events);
  }
  if (repeat_ > 0) {
    // A run of the same editing key walks the cursor across a scrolled strip.
    --repeat_;
    return Key(repeated_.character, repeated_.scanCode, -1, "again", events);
  }
  if (request && !plan_.empty() && roll < 85) {
    const uint8_t c = uint8_t(plan_[0]);
    plan_.erase(0, 1);
    return Key(c, 0, -1, "type", events);
  }
  if (roll < 65) {
    if (Roll(8) == 0) {
      // Refused with a bell: a character outside the class, or a control character.
      static const uint8_t kRefused[] = {'`', '}', 1, 2, 9, 10, 12, 31, 'a', 'Z'};
      uint8_t c = kRefused[Roll(sizeof kRefused)];
      if (field.allowed.find(char(c >= 'a' && c <= 'z' ? c - 32 : c)) != std::string::npos) c = '`';
      return Key(c, 0, -1, "type refused", events);
    }
    uint8_t c;
    if (request) {
      // Letters and digits only: a slash, a backslash or a lone dot would name a
      // directory, which the model does not follow.
      static const char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
      c = uint8_t(kNameChars[Roll(sizeof kNameChars - 1)]);
    } else if (field.allowed.size() == 10) {
      c = uint8_t('0' + Roll(10));
    } else {
      const unsigned pick = Roll(10);
      c = pick < 4 ? uint8_t('a' + Roll(26)) : uint8_t(field.allowed[Roll(unsigned(field.allowed.size()))]);
    }
    return Key(c, 0, -1, "type", events);
  }
  if (Roll(6) == 0) {
    static constexpr KeyStroke kWalks[] = {bios::Left, bios::Right, bios::Backspace, bios::Del};
    repeated_ = kWalks[Roll(4)];
    repeat_ = 2 + int(Roll(40));
    return Key(repeated_.character, repeated_.scanCode, -1, "run of left/right/backspace/del", events);
  }
  switch (Roll(13)) {
    case 0: case 1: return Key(8, 14, -1, "backspace", events);
    case 2: return Key(0, 83, -1, "del", events);
    case 3: case 4: return Key(0, 75, -1, "left", events);
    case 5: case 6: return Key(0, 77, -1, "right", events);
    case 7: return Key(0, 71, -1, "home", events);
    case 8: return Key(0, 79, -1, "end", events);
    case 9: return Key(0, 82, -1, "ins", events);
    case 10: return Roll(4) ? Key(0, 72 + 8 * Roll(2), -1, "up/down", events)
                            : Key(0, 63, -1, "f5", events);
    case 11: return Roll(3) ? Key(0, 75, -1, "left", events) : Key(25, 0, -1, "ctrl-y", events);
    default: return Roll(3) ? Key(0, 77, -1, "right", events) : Key(0, 61, -1, "f3", events);
  }
}

Input Generator::OnList(std::vector<InputEvent>& events) {
  const auto pick = [&](std::initializer_list<int> codes) {
    int code = *(codes.begin() + Roll(unsigned(codes.size())));
    if (!mouse_ && code >= 128 && code <= 133) code = *codes.begin();
    return Code(code, events);
  };
  const unsigned roll = Roll(100);
  if (roll < 14) return pick({208, 24, 129});
  if (roll < 26) return pick({200, 5, 128});
  if (roll < 36) return pick({199, 207, 201, 209});
  if (roll < 47) return pick({13, 1, 133});
  if (roll < 53) return pick({203, 9});
  if (roll < 59) return pick({205, 15});
  if (roll < 63) return pick({210, 25});
  if (roll < 69) return pick({211, 7});
  if (roll < 72) return pick({187, 132});
  if (roll < 73) return Code(158, events);
  if (roll < 74) return Code(160, events);
  if (roll < 76) return Code(161, events);
  if (roll < 79) return Code(147, events);
  if (roll < 84) return Noise(events, true);
  return pick({208, 200, 209, 201, 208});
}

Input Generator::OnForm(std::vector<InputEvent>& events) {
  const unsigned roll = Roll(100);
  if (roll < 50) {
    static constexpr int kMoves[] = {200, 208, 203, 205, 199, 207, 201, 209, 128, 129, 130, 131};
    const int code = kMoves[Roll(mouse_ ? 12 : 8)];
    return Code(code, events);
  }
  if (roll < 80) return Code(mouse_ && Roll(4) == 0 ? 133 : 13, events);
  if (roll < 89) return Code(mouse_ && Roll(3) == 0 ? 132 : Roll(2) ? 27 : 196, events);
  return Roll(2) ? Noise(events, false) : Code(Roll(2) ? 9 : 20, events);
}

Input Generator::OnFlags(std::vector<InputEvent>& events) {
  const unsigned roll = Roll(100);
  if (roll < 45) {
    static constexpr int kMoves[] = {200, 208, 199, 207, 201, 209, 128, 129};
    return Code(kMoves[Roll(mouse_ ? 8 : 6)], events);
  }
  if (roll < 80) return Code(mouse_ && Roll(4) == 0 ? 133 : 13, events);
  if (roll < 91) return Code(mouse_ && Roll(3) == 0 ? 132 : 27, events);
  // F10 and the sideways steps do nothing here.
  return Roll(2) ? Code(196, events) : Noise(events, true);
}

Input Generator::Next(const Model& model, bool finishing, uint8_t saveAnswer,
                      std::vector<InputEvent>& events) {
  for (;;) {
    std::vector<InputEvent> made;
    const int column = column_, row = row_;
    const Input input = Choose(model, finishing, saveAnswer, made);
    // After a key without a code the program waits for the next keystroke without
    // watching the mouse; a mouse event then would only lie in wait.
    if (input.mouse && afterDroppedKey_) {
      column_ = column;
      row_ = row;
      continue;
    }
    afterDroppedKey_ = !input.mouse && input.character == 0 && input.code == -1 &&
                       model.screen() != Screen::Field;
    events.insert(events.end(), made.begin(), made.end());
    return input;
  }
}

Input Generator::Choose(const Model& model, bool finishing, uint8_t saveAnswer,
                        std::vector<InputEvent>& events) {
  switch (model.screen()) {
    case Screen::List: return finishing ? Code(27, events) : OnList(events);
    case Screen::Form: return finishing ? Code(27, events) : OnForm(events);
    case Screen::Flags: return finishing ? Code(27, events) : OnFlags(events);
    case Screen::Field: return Typing(model.field(), finishing, events);
    case Screen::Help: {
      if (finishing) return Code(27, events);
      const unsigned roll = Roll(10);
      if (roll < 4) return Code(roll == 0 && mouse_ ? 133 : roll == 1 ? 196 : 27, events);
      if (roll < 6) return Code(roll == 4 ? 13 : 187, events);
      return roll < 8 && mouse_ ? Code(132, events) : Noise(events, true);
    }
    case Screen::Question: {
      if (model.question() == Ask::Save) {
        // Esc must be ignored here: try it now and then before the real answer.
        if (Roll(3) == 0) return Roll(2) ? Code(27, events) : Noise(events, true);
        if (saveAnswer == 'Y' && mouse_ && Roll(3) == 0) return Code(133, events);
        return Code(saveAnswer == 'Y' ? (Roll(2) ? 'Y' : 13) : (Roll(2) ? 'N' : 'n'), events);
      }
      if (finishing) return Code('n', events);
      const unsigned roll = Roll(10);
      if (roll < 8) {
        static constexpr int kAnswers[] = {13, 'Y', 'y', 'N', 'n', 27, 133};
        return Code(kAnswers[Roll(mouse_ ? 7 : 6)], events);
      }
      return roll == 8 && mouse_ ? Code(132, events) : Code(Roll(2) ? 20 : 187, events);
    }
    case Screen::Notice: {
      const std::vector<int>& closing = model.notice().closing;
      if (finishing) return Code(13, events);
      if (Roll(4) == 0) return Roll(2) && mouse_ ? Code(133, events) : Noise(events, true);
      int code = closing[Roll(unsigned(closing.size()))];
      if (!mouse_ && code >= 132) code = 13;
      return Code(code, events);
    }
    case Screen::Done: break;
  }
  ADD_FAILURE() << "no event for a program that has ended";
  return Key(27, 1, 27, "esc", events);
}

// --- the soak console -------------------------------------------------------------

struct SoakFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SoakRun {
  unsigned seed;
  int records;       // in FILES.RA at the start
  bool mouse;
  uint8_t saveAnswer;  // Y or N at the end
};

struct Stats {
  long events = 0;
  std::map<std::string, long> entered;  // how often each screen came up
  std::map<std::string, long> waits;    // events read while it was waiting
};

class SoakConsole : public ScriptedConsole {
 public:
  SoakConsole(const SoakRun& run, const std::vector<Record>& records, long events, std::string cwd)
      : ScriptedConsole(run.mouse), run_(run), model_(records, run.mouse),
        generator_(run.seed * 7919u + 1u, run.mouse), limit_(events), cwd_(std::move(cwd)) {}

  void Present(const VideoView& view) override {
    ScriptedConsole::Present(view);
    shown_.cursorColumn = view.cursorColumn;
    shown_.cursorRow = view.cursorRow;
    shown_.cursorStart = view.cursorStart;
    shown_.cursorEnd = view.cursorEnd;
    if (view.monochrome) Fail("the console turned monochrome: something wrote past the cells");
  }

  void WaitForInput(int timeoutMs, size_t room, std::vector<InputEvent>& events) override {
    // A look without waiting (a mouse re-anchoring, the end of a delay) gets nothing:
    // the next event comes only when the program really waits, with all before it done.
    if (timeoutMs == 0) return;
    if (model_.screen() == Screen::Done) Fail("the program waits for input after it should have ended");
    Check();
    std::vector<InputEvent> next;
    const Input input = generator_.Next(model_, stats_.events >= limit_, run_.saveAnswer, next);
    recent_.push_back(ScreenName() + ": " + input.label);
    if (recent_.size() > 16) recent_.pop_front();
    const int depth = model_.depth();
    const Screen before = model_.screen();
    stats_.waits[ScreenName()]++;
    if (before == Screen::List && (input.code == 158 || input.code == 160)) stats_.entered["sort (Alt-A, Alt-D)"]++;
    model_.Apply(input);
    ++stats_.events;
    if (model_.depth() > depth || (model_.depth() == depth && model_.screen() != before)) {
      stats_.entered[ScreenName()]++;
    }
    while (int(underlays_.size()) > model_.depth() - 1) underlays_.pop_back();
    while (int(underlays_.size()) < model_.depth() - 1) underlays_.push_back(now_);
    Together(std::move(next));
    ScriptedConsole::WaitForInput(timeoutMs, room, events);
  }

  const Model& model() const { return model_; }
  const Stats& stats() const { return stats_; }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    std::string log;
    for (const std::string& s : recent_) log += "\n    " + s;
    throw SoakFailure("seed " + std::to_string(run_.seed) + ", event " +
                      std::to_string(stats_.events) + ": " + what + "\n  model: " +
                      model_.Describe() + "\n  last events:" + log + "\n" + ScreenDump());
  }

  std::string ScreenName() const {
    switch (model_.screen()) {
      case Screen::List: return "list";
      case Screen::Form: return "edit form";
      case Screen::Flags: return "flags editor";
      case Screen::Help: return "help";
      case Screen::Done: return "end";
      case Screen::Field: {
        static const char* kUses[] = {"field: name", "field: path", "field: security level",
                                      "field: request file name (Alt-R)"};
        return kUses[int(model_.field().use)];
      }
      case Screen::Question: {
        static const char* kAsks[] = {"question: delete", "question: erase area 200",
                                      "question: erase buffer", "question: save"};
        return kAsks[int(model_.question())];
      }
      case Screen::Notice: return "notice: " + model_.notice().text;
    }
    return "?";
  }

  int ExpectedWindows() const {
    int count = 0;
    for (Screen s : model_.stack()) {
      if (s == Screen::List || s == Screen::Form || s == Screen::Flags || s == Screen::Question ||
          s == Screen::Notice) {
        ++count;
      }
    }
    if (model_.screen() == Screen::Field && model_.field().use == Use::RequestName) ++count;
    return count;
  }

  void Check() {
    std::memcpy(now_.cells.data(), VideoMemory(kColourSegment), kVideoBytes);
    now_.cursorColumn = shown_.cursorColumn;
    now_.cursorRow = shown_.cursorRow;
    now_.cursorStart = shown_.cursorStart;
    now_.cursorEnd = shown_.cursorEnd;

    if (WindowCount != ExpectedWindows()) {
      Fail("window count " + std::to_string(WindowCount) + ", expected " +
           std::to_string(ExpectedWindows()));
    }
    if (CurrentScreen != 0) Fail("writes still go to saved screen " + std::to_string(CurrentScreen));
    if (ScreenErrorCode != 0) Fail("toolkit error " + std::to_string(ScreenErrorCode));
    if (TextAttribute() != 0) Fail("the console colour is no longer 0");
    if (ChangedFlag != (model_.changed() ? 1 : 0)) {
      Fail("ChangedFlag " + std::to_string(ChangedFlag) + ", expected " + (model_.changed() ? "1" : "0"));
    }
    if (bells() != model_.bells()) {
      Fail("bells " + std::to_string(bells()) + ", expected " + std::to_string(model_.bells()));
    }

    Picture want;
    bool cursorShown = false;
    switch (model_.screen()) {
      case Screen::List: want = ExpectList(); break;
      case Screen::Form: want = ExpectForm(); break;
      case Screen::Flags: want = ExpectFlags(); break;
      case Screen::Field: want = ExpectField(); cursorShown = true; break;
      case Screen::Help: want = ExpectHelp(); break;
      case Screen::Question: want = ExpectQuestion(); cursorShown = true; break;
      case Screen::Notice: want = ExpectNotice(); break;
      case Screen::Done: break;
    }
    // Whatever is open, the status line is the list's: the hint, the cut buffer's name,
    // or the blanks the form and the paste left. (A box may stand over a picture taken
    // while the hint was still waiting to go.)
    want.Put(1, 25, model_.statusLine(), Colour(7, 0));
    const std::string diff = CellDifferences(now_, want);
    if (!diff.empty()) Fail("the screen differs from what the model expects:\n" + diff);
    if (cursorShown) {
      if (now_.cursorColumn != want.cursorColumn || now_.cursorRow != want.cursorRow ||
          now_.cursorStart != want.cursorStart || now_.cursorEnd != want.cursorEnd) {
        char text[120];
        std::snprintf(text, sizeof text, "cursor at %d,%d lines %d..%d, expected %d,%d lines %d..%d",
                      now_.cursorColumn + 1, now_.cursorRow + 1, now_.cursorStart, now_.cursorEnd,
                      want.cursorColumn + 1, want.cursorRow + 1, want.cursorStart, want.cursorEnd);
        Fail(text);
      }
    } else if (now_.cursorStart != 14 || now_.cursorEnd != 0) {
      Fail("the cursor is not hidden");
    }
    CheckHeap();
    CheckSideFile();
  }

  // Back on the list every window's memory has been given back; the help keeps its
  // two saved screens from its first showing on.
  void CheckHeap() {
    if (model_.screen() != Screen::List) return;
    const bool helpShown = stats_.entered.count("help") != 0;
    std::optional<size_t>& expected = listHeap_[helpShown ? 1 : 0];
    if (!expected) expected = HeapBytesInUse();
    if (HeapBytesInUse() != *expected) {
      Fail("heap in use " + std::to_string(HeapBytesInUse()) + " on the list, earlier " +
           std::to_string(*expected));
    }
  }

  void CheckSideFile() {
    if (model_.screen() != Screen::Notice || model_.notice().file.empty()) return;
    const std::vector<uint8_t> got = ReadBytes(cwd_ + "/" + model_.notice().file);
    const std::string& want = model_.notice().content;
    if (std::string(got.begin(), got.end()) != want) {
      Fail(model_.notice().file + " holds " + std::to_string(got.size()) + " bytes, expected " +
           std::to_string(want.size()) + " other ones");
    }
  }

  // The list: the frame as first seen (title, window, shadows), with the page, the
  // more-marks and the status line as the model has them.
  Picture ExpectList() {
    if (!listFrame_) {
      // The frame is taken from the program's first list; it must be the list's.
      if (Row(now_, 4, 28, 39) != " File Areas ") Fail("this is not the area list");
      listFrame_ = now_;
    }
    Picture p = *listFrame_;
    for (int line = 1; line <= 17; ++line) {
      p.Put(4, line + 4, model_.PageLine(model_.top() + line - 1),
            line == model_.line() ? Colour(1, 7) : Colour(3, 0));
    }
    p.Put(28, 22, model_.top() == 1 ? uint8_t(' ') : uint8_t(24), Colour(11, 0));
    p.Put(29, 22, model_.top() == 184 ? uint8_t(' ') : uint8_t(25), Colour(11, 0));
    return p;
  }

  Picture ExpectForm() {
    struct Label {
      const char* text;
      int column, row;
    };
    static constexpr Label kLabels[20] = {
        {" Name            ", 11, 8}, {" Path            ", 11, 9}, {" New files       ", 11, 11},
        {" Upload dupes    ", 11, 12}, {" Long desc       ", 11, 13}, {" DL security ", 11, 15},
        {" A flag ", 11, 16}, {" B flag ", 11, 17}, {" C flag ", 11, 18}, {" D flag ", 11, 19},
        {" List security ", 32, 15}, {" A flag ", 32, 16}, {" B flag ", 32, 17},
        {" C flag ", 32, 18}, {" D flag ", 32, 19}, {" UL security ", 55, 15},
        {" A flag ", 55, 16}, {" B flag ", 55, 17}, {" C flag ", 55, 18}, {" D flag ", 55, 19}};
    const Picture& under = underlays_.at(0);
    Picture p = under;
    for (int row = 7; row <= 22; ++row) p.Put(75, row, std::string(2, char(kShade)), Colour(8, 0));
    for (int column = 12; column <= 74; ++column) p.Put(column, 22, under.Char(column, 22), Colour(8, 0));
    p.Window(10, 6, 74, 21, 4, Colour(11, 0));
    if (model_.formRepainted()) p.Put(72, 16, "  ", Colour(3, 0));
    p.Put(58, 6, " File area     ", Colour(14, 1));
    p.Put(69, 6, std::to_string(model_.formArea()), Colour(14, 1));
    for (int f = 1; f <= 20; ++f) {
      const Label& l = kLabels[f - 1];
      p.Put(l.column, l.row, l.text, f == model_.formField() ? Colour(1, 7) : Colour(7, 0));
    }
    const Record& r = model_.area(model_.formArea());
    const uint8_t value = Colour(3, 0);
    p.Put(30, 8, soak::PadTo(soak::NameOf(r), 30), value);
    p.Put(30, 9, soak::PadTo(soak::PathOf(r), 40), value);
    for (int bit = 0; bit < 3; ++bit) {
      p.Put(30, 11 + bit, (r[soak::at::Attrib] >> bit) & 1 ? "Yes" : "No ", value);
    }
    struct Column {
      int level, flags, levelColumn, flagColumn;
    };
    static constexpr Column kGrid[3] = {{soak::at::DownloadLevel, soak::at::DownloadFlags, 25, 20},
                                        {soak::at::ListLevel, soak::at::ListFlags, 48, 41},
                                        {soak::at::UploadLevel, soak::at::UploadFlags, 69, 64}};
    for (const Column& g : kGrid) {
      p.Put(g.levelColumn, 15, soak::PadTo(std::to_string(soak::WordAt(r, g.level)), 5), value);
      for (int set = 0; set < 4; ++set) {
        std::string marks;
        for (int bit = 0; bit < 8; ++bit) marks += (r[size_t(g.flags + set)] >> bit) & 1 ? '\xFE' : '-';
        p.Put(g.flagColumn, 16 + set, marks, value);
      }
    }
    return p;
  }

  Picture ExpectFlags() {
    const Picture& under = underlays_.at(1);
    Picture p = under;
    p.Put(74, 5, std::string(2, char(kShade)), Colour(8, 0));
    for (int row = 6; row <= 16; ++row) {
      p.Put(74, row, under.Char(74, row), Colour(8, 0));
      p.Put(75, row, kShade, Colour(8, 0));
    }
    for (int column = 65; column <= 73; ++column) p.Put(column, 16, under.Char(column, 16), Colour(8, 0));
    p.Window(63, 4, 73, 15, 1, Colour(11, 0));
    p.Put(65, 4, " Flags ", Colour(14, 1));
    for (int k = 1; k <= 8; ++k) {
      const std::string label = " #" + std::to_string(k) + " : ";
      p.Put(64, 5 + k, label, k == model_.flagsLine() ? Colour(1, 7) : Colour(7, 0));
      p.Put(71, 5 + k, (model_.flagsValue() >> (k - 1)) & 1 ? uint8_t(254) : uint8_t('-'), Colour(3, 0));
    }
    return p;
  }

  Picture ExpectField() {
    const soak::Field& f = model_.field();
    Picture p = underlays_.back();
    if (f.use == Use::RequestName) {
      p.Window(25, 10, 65, 15, 1, Colour(0, 7));
      p.Put(27, 12, "FDREQ FILE, filename: ?", Colour(0, 7));
    }
    // The field's colour 1 on the input's green.
    p.Put(f.column, f.row, f.Strip(), 0x21);
    p.cursorColumn = f.column + f.cursor - f.first - 1;
    p.cursorRow = f.row - 1;
    p.cursorStart = f.insert ? 4 : 6;
    p.cursorEnd = 7;
    return p;
  }

  Picture ExpectHelp() {
    const Picture& under = underlays_.back();
    if (!helpPage_) {
      if (Row(now_, 3).find("HELP SCREEN") == std::string::npos ||
          Row(now_, 23).find("Esc / F10 to return") == std::string::npos ||
          Row(now_, 5, 2, 19) != "^X  /  \x19      move" || now_.Char(41, 21) != 179) {
        Fail("this is not the help page");
      }
      helpPage_ = now_;
    }
    Picture p = *helpPage_;
    for (int row : {1, 2, 24, 25}) {
      std::memcpy(&p.cells[size_t((row - 1) * 160)], &under.cells[size_t((row - 1) * 160)], 160);
    }
    return p;
  }

  Picture ExpectQuestion() {
    struct Box {
      int right, bottom;
      std::string line1, line2;
      int cursorColumn, cursorRow;
    };
    Box box;
    switch (model_.question()) {
      case Ask::Delete: {
        const std::string number = std::to_string(model_.selectedArea());
        box = {59, 15, "Are you sure you want to delete", "area number " + number + " ? (Y/n)",
               48 + int(number.size()), 13};
        break;
      }
      case Ask::EraseArea200:
        box = {60, 15, "This will erase area number 200!", "Continue ? (Y/n)", 44, 13};
        break;
      case Ask::EraseBuffer:
        box = {61, 15, "This will erase the saved area in", "the buffer, continue ? (Y/n)", 56, 13};
        break;
      case Ask::Save:
        box = {66, 14, "Changed have been made, Save (Y/n) ?", "", 64, 12};
        break;
    }
    Picture p = underlays_.back();
    p.Window(25, 10, box.right, box.bottom, 1, Colour(0, 7));
    p.Put(27, 12, box.line1, Colour(0, 7));
    p.Put(27, 13, box.line2, Colour(0, 7));
    p.cursorColumn = box.cursorColumn - 1;
    p.cursorRow = box.cursorRow - 1;
    p.cursorStart = 6;
    p.cursorEnd = 7;
    return p;
  }

  Picture ExpectNotice() {
    const soak::Notice& n = model_.notice();
    Picture p = underlays_.back();
    p.Window(n.left, 10, n.right, 14, 1, Colour(0, 7));
    p.Put(n.textColumn, 12, n.text, Colour(0, 7));
    return p;
  }

  SoakRun run_;
  Model model_;
  Generator generator_;
  long limit_;
  std::string cwd_;
  Stats stats_;
  Picture shown_, now_;
  std::vector<Picture> underlays_;  // the picture each open screen was opened over
  std::optional<Picture> listFrame_, helpPage_;
  std::optional<size_t> listHeap_[2];
  std::deque<std::string> recent_;
};

// --- running it -------------------------------------------------------------------

long EventsPerSeed() {
  const char* value = std::getenv("ZELO_SOAK_KEYS");
  return value && *value ? std::atol(value) : 2000;
}

void Soak(const SoakRun& run) {
  std::mt19937 fixtureRng(run.seed);
  const std::vector<Record> records = MakeFixture(fixtureRng, run.records);
  const std::vector<uint8_t> original = Bytes(records);
  TempDir ra, work;
  WriteRaDirectory(ra, {});
  WriteBytes(ra.File("FILES.RA"), original);
  ScopedEnv env("RA", ra.path.c_str());
  ScopedCwd cwd(work.path);

  SoakConsole console(run, records, EventsPerSeed(), work.path);
  ClearAreaTable();
  AttachScripted(console);
  const auto started = std::chrono::steady_clock::now();
  int code = -1;
  std::string failure;
  try {
    RunMainSequence();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const SoakFailure& e) {
    failure = e.what();
  } catch (const ScriptExhausted& e) {
    failure = e.what();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ConsoleAttach(nullptr);
  ASSERT_EQ(failure, "");

  const Model& model = console.model();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(model.screen(), Screen::Done) << model.Describe();

  std::vector<uint8_t> want = original;
  if (model.changed() && model.saved()) {
    want = model.SavedBytes();
    // Records past the 200th stay on disk as they were.
    if (original.size() > want.size()) want.insert(want.end(), original.begin() + long(want.size()), original.end());
  }
  const std::vector<uint8_t> got = ReadBytes(ra.File("FILES.RA"));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "FILES.RA differs first in area " << i / 126 + 1 << " at offset "
                               << i % 126;
  }

  std::printf("seed %u: %ld events in %.2f s, %s, %d records, %s\n", run.seed,
              console.stats().events, seconds, run.mouse ? "mouse" : "no mouse", run.records,
              model.changed() ? (model.saved() ? "saved" : "not saved") : "unchanged");
  std::printf("  %-36s %8s %8s\n", "", "entered", "events");
  std::map<std::string, std::pair<long, long>> rows;
  for (const auto& [screen, count] : console.stats().entered) rows[screen].first = count;
  for (const auto& [screen, count] : console.stats().waits) rows[screen].second = count;
  for (const auto& [screen, row] : rows) {
    const std::string entered = screen == "list" ? "" : std::to_string(row.first);
    std::printf("  %-36s %8s %8ld\n", screen.c_str(), entered.c_str(), row.second);
  }
}

// Each seed: its own fixture and events; between them FILES.RA of 200, of 150 (it
// grows to 200 on saving) and of 203 records (the last three stay), with and without
// a mouse, and one that answers No at the end (the file must not change).
constexpr SoakRun kRuns[] = {
    {1, 200, true, 'Y'},
    {2, 150, true, 'Y'},
    {3, 203, false, 'Y'},
    {4, 200, true, 'N'},
};

TEST(Soak, SeededSessionsMatchTheModel) {
  const char* only = std::getenv("ZELO_SOAK_SEED");
  for (const SoakRun& run : kRuns) {
    if (only && *only && unsigned(std::atol(only)) != run.seed) continue;
    SCOPED_TRACE("seed " + std::to_string(run.seed));
    Soak(run);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
