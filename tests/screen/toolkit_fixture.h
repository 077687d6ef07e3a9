// A freshly started toolkit on the scripted console, and screen pictures to compare.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "screen/key_events.h"
#include "screen/saved_screens.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "tests/support/scripted_console.h"

using Picture = std::array<uint8_t, kVideoBytes>;

// The toolkit's tests speak of colours by number, as the cells hold them.
constexpr ColourPair Colours(int fore, int back) { return {PcColour(fore), PcColour(back)}; }

inline Picture TakePicture() {
  Picture p;
  std::memcpy(p.data(), VideoMemory(VideoSegment), kVideoBytes);
  return p;
}

// Every cell different from its neighbours in character and attribute, so that a
// cell put back in the wrong place or with the wrong colour shows.
inline void PaintPattern() {
  uint8_t* cells = VideoMemory(VideoSegment);
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    cells[i * 2] = uint8_t('!' + i % 90);
    cells[i * 2 + 1] = uint8_t(1 + (i * 7) % 127);
  }
}

// The first cell (1-based column, row) where two pictures differ, or "" when equal.
inline std::string FirstDifference(const Picture& a, const Picture& b) {
  for (int i = 0; i < kVideoBytes; ++i) {
    if (a[i] != b[i]) {
      const int cell = i / 2;
      return "column " + std::to_string(cell % 80 + 1) + ", row " + std::to_string(cell / 80 + 1) +
             (i % 2 ? " (attribute)" : " (character)");
    }
  }
  return "";
}

struct CursorState {
  uint8_t column, row, start, end;
  bool operator==(const CursorState&) const = default;
};

inline CursorState VisibleCursor() {
  Registers r;
  r.setAx(0x03, 0);
  BiosVideoCall(r);
  return {uint8_t(r.dl() + 1), uint8_t(r.dh() + 1), r.ch(), r.cl()};
}

inline void SetVisibleCursor(CursorState c) {
  ConsoleSetCursor(c.column, c.row);
  Registers r;
  r.setAx(0x01, 0);
  r.setCx(c.start, c.end);
  BiosVideoCall(r);
}

// Starts the toolkit the way the main screen does; the console may be set up by the
// test's constructor (mouse, monochrome) before SetUp runs.
class ToolkitTest : public ::testing::Test {
 protected:
  explicit ToolkitTest(bool mouse = false, bool monochrome = false) : console(mouse, monochrome) {}

  void SetUp() override { Start(); }

  void Start() {
    AttachScripted(console);
    InitVideo();
    InitKeyEvents();
    InitWindows();
  }

  void TearDown() override {
    SelectVisibleScreen();
    while (WindowCount > 0) PopupClose();
    for (uint8_t n = 1; n <= 10; ++n) {
      if (SavedScreenSlot(n) != nullptr) DisposeSavedScreen(n);
    }
  }

  ScriptedConsole console;
};
