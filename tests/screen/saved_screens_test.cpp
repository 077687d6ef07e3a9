#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/screen/toolkit_fixture.h"

namespace {

std::vector<uint8_t> BufferOf(uint8_t n) {
  const SavedScreen* screen = SavedScreenSlot(n);
  return {screen->Buffer, screen->Buffer + screen->Rows * 160};
}

// A picture unlike PaintPattern's, composed in saved screen n.
void ComposePicture(uint8_t n) {
  CreateSavedScreen(n, 25);
  SelectScreenTarget(n);
  for (int r = 1; r <= 25; ++r) {
    std::string row;
    for (int c = 1; c <= 80; ++c) row += char('a' + (r * 3 + c) % 26);
    PutText(1, uint8_t(r), Colours(uint8_t(r % 16), uint8_t(r % 8)), ShortString(row));
  }
  SelectVisibleScreen();
}

struct Rect {
  int left, top, right, bottom;
};

// The visible screen after step k of a slide of the picture over the screen under it.
Picture SlideStep(int effect, int k, const Picture& under, const std::vector<uint8_t>& picture,
                  Rect r) {
  Picture p = under;
  const auto put = [&](int column, int row, int sourceColumn, int sourceRow) {
    std::copy_n(&picture[size_t(CellOffset(sourceColumn, sourceRow))], 2,
                &p[size_t(CellOffset(column, row))]);
  };
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int column = r.left; column <= r.right; ++column) {
      switch (effect) {
        case 0:  // rows bottom-k+1..bottom show picture rows top..top+k-1
          if (row > r.bottom - k) put(column, row, column, row - (r.bottom - k + 1) + r.top);
          break;
        case 1:  // rows top..top+k-1 show picture rows bottom-k+1..bottom
          if (row < r.top + k) put(column, row, column, row + r.bottom - k + 1 - r.top);
          break;
        case 2:  // columns right-k+1..right show picture columns left..left+k-1
          if (column > r.right - k) put(column, row, column - (r.right - k + 1) + r.left, row);
          break;
        case 3:  // columns left..left+k-1 show picture columns right-k+1..right
          if (column < r.left + k) put(column, row, column + r.right - k + 1 - r.left, row);
          break;
      }
    }
  }
  return p;
}

// Which step a recorded frame shows, or 0 when it is none of them.
int StepShown(const Picture& frame, int effect, int steps, const Picture& under,
              const std::vector<uint8_t>& picture, Rect r) {
  for (int k = 1; k <= steps; ++k) {
    if (SlideStep(effect, k, under, picture, r) == frame) return k;
  }
  return 0;
}

}  // namespace

TEST_F(ToolkitTest, CreateSavedScreenTakesReusesAndRetakesItsSlot) {
  const size_t heapBefore = HeapBytesInUse();
  CreateSavedScreen(2, 25);
  EXPECT_EQ(ScreenErrorCode, 0);
  SavedScreen* screen = SavedScreenSlot(2);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(HeapBytesInUse() - heapBefore, sizeof(SavedScreen) + 4000);
  EXPECT_EQ((CursorState{screen->CursorColumn, screen->CursorRow, screen->CursorStart,
                         screen->CursorEnd}),
            (CursorState{1, 1, 6, 7}));
  EXPECT_EQ(screen->Rows, 25);
  std::vector<uint8_t> blank;
  for (int i = 0; i < 2000; ++i) blank.insert(blank.end(), {' ', 0x0E});
  EXPECT_EQ(BufferOf(2), blank);

  // Same rows: the same screen, blanked again. It is never given up in between,
  // so it stays the target when it was.
  uint8_t* buffer = screen->Buffer;
  SelectScreenTarget(2);
  PutText(1, 1, Colours(7, 0), "scribble");
  PlaceCursor(30, 4);
  CreateSavedScreen(2, 25);
  EXPECT_EQ(CurrentScreen, 2);
  EXPECT_EQ(SavedScreenSlot(2), screen);
  EXPECT_EQ(screen->Buffer, buffer);
  EXPECT_EQ(HeapBytesInUse() - heapBefore, sizeof(SavedScreen) + 4000);
  EXPECT_EQ(BufferOf(2), blank);
  EXPECT_EQ(screen->CursorColumn, 1);

  // Other rows: the old screen is disposed of, which gives up the target.

  CreateSavedScreen(2, 20);
  EXPECT_EQ(CurrentScreen, 0);
  EXPECT_EQ(SavedScreenSlot(2)->Rows, 20);
  EXPECT_EQ(HeapBytesInUse() - heapBefore, sizeof(SavedScreen) + 3200);
  EXPECT_EQ(BufferOf(2), std::vector<uint8_t>(blank.begin(), blank.begin() + 3200));
  DisposeSavedScreen(2);
  EXPECT_EQ(SavedScreenSlot(2), nullptr);
  EXPECT_EQ(HeapBytesInUse(), heapBefore);
}

