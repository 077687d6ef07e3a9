// A scripted console for screen tests of the area editor: it keeps every distinct
// picture the program presented (cells and cursor), and can change the world (the
// files on disk) at the moment the program first waits while a given text is shown;
// with the expected pictures, fixtures and checks that the tests of the whole program share.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/area_file.h"
#include "app/area_table.h"
#include "app/main_sequence.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_console.h"

struct Snapshot {
  std::array<uint8_t, kVideoBytes> cells{};
  int cursorColumn = 1, cursorRow = 1;  // 1-based
  uint8_t cursorStart = 0, cursorEnd = 0;

  uint8_t Char(int column, int row) const { return cells[(row - 1) * 160 + (column - 1) * 2]; }
  uint8_t Attr(int column, int row) const {
    return cells[(row - 1) * 160 + (column - 1) * 2 + 1];
  }
  std::string Row(int row, int from = 1, int to = 80) const {
    std::string text;
    for (int c = from; c <= to; ++c) text += char(Char(c, row));
    return text;
  }
  bool CursorVisible() const { return cursorStart <= cursorEnd && !(cursorStart & 0x20); }
  bool Shows(int column, int row, std::string_view text) const {
    return Row(row, column, column + int(text.size()) - 1) == text;
  }
  // The picture as the program presented it, for rendering it again as a terminal's frame.
  VideoView View() const {
    VideoView view;
    view.cells = cells.data();
    view.cursorColumn = cursorColumn - 1;
    view.cursorRow = cursorRow - 1;
    view.cursorStart = cursorStart;
    view.cursorEnd = cursorEnd;
    return view;
  }
};

class AppConsole : public ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;

  void Present(const VideoView& view) override {
    ScriptedConsole::Present(view);
    Snapshot shot;
    std::copy(view.cells, view.cells + kVideoBytes, shot.cells.begin());
    shot.cursorColumn = view.cursorColumn + 1;
    shot.cursorRow = view.cursorRow + 1;
    shot.cursorStart = view.cursorStart;
    shot.cursorEnd = view.cursorEnd;
    if (shots_.empty() || !Same(shots_.back(), shot)) shots_.push_back(shot);
  }

  void WaitForInput(int timeoutMs, size_t room, std::vector<InputEvent>& events) override {
    for (Trigger& t : triggers_) {
      if (!t.done && RowText(t.row, t.column, t.column + int(t.text.size()) - 1) == t.text) {
        t.done = true;
        t.action();
      }
    }
    ScriptedConsole::WaitForInput(timeoutMs, room, events);
  }

  // Runs action once, when the program first waits for input while text stands at
  // (column, row) of the visible screen.
  AppConsole& When(int column, int row, std::string text, std::function<void()> action) {
    triggers_.push_back({column, row, std::move(text), std::move(action), false});
    return *this;
  }

  const std::vector<Snapshot>& shots() const { return shots_; }

  // The first or last picture showing text at (column, row); fails the test when none.
  const Snapshot& First(int column, int row, std::string_view text) const {
    for (const Snapshot& s : shots_) {
      if (s.Shows(column, row, text)) return s;
    }
    return Missing(text);
  }
  const Snapshot& Last(int column, int row, std::string_view text) const {
    for (auto it = shots_.rbegin(); it != shots_.rend(); ++it) {
      if (it->Shows(column, row, text)) return *it;
    }
    return Missing(text);
  }
  bool EverShows(int column, int row, std::string_view text) const {
    for (const Snapshot& s : shots_) {
      if (s.Shows(column, row, text)) return true;
    }
    return false;
  }
  // The list screen as last presented (its window title stands on row 4).
  const Snapshot& LastList() const { return Last(28, 4, " File Areas "); }

 private:
  struct Trigger {
    int column, row;
    std::string text;
    std::function<void()> action;
    bool done;
  };
  static bool Same(const Snapshot& a, const Snapshot& b) {
    return a.cells == b.cells && a.cursorColumn == b.cursorColumn &&
           a.cursorRow == b.cursorRow && a.cursorStart == b.cursorStart &&
           a.cursorEnd == b.cursorEnd;
  }
  const Snapshot& Missing(std::string_view text) const {
    ADD_FAILURE() << "no picture shows \"" << text << "\"";
    static Snapshot blank;
    return blank;
  }
  std::vector<Snapshot> shots_;
  std::vector<Trigger> triggers_;
};

