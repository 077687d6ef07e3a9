/*
 * The tests open and close popup windows on an 80 by 25 text screen and compare the cells, cursor,
 * error code and heap use with what they were before. Most follow one path: paint a pattern, take
 * a picture, open, check what was drawn and allocated, close, compare again. Windows form a stack,
 * so a close gives back the cells and cursor saved by the newest recorded open. ScreenErrorCode
 * and WindowCount are globals that the calls under test update, which is why a test reads them
 * straight after a call. The later tests cover the cursor calls, FillRegion and error reporting.
 */
#include <string>
#include <vector>

#include "tests/screen/toolkit_fixture.h"

namespace {

constexpr CursorState kOddCursor{64, 12, 3, 9};

// The count becomes a size_t, so a negative one would ask for a huge string. Callers pass the
// inner width of a frame, such as 33 for columns 25 to 59.
std::string Repeated(int count, uint8_t c) { return std::string(size_t(count), char(c)); }

// What PopupClose must give back: the cells and the cursor before the open.
struct Scene {
  Picture cells;
  CursorState cursor;
};

Scene TakeScene() { return {TakePicture(), VisibleCursor()}; }

void ExpectScene(const Scene& scene) {
  // An empty answer means that the two pictures are equal. Both checks are EXPECT, so a wrong
  // cursor is still reported when the cells differ too.
  EXPECT_EQ(FirstDifference(scene.cells, TakePicture()), "");
  EXPECT_EQ(VisibleCursor(), scene.cursor);
}

// Cells of the picture outside a rectangle are those of before.
void ExpectUntouchedOutside(const Picture& before, int left, int top, int right, int bottom) {
  const Picture now = TakePicture();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // Coordinates count from 1 and all four edges belong to the rectangle.
      if (c >= left && c <= right && r >= top && r <= bottom) continue;
      const int i = CellOffset(c, r);
      // A cell is two bytes, the character at i and its attribute at i + 1. ASSERT leaves only
      // this helper at the first bad cell; the calling test runs on to its close.
      ASSERT_TRUE(now[i] == before[i] && now[i + 1] == before[i + 1]) << c << "," << r;
    }
  }
}

}  // namespace

TEST_F(ToolkitTest, PlainWindowSavesItsRectangleAndCloseRestoresCellsAndCursor) {
  PaintPattern();
  SetVisibleCursor(kOddCursor);
  const Scene before = TakeScene();
  const size_t heapBefore = HeapBytesInUse();

  PopupOpen(25, 10, 59, 15, Colours(0, 7), 1);
  EXPECT_EQ(ScreenErrorCode, 0);
  EXPECT_EQ(WindowCount, 1);
  // One record plus a copy of the cells: 59 - 25 + 1 = 35 columns by 15 - 10 + 1 = 6 rows at two
  // bytes each, 420 bytes.
  EXPECT_EQ(HeapBytesInUse() - heapBefore, sizeof(PopupWindow) + 35 * 6 * 2);
  EXPECT_EQ(RowText(10, 25, 59), "\xDA" + Repeated(33, 0xC4) + "\xBF");
  for (int r = 11; r <= 14; ++r) EXPECT_EQ(RowText(r, 25, 59), "\xB3" + Repeated(33, ' ') + "\xB3");
  EXPECT_EQ(RowText(15, 25, 59), "\xC0" + Repeated(33, 0xC4) + "\xD9");
  // Colours(0, 7) puts the background in the high half of the byte and the foreground in the low
  // half, giving 70h for frame and inside alike.
  for (int r = 10; r <= 15; ++r) {
    for (int c = 25; c <= 59; ++c) ASSERT_EQ(AttrAt(c, r), 0x70) << c << "," << r;
  }
  ExpectUntouchedOutside(before.cells, 25, 10, 59, 15);

  // Moves and hides the cursor while the window is open; without this the cursor check after the
  // close would pass even if nothing were restored.
  SetVisibleCursor({30, 11, 14, 0});
  PopupClose();
  EXPECT_EQ(ScreenErrorCode, 0);
  EXPECT_EQ(WindowCount, 0);
  ExpectScene(before);
  EXPECT_EQ(HeapBytesInUse(), heapBefore);
}