TEST_F(ToolkitTest, SaveScreenCopyTakesTheCellsAndTheCursor) {
  PaintPattern();
  SetVisibleCursor({17, 9, 2, 5});
  SaveScreenCopy(1);
  EXPECT_EQ(ScreenErrorCode, 0);
  const SavedScreen& screen = *SavedScreenSlot(1);
  EXPECT_EQ(screen.Rows, 25);
  const Picture visible = TakePicture();
  EXPECT_EQ(BufferOf(1), std::vector<uint8_t>(visible.begin(), visible.end()));
  EXPECT_EQ((CursorState{screen.CursorColumn, screen.CursorRow, screen.CursorStart, screen.CursorEnd}),
            (CursorState{17, 9, 2, 5}));
}

TEST_F(ToolkitTest, WritersFollowTheSelectedTarget) {
  PaintPattern();
  const Picture before = TakePicture();
  CreateSavedScreen(1, 25);
  CreateSavedScreen(2, 25);
  SelectScreenTarget(2);
  EXPECT_EQ(CurrentScreen, 2);
  PutText(5, 5, Colours(15, 1), "into slot 2");
  DrawFrame(1, 10, 80, 12, Colours(7, 0), 2);
  EXPECT_EQ(ReadCell(5, 5), 'i');
  EXPECT_EQ(FirstDifference(before, TakePicture()), "");
  EXPECT_EQ(SavedScreenSlot(2)->Buffer[CellOffset(5, 5)], 'i');
  EXPECT_EQ(SavedScreenSlot(2)->Buffer[CellOffset(5, 5) + 1], 0x1F);

  // An empty slot is refused and the target stays.
  SelectScreenTarget(3);
  EXPECT_EQ(ScreenErrorCode, 4);
  EXPECT_EQ(CurrentScreen, 2);
  EXPECT_EQ(ReadCell(5, 5), 'i');

  // Clearing another slot leaves the target alone.
  ClearSavedScreen(1);
  EXPECT_EQ(CurrentScreen, 2);
  PutText(1, 1, Colours(7, 0), "still 2");
  EXPECT_EQ(SavedScreenSlot(2)->Buffer[0], 's');
  EXPECT_EQ(SavedScreenSlot(1)->Buffer[0], ' ');

  SelectScreenTarget(0);
  EXPECT_EQ(ScreenErrorCode, 0);
  EXPECT_EQ(CurrentScreen, 0);
  PutText(1, 1, Colours(7, 0), "visible");
  EXPECT_EQ(RowText(1, 1, 7), "visible");

  // Disposing of the selected screen selects the visible screen.
  SelectScreenTarget(2);
  DisposeSavedScreen(2);
  EXPECT_EQ(CurrentScreen, 0);
  EXPECT_EQ(CurrentTarget().cells, VideoMemory(VideoSegment));
  PutText(1, 2, Colours(7, 0), "back");
  EXPECT_EQ(RowText(2, 1, 4), "back");
}

TEST_F(ToolkitTest, NumbersThatNameNoSlotAreRefused) {
  CreateSavedScreen(1, 25);
  SelectScreenTarget(1);
  PaintPattern();
  const Picture before = TakePicture();
  const size_t heapBefore = HeapBytesInUse();
  struct Case {
    const char* name;
    std::function<void(uint8_t)> call;
    uint16_t code;
  };
  const Case cases[] = {
      {"SaveScreenCopy", [](uint8_t n) { SaveScreenCopy(n); }, 1},
      {"CreateSavedScreen", [](uint8_t n) { CreateSavedScreen(n, 25); }, 1},
      {"ClearSavedScreen", [](uint8_t n) { ClearSavedScreen(n); }, 8},
      {"SelectScreenTarget", [](uint8_t n) { SelectScreenTarget(n); }, 4},
      {"DisposeSavedScreen", [](uint8_t n) { DisposeSavedScreen(n); }, 6},
      {"ShowSavedScreenPart", [](uint8_t n) { ShowSavedScreenPart(n, 1, 1, 80, 25, 1, 1); }, 7},
      {"SlideSavedScreen", [](uint8_t n) { SlideSavedScreen(n, 0, 1, 1, 80, 25); }, 7},
  };
  for (const Case& c : cases) {
    for (uint8_t n : {0, 11, 255, 4}) {
      if (n == 0 && c.code == 4) continue;  // 0 selects the visible screen
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
      const bool taking = c.code == 1;
      c.call(n);
      if (taking && n == 4) {  // slot 4 is a real, empty slot: taking it works
        EXPECT_EQ(ScreenErrorCode, 0);
        DisposeSavedScreen(4);
        continue;
      }
      EXPECT_EQ(ScreenErrorCode, c.code);
      EXPECT_EQ(CurrentScreen, 1);
      EXPECT_EQ(HeapBytesInUse(), heapBefore);
      EXPECT_EQ(FirstDifference(before, TakePicture()), "");
    }
  }
}