// An expected picture, painted cell by cell; Compare lists the cells that differ.
struct Canvas {
  Snapshot picture;
  void Put(int column, int row, std::string_view text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      const int at = (row - 1) * 160 + (column - 1 + int(i)) * 2;
      picture.cells[at] = uint8_t(text[i]);
      picture.cells[at + 1] = attr;
    }
  }
  void Fill(int left, int top, int right, int bottom, uint8_t character, uint8_t attr) {
    for (int r = top; r <= bottom; ++r) Put(left, r, std::string(right - left + 1, char(character)), attr);
  }
  void Frame(int left, int top, int right, int bottom, std::string_view corners, uint8_t horizontal,
             uint8_t vertical, uint8_t attr) {
    Fill(left, top, right, bottom, ' ', attr);
    Fill(left, top, right, top, horizontal, attr);
    Fill(left, bottom, right, bottom, horizontal, attr);
    Fill(left, top, left, bottom, vertical, attr);
    Fill(right, top, right, bottom, vertical, attr);
    Put(left, top, corners.substr(0, 1), attr);
    Put(right, top, corners.substr(1, 1), attr);
    Put(left, bottom, corners.substr(2, 1), attr);
    Put(right, bottom, corners.substr(3, 1), attr);
  }
  // Single lines all round (frame style 1) and double horizontal, single vertical (4).
  void SingleFrame(int l, int t, int r, int b, uint8_t attr) {
    Frame(l, t, r, b, "\xDA\xBF\xC0\xD9", 0xC4, 0xB3, attr);
  }
  void ListFrame(int l, int t, int r, int b, uint8_t attr) {
    Frame(l, t, r, b, "\xD5\xB8\xD4\xBE", 0xCD, 0xB3, attr);
  }
  void CopyCell(const Snapshot& from, int column, int row) {
    const int at = (row - 1) * 160 + (column - 1) * 2;
    picture.cells[at] = from.cells[at];
    picture.cells[at + 1] = from.cells[at + 1];
  }
};

// Every cell of the rectangle that differs, as "column,row: got 'c'/attr want ...".
inline std::string Differences(const Snapshot& got, const Snapshot& want, int left = 1,
                               int top = 1, int right = 80, int bottom = 25) {
  std::string out;
  int count = 0;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      if (got.Char(c, r) == want.Char(c, r) && got.Attr(c, r) == want.Attr(c, r)) continue;
      if (++count > 20) continue;
      char line[96];
      std::snprintf(line, sizeof line, "  %d,%d: got %d/%02X want %d/%02X\n", c, r, got.Char(c, r),
                    got.Attr(c, r), want.Char(c, r), want.Attr(c, r));
      out += line;
    }
  }
  if (count > 20) out += "  ... " + std::to_string(count) + " cells in all\n";
  return out;
}

// Where two FILES.RA images differ, by record and offset (empty when equal).
inline std::string RecordDifferences(const std::vector<uint8_t>& got,
                                     const std::vector<uint8_t>& want) {
  std::string out;
  if (got.size() != want.size()) {
    out += "size " + std::to_string(got.size()) + " want " + std::to_string(want.size()) + "\n";
  }
  int shown = 0;
  for (size_t i = 0; i < got.size() && i < want.size() && shown < 12; ++i) {
    if (got[i] == want[i]) continue;
    ++shown;
    out += "  area " + std::to_string(i / 126 + 1) + " offset " + std::to_string(i % 126) +
           ": got " + std::to_string(got[i]) + " want " + std::to_string(want[i]) + "\n";
  }
  return out;
}

// What BlankArea leaves of a record.
inline AreaRecord Blanked(AreaRecord area) {
  area.Name[0] = 0;
  area.Attrib = 0;
  area.Path[0] = 0;
  return area;
}

// The 200 records of FILES.RA as the save must write them: the given ones, then
// zero records.
inline std::vector<AreaRecord> Table200(std::vector<AreaRecord> records) {
  records.resize(kAreaCount, AreaRecord{});
  return records;
}

// What Ins on area 1 and a save write: a blank area, then the start.
inline std::vector<uint8_t> InsertedAtOne(const std::vector<AreaRecord>& start) {
  std::vector<AreaRecord> want = {Blanked(AreaRecord{})};
  want.insert(want.end(), start.begin(), start.end());
  return RecordsToBytes(Table200(want));
}

// n records named "Area 1" .. "Area n", each with its own path and levels.
inline std::vector<AreaRecord> NumberedAreas(int n) {
  std::vector<AreaRecord> records;
  for (int i = 1; i <= n; ++i) {
    records.push_back(MakeArea("Area " + std::to_string(i), "C:\\FILES\\A" + std::to_string(i) +
                                                                "\\",
                               uint16_t(i), uint16_t(100 + i), uint16_t(200 + i)));
  }
  return records;
}

// An RA directory with the records, RA pointing at it for the test's lifetime.
struct RaFixture {
  explicit RaFixture(const std::vector<AreaRecord>& records)
      : env("RA", nullptr) {
    WriteRaDirectory(dir, records);
    setenv("RA", dir.path.c_str(), 1);
  }
  std::string FilesRa() const { return dir.File("FILES.RA"); }
  std::vector<uint8_t> Saved() const { return ReadBytes(FilesRa()); }
  TempDir dir;
  ScopedEnv env;
};

// Runs the real main sequence on console and expects the normal end. The table
// starts all zero, as in a fresh process.
inline void RunProgram(AppConsole& console) {
  ClearAreaTable();
  const int code = RunScripted(console, RunMainSequence);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(console.ScriptDone()) << "the program ended before the script was used up";
}

// Whether dir holds no dot file: no temporary and no recovery file left beside FILES.RA.
inline bool NoDotFiles(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string()[0] == '.') return false;
  }
  return true;
}

// Loads dir's FILES.RA as the program does and blanks area 1: a changed table.
inline void LoadAndChange(const std::string& dir) {
  ClearAreaTable();
  RaDirectory = ShortString(dir + "\\");
  LoadAreas();
  BlankArea(1);
  ChangedFlag = 1;
}