TEST_F(ToolkitTest, ShadowedWindowSavesTheShadowStripToo) {
  PaintPattern();
  SetVisibleCursor(kOddCursor);
  const Scene before = TakeScene();
  const size_t heapBefore = HeapBytesInUse();

  PopupOpen(10, 5, 30, 12, Colours(15, 1), 7);
  // Saved: columns 9-30 of rows 5-13.
  EXPECT_EQ(HeapBytesInUse() - heapBefore, sizeof(PopupWindow) + 22 * 9 * 2);
  EXPECT_EQ(RowText(5, 10, 30), "\xC9" + Repeated(19, 0xCD) + "\xBB");
  EXPECT_EQ(RowText(12, 10, 30), "\xC8" + Repeated(19, 0xCD) + "\xBC");
  EXPECT_EQ(AttrAt(10, 5), 0x1F);
  EXPECT_EQ(AttrAt(20, 8), 0x1F);
  // The shadow: column 9 of rows 6-13, columns 10-28 of row 13.
  EXPECT_EQ(before.cells[CellOffset(9, 5)], CharAt(9, 5));
  for (int r = 6; r <= 13; ++r) {
    EXPECT_EQ(CharAt(9, r), 0xDB) << r;
    EXPECT_EQ(AttrAt(9, r), 0x08) << r;
  }
  EXPECT_EQ(RowText(13, 9, 28), Repeated(20, 0xDB));
  for (int c = 10; c <= 28; ++c) EXPECT_EQ(AttrAt(c, 13), 0x08) << c;
  // Saved but not drawn.
  for (int c = 29; c <= 30; ++c) {
    EXPECT_EQ(CharAt(c, 13), before.cells[CellOffset(c, 13)]);
    EXPECT_EQ(AttrAt(c, 13), before.cells[CellOffset(c, 13) + 1]);
  }
  // The rectangle is one column wider on the left and one row deeper than the box, to allow for
  // the shadow.
  ExpectUntouchedOutside(before.cells, 9, 5, 30, 13);

  PopupClose();
  ExpectScene(before);
  EXPECT_EQ(HeapBytesInUse(), heapBefore);
}

TEST_F(ToolkitTest, ShadowStyleAtColumnOneGetsNoShadow) {
  // A uniform screen of dots makes a stray shadow cell easy to see in the row texts below, which
  // read one column and one row past the box.
  FillRegion(1, 1, 80, 25, Colours(7, 0), '.');
  const Picture before = TakePicture();
  PopupOpen(1, 3, 10, 6, Colours(7, 0), 6);
  // Style 6 reaches the frame unchanged: every element is character 06h.
  EXPECT_EQ(RowText(3, 1, 11), Repeated(10, 0x06) + ".");
  EXPECT_EQ(RowText(7, 1, 11), Repeated(11, '.'));
  PopupClose();
  EXPECT_EQ(FirstDifference(before, TakePicture()), "");
}

TEST_F(ToolkitTest, NestedWindowsClosedNewestFirstLeaveTheScreenAsBefore) {
  PaintPattern();
  SetVisibleCursor(kOddCursor);
  const Scene before = TakeScene();
  PopupOpen(5, 3, 60, 20, Colours(15, 1), 9);
  SetVisibleCursor({10, 5, 6, 7});
  // Taken after the cursor moved, so closing the second window has to bring back this cursor and
  // not the one from before the first.
  const Scene inFirst = TakeScene();
  // The cells saved here include parts of the first box, so this window has to be closed before
  // the first one.
  PopupOpen(20, 8, 70, 22, Colours(0, 3), 6);  // overlaps the first and its shadow
  SetVisibleCursor({25, 10, 0, 7});
  EXPECT_EQ(WindowCount, 2);
  PopupClose();
  ExpectScene(inFirst);
  PopupClose();
  ExpectScene(before);
  EXPECT_EQ(WindowCount, 0);
}

TEST_F(ToolkitTest, EleventhWindowIsDrawnButNotRecorded) {
  PaintPattern();
  const size_t heapBefore = HeapBytesInUse();
  std::vector<Picture> under;
  for (int i = 0; i < 10; ++i) {
    under.push_back(TakePicture());
    // Box i covers columns 2 + 3i to 30 + 3i and rows 2 + i to 10 + i, so i = 9 gives columns
    // 29-57 and rows 11-19. under[i] is the screen just before box i.
    PopupOpen(int16_t(2 + i * 3), int16_t(2 + i), int16_t(30 + i * 3), int16_t(10 + i), Colours(15, 1), 1);
    ASSERT_EQ(ScreenErrorCode, 0);
  }
  const size_t heapWithTen = HeapBytesInUse();
  PopupOpen(40, 15, 60, 20, Colours(14, 4), 2);
  EXPECT_EQ(ScreenErrorCode, 2);
  EXPECT_EQ(WindowCount, 10);
  EXPECT_EQ(HeapBytesInUse(), heapWithTen);
  EXPECT_EQ(CharAt(40, 15), 0xC9);
  EXPECT_EQ(AttrAt(50, 17), 0x4E);

  // The next close closes the tenth window (columns 29-57, rows 11-19), putting
  // back what was under it; the part of the unrecorded box outside it stays.
  PopupClose();
  EXPECT_EQ(WindowCount, 9);
  const Picture now = TakePicture();
  for (int r = 11; r <= 19; ++r) {
    for (int c = 29; c <= 57; ++c) {
      const int i = CellOffset(c, r);
      ASSERT_TRUE(now[i] == under[9][i] && now[i + 1] == under[9][i + 1]) << c << "," << r;
    }
  }
  EXPECT_EQ(CharAt(60, 20), 0xBC);
  // Column 58 of row 15 is the top edge of the unrecorded box, one column to the right of the
  // tenth window.
  EXPECT_EQ(CharAt(58, 15), 0xCD);
  while (WindowCount > 0) PopupClose();
  EXPECT_EQ(HeapBytesInUse(), heapBefore);
}