TEST_F(ToolkitTest, HeapTooSmallLeavesTheSlotEmpty) {
  CreateSavedScreen(3, 20);
  const size_t heapWithOld = HeapBytesInUse();
  struct Case {
    const char* name;
    size_t extra;  // free bytes beyond what the old screen gives back
  };
  const Case cases[] = {{"no room for the record", 0},
                        {"room for the record only", sizeof(SavedScreen)},
                        {"one byte short of the buffer", sizeof(SavedScreen) + 3999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHeapBudget(0);
    const size_t heapBefore = HeapBytesInUse();
    SetHeapBudget(c.extra);
    CreateSavedScreen(2, 25);
    EXPECT_EQ(ScreenErrorCode, 3);
    EXPECT_EQ(SavedScreenSlot(2), nullptr);
    EXPECT_EQ(HeapBytesInUse(), heapBefore);
  }
  // An older screen of other rows is gone even when the new one cannot be had.
  SetHeapBudget(100);
  EXPECT_EQ(HeapBytesInUse(), heapWithOld);
  SaveScreenCopy(3);
  EXPECT_EQ(ScreenErrorCode, 3);
  EXPECT_EQ(SavedScreenSlot(3), nullptr);
  EXPECT_EQ(HeapBytesInUse(), 0u);
}

TEST_F(ToolkitTest, ShowSavedScreenPartPutsARectangleBack) {
  PaintPattern();
  const Picture original = TakePicture();
  SaveScreenCopy(1);
  FillRegion(1, 1, 80, 25, Colours(7, 0), 177);
  const Picture filled = TakePicture();
  ShowSavedScreenPart(1, 1, 3, 80, 23, 1, 3);
  EXPECT_EQ(ScreenErrorCode, 0);
  const Picture shown = TakePicture();
  for (int r = 1; r <= 25; ++r) {
    const Picture& expected = (r >= 3 && r <= 23) ? original : filled;
    EXPECT_TRUE(std::equal(&shown[size_t(CellOffset(1, r))], &shown[size_t(CellOffset(1, r)) + 160],
                           &expected[size_t(CellOffset(1, r))]))
        << "row " << r;
  }

  // Placed elsewhere, and while a saved screen is the target: still onto the visible screen.
  CreateSavedScreen(2, 25);
  SelectScreenTarget(2);
  ShowSavedScreenPart(1, 10, 5, 12, 6, 60, 24);
  SelectVisibleScreen();
  EXPECT_EQ(CharAt(60, 24), original[size_t(CellOffset(10, 5))]);
  EXPECT_EQ(AttrAt(62, 25), original[size_t(CellOffset(12, 6)) + 1]);
  EXPECT_EQ(CharAt(63, 25), 177);
  EXPECT_EQ(CharAt(59, 24), 177);
}

TEST_F(ToolkitTest, RectanglesPastTheEdgesAreCutOff) {
  PaintPattern();
  const Picture original = TakePicture();
  SaveScreenCopy(1);
  CreateSavedScreen(2, 3);
  ConsoleClear();
  // Source rows past the 3 rows of slot 2, destination rows past row 25: nothing
  // is read or written outside either array (ASan watches the heap buffer).
  ShowSavedScreenPart(2, 1, 1, 80, 25, 1, 1);
  EXPECT_EQ(RowText(4), std::string(80, ' '));
  EXPECT_EQ(AttrAt(1, 3), 0x0E);
  EXPECT_EQ(AttrAt(1, 4), 0x07);
  ShowSavedScreenPart(1, 1, 20, 80, 25, 1, 22);
  EXPECT_EQ(CharAt(80, 25), original[size_t(CellOffset(80, 23)) ]);
  ShowSavedScreenPart(1, 70, 1, 255, 1, 1, 1);
  SlideSavedScreen(1, 2, 1, 20, 80, 40);
  SlideSavedScreen(1, 0, 1, 250, 80, 255);
  SlideSavedScreen(2, 1, 1, 1, 80, 25);
  EXPECT_EQ(ScreenErrorCode, 0);
}

TEST_F(ToolkitTest, SlideEffectTwoEntersFromTheRightAndIsSeenMoving) {
  PaintPattern();
  ComposePicture(2);
  const Picture under = TakePicture();
  const std::vector<uint8_t> picture = BufferOf(2);
  const Rect r{1, 3, 80, 23};
  DelayMs(100);  // the screen has stood still a while, as it has before F1
  console.RecordFrames(true);
  const uint64_t start = console.NowMs();
  SlideSavedScreen(2, 2, 1, 3, 80, 23);
  const uint64_t duration = console.NowMs() - start;
  ConsolePresent();  // what the next wait for a key shows

  const auto& frames = console.frames();
  ASSERT_GE(frames.size(), 2u);
  // Step 1: column 1 of rows 3-23 at column 80; the rest as before.
  EXPECT_EQ(frames.front(), SlideStep(2, 1, under, picture, r));
  EXPECT_EQ(frames.front()[size_t(CellOffset(80, 3))], picture[size_t(CellOffset(1, 3))]);
  EXPECT_EQ(FirstDifference(frames.back(), SlideStep(2, 80, under, picture, r)), "");
  // Every frame seen is one of the 80 steps, in order.
  int last = 0;
  for (const Picture& frame : frames) {
    const int step = StepShown(frame, 2, 80, under, picture, r);
    ASSERT_GT(step, last) << "a frame that is no later step of the slide";
    last = step;
  }
  EXPECT_GE(frames.size() - 2, 8u) << "intermediate pictures seen";
  EXPECT_GE(duration, 100u);
  EXPECT_LE(duration, 300u);
  // The last step is the picture in place, rows 1, 2, 24 and 25 untouched.
  const Picture now = TakePicture();
  for (int row : {1, 2, 24, 25}) {
    EXPECT_TRUE(std::equal(&now[size_t(CellOffset(1, row))], &now[size_t(CellOffset(1, row)) + 160],
                           &under[size_t(CellOffset(1, row))]));
  }
}

TEST_F(ToolkitTest, EveryEffectShowsItsStepsInOrder) {
  struct Case {
    int effect;
    Rect r;
    int steps;
    uint64_t duration;  // virtual ms; effects 2 and 3 only have the pacing
  };
  const Case cases[] = {
      {0, {1, 3, 80, 23}, 21, 21 * 50},
      {1, {5, 4, 30, 10}, 7, 7 * 50},
      {3, {1, 3, 80, 23}, 80, 0},
      {2, {40, 10, 49, 12}, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    Start();
    PaintPattern();
    ComposePicture(2);
    const Picture under = TakePicture();
    const std::vector<uint8_t> picture = BufferOf(2);
    DelayMs(100);
    console.RecordFrames(true);
    const size_t framesBefore = console.frames().size();
    const uint64_t start = console.NowMs();
    SlideSavedScreen(2, uint8_t(c.effect), uint8_t(c.r.left), uint8_t(c.r.top),
                     uint8_t(c.r.right), uint8_t(c.r.bottom));
    const uint64_t duration = console.NowMs() - start;
    ConsolePresent();
    console.RecordFrames(false);
    EXPECT_EQ(FirstDifference(TakePicture(), SlideStep(c.effect, c.steps, under, picture, c.r)), "");
    std::vector<int> shown;
    for (size_t i = framesBefore; i < console.frames().size(); ++i) {
      shown.push_back(StepShown(console.frames()[i], c.effect, c.steps, under, picture, c.r));
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 1);
    EXPECT_EQ(shown.back(), c.steps);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) &&
                std::adjacent_find(shown.begin(), shown.end()) == shown.end());
    if (c.effect <= 1) {
      // 50 ms after each step, and each step is seen.
      EXPECT_EQ(duration, c.duration);
      EXPECT_EQ(shown.size(), size_t(c.steps));
    }
    TearDown();
  }
}

TEST_F(ToolkitTest, SlidesWithoutStepsShowNothing) {
  PaintPattern();
  ComposePicture(2);
  const Picture before = TakePicture();
  SlideSavedScreen(2, 4, 1, 1, 80, 25);
  EXPECT_EQ(ScreenErrorCode, 0);
  SlideSavedScreen(2, 0, 1, 10, 80, 9);
  SlideSavedScreen(2, 2, 10, 1, 9, 25);
  EXPECT_EQ(ScreenErrorCode, 0);
  EXPECT_EQ(FirstDifference(before, TakePicture()), "");
  SlideSavedScreen(5, 2, 1, 1, 80, 25);
  EXPECT_EQ(ScreenErrorCode, 7);
  EXPECT_EQ(FirstDifference(before, TakePicture()), "");
}