TEST_F(ToolkitTest, HeapTooSmallSetsCodeThreeAndTakesNothing) {
  struct Case {
    const char* name;
    size_t budget;  // free bytes at the open
  };
  // The budgets meet both allocations: the first case fails on the record, the other two on the
  // buffer, after which the record has to be given back as well.
  const size_t record = sizeof(PopupWindow);
  const size_t buffer = 22 * 9 * 2;  // the shadowed window below
  const Case cases[] = {
      {"no room for the record", record - 1},
      {"room for the record only", record},
      {"one byte short of the buffer", record + buffer - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleClear();
    PaintPattern();
    PopupOpen(2, 2, 20, 20, Colours(7, 0), 1);  // an older window the failed one must not disturb
    const size_t heapBefore = HeapBytesInUse();
    SetHeapBudget(c.budget);
    PopupOpen(10, 5, 30, 12, Colours(15, 1), 7);
    EXPECT_EQ(ScreenErrorCode, 3);
    EXPECT_EQ(WindowCount, 1);
    EXPECT_EQ(HeapBytesInUse(), heapBefore);
    EXPECT_EQ(CharAt(10, 5), 0xC9);  // drawn all the same, shadow included
    EXPECT_EQ(CharAt(9, 13), 0xDB);
    // Lifts the limit so that the next round can open its older window again.
    SetHeapBudget(1 << 20);
    PopupClose();  // closes the older window
    EXPECT_EQ(WindowCount, 0);
  }
  // With exactly enough it works.
  SetHeapBudget(record + buffer);
  PopupOpen(10, 5, 30, 12, Colours(15, 1), 7);
  EXPECT_EQ(ScreenErrorCode, 0);
  EXPECT_EQ(WindowCount, 1);
  // Record and buffer use up the budget exactly, so nothing else may have been allocated by the
  // open.
  EXPECT_EQ(LargestFreeBlock(), 0u);
}

TEST_F(ToolkitTest, CloseWithoutWindowChangesNothing) {
  PaintPattern();
  const Scene before = TakeScene();
  // A stale code, set so that the 0 afterwards shows that the close itself cleared it.
  ScreenErrorCode = 3;
  PopupClose();
  EXPECT_EQ(ScreenErrorCode, 0);
  ExpectScene(before);
}

TEST_F(ToolkitTest, WindowsRefuseWhileASavedScreenIsTheTarget) {
  PaintPattern();
  PopupOpen(5, 5, 20, 10, Colours(7, 0), 1);
  const Scene before = TakeScene();
  const size_t heapBefore = HeapBytesInUse();
  CreateSavedScreen(2, 25);
  SelectScreenTarget(2);
  const std::vector<uint8_t> buffer(SavedScreenSlot(2)->Buffer, SavedScreenSlot(2)->Buffer + 4000);
  // With reporting on, an error can end the program by throwing ProgramExit; this refusal has to
  // return normally under both settings.
  for (uint8_t report : {0, 1}) {
    ReportScreenErrors = report;
    PopupOpen(30, 5, 50, 10, Colours(7, 0), 6);
    EXPECT_EQ(ScreenErrorCode, 10);
    PopupClose();
    EXPECT_EQ(ScreenErrorCode, 10);
  }
  ReportScreenErrors = 0;
  EXPECT_EQ(WindowCount, 1);
  // The growth is the saved screen alone, 80 x 25 x 2 = 4000 bytes of cells and its record; the
  // refused opens took nothing.
  EXPECT_EQ(HeapBytesInUse(), heapBefore + sizeof(SavedScreen) + 4000);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), SavedScreenSlot(2)->Buffer));
  ExpectScene(before);
}

TEST_F(ToolkitTest, CursorOperationsFollowTheTarget) {
  CursorOn();
  EXPECT_EQ(VisibleCursor().start, 6);
  EXPECT_EQ(VisibleCursor().end, 7);
  CursorOff();
  EXPECT_EQ(VisibleCursor().start, 14);
  EXPECT_EQ(VisibleCursor().end, 0);

  PlaceCursor(64, 12);
  EXPECT_EQ(VisibleCursor(), (CursorState{64, 12, 14, 0}));
  PlaceCursorBios(3, 24);
  uint8_t column, row, start, end;
  ReadCursor(column, row, start, end);
  EXPECT_EQ((CursorState{column, row, start, end}), (CursorState{3, 24, 14, 0}));

  CreateSavedScreen(2, 25);
  SelectScreenTarget(2);
  PlaceCursor(64, 12);
  SetCursorLines(1, 2);
  PlaceCursorBios(70, 20);
  CursorOff();
  CursorOn();
  ReadCursor(column, row, start, end);
  EXPECT_EQ((CursorState{column, row, start, end}), (CursorState{70, 20, 6, 7}));
  const SavedScreen& screen = *SavedScreenSlot(2);
  EXPECT_EQ((CursorState{screen.CursorColumn, screen.CursorRow, screen.CursorStart, screen.CursorEnd}),
            (CursorState{70, 20, 6, 7}));
  // The visible cursor still has the values from before the saved screen was selected.
  EXPECT_EQ(VisibleCursor(), (CursorState{3, 24, 14, 0}));
  SelectVisibleScreen();
}

class MonochromeToolkitTest : public ToolkitTest {
 protected:
  MonochromeToolkitTest() : ToolkitTest(false, true) {}
};

TEST_F(MonochromeToolkitTest, CursorOnUsesTheMonochromeLines) {
  // Stops here if the fixture's arguments did not select the monochrome segment, since the line
  // numbers below hold only for that.
  ASSERT_EQ(VideoSegment, kMonoSegment);
  CursorOff();
  CursorOn();
  EXPECT_EQ(VisibleCursor().start, 12);
  EXPECT_EQ(VisibleCursor().end, 13);
  CreateSavedScreen(1, 25);
  EXPECT_EQ(SavedScreenSlot(1)->CursorStart, 12);
  EXPECT_EQ(SavedScreenSlot(1)->CursorEnd, 13);
}

TEST_F(ToolkitTest, FillRegionGivesEveryCellTheCharacterAndColour) {
  PaintPattern();
  const Picture before = TakePicture();
  // Left over on purpose: FillRegion has to reset the code even though it has nothing to report.
  ScreenErrorCode = 4;
  FillRegion(1, 3, 80, 23, Colours(7, 0), 177);
  EXPECT_EQ(ScreenErrorCode, 0);
  for (int r = 3; r <= 23; ++r) {
    EXPECT_EQ(RowText(r), Repeated(80, 0xB1)) << r;
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(AttrAt(c, r), 0x07) << c << "," << r;
  }
  ExpectUntouchedOutside(before, 1, 3, 80, 23);
}

TEST_F(ToolkitTest, ScreenErrorIsSilentUnlessReportingIsOn) {
  SetHeapBudget(0);
  PopupOpen(10, 10, 20, 15, Colours(7, 0), 1);
  EXPECT_EQ(ScreenErrorCode, 3);
  EXPECT_EQ(console.shutDown(), false);

  ConsoleSetCursor(1, 20);
  ReportScreenErrors = 1;
  // Stays -1 if no ProgramExit is thrown, which makes the check for 11 fail.
  int exitCode = -1;
  try {
    PopupOpen(10, 10, 20, 15, Colours(7, 0), 1);
  } catch (const ProgramExit& exit) {
    exitCode = exit.code;
  }
  EXPECT_EQ(exitCode, 11);
  EXPECT_EQ(ScreenErrorCode, 3);
  EXPECT_EQ(RowText(20, 1, 35), "\xFE ERROR: Cannot save/restore screen");
  EXPECT_EQ(VisibleCursor().row, 21);  // on a line of its own
  EXPECT_NE(console.shutdownText().find("\xFE ERROR: Cannot save/restore screen\r\n"),
            std::string::npos);
}

TEST_F(ToolkitTest, WindowsAtTheScreenEdgeStayInsideIt) {
  PaintPattern();
  SetVisibleCursor(kOddCursor);
  const Scene before = TakeScene();
  // The shadow row of a box ending on row 25 would be row 26; a box with right
  // edge 85 runs on into the next row, and on the last row past the screen.
  PopupOpen(10, 20, 30, 25, Colours(15, 1), 7);
  EXPECT_EQ(ScreenErrorCode, 0);
  EXPECT_EQ(CharAt(9, 25), 0xDB);
  EXPECT_EQ(CharAt(30, 25), 0xBC);
  // On row 22, columns 81 to 85 are the first five cells of row 23. The final comparison therefore
  // also covers cells that the box overwrote beyond its own rows.
  PopupOpen(70, 22, 85, 25, Colours(0, 7), 1);
  EXPECT_EQ(CharAt(70, 25), 0xC0);
  EXPECT_EQ(WindowCount, 2);
  PopupClose();
  PopupClose();
  ExpectScene(before);
}
