#include <string>
#include <type_traits>
#include <vector>

#include "tests/screen/toolkit_fixture.h"

namespace {

std::string Repeated(int count, char c) { return std::string(size_t(count), c); }

// The attribute bytes of columns from..to of a row.
std::vector<uint8_t> RowAttrs(int row, int from, int to) {
  std::vector<uint8_t> attrs;
  for (int c = from; c <= to; ++c) attrs.push_back(AttrAt(c, row));
  return attrs;
}

}  // namespace

TEST(InitVideo, DetectsTheAdapter) {
  struct Case {
    const char* name;
    bool monochrome;
    EmulatedAdapter adapter;
    uint16_t segment;
    uint8_t retraceWait;
  };
  const Case cases[] = {
      {"mode 7", true, EmulatedAdapter::Vga, kMonoSegment, 0},
      // A monochrome adapter is never asked the colour questions, whatever it would say.
      {"mode 7, no answers", true, EmulatedAdapter::Cga, kMonoSegment, 0},
      {"VGA", false, EmulatedAdapter::Vga, kColourSegment, 0},
      {"CGA answers none", false, EmulatedAdapter::Cga, kColourSegment, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConsole console(false, c.monochrome);
    AttachScripted(console);
    SetEmulatedAdapter(c.adapter);
    VideoSegment = 0;
    RetraceWait = 7;
    InitVideo();
    EXPECT_EQ(VideoSegment, c.segment);
    EXPECT_EQ(RetraceWait, c.retraceWait);
    EXPECT_EQ(CurrentTarget().cells, VideoMemory(c.segment));
    EXPECT_EQ(CurrentTarget().rows, 25);
  }
}

TEST(MakeAttribute, PacksBackgroundAboveForeground) {
  struct Case {
    uint8_t fore, back, attribute;
  };
  const Case cases[] = {{7, 0, 0x07}, {15, 1, 0x1F}, {0, 7, 0x70}, {14, 0, 0x0E},
                        {1, 8, 0x81},  // background 8 is the blink bit
                        {0x1F, 0, 0x1F}, {15, 0x1F, 0xFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAttribute(PcColour(c.fore), PcColour(c.back)), c.attribute)
        << int(c.fore) << "," << int(c.back);
  }
}

// A colour is written by its name: a number where a drawing call wants colours does
// not compile.
static_assert(!std::is_convertible_v<int, PcColour>);
static_assert(!std::is_convertible_v<int, ColourPair>);
static_assert(!std::is_constructible_v<ColourPair, int, int>);

TEST(RepeatChar, CountsAboveARowGiveOneCharacter) {
  struct Case {
    int count;
    int length;
  };
  // The count is a byte: 256 wraps to 0, and -1 is 255.
  const Case cases[] = {{0, 0}, {1, 1}, {79, 79}, {80, 80}, {81, 1}, {255, 1}, {256, 0}, {-1, 1}};
  for (const Case& c : cases) {
    const ShortString text = RepeatChar(c.count, 'x');
    EXPECT_EQ(text.Str(), Repeated(c.length, 'x')) << "count " << c.count;
  }
}

TEST_F(ToolkitTest, PutTextWritesCellsAndWrapsToTheNextRow) {
  PutText(1, 1, Colours(14, 1), ShortString(Repeated(100, 'a')));
  EXPECT_EQ(RowText(1), Repeated(80, 'a'));
  EXPECT_EQ(RowText(2), Repeated(80, ' '));  // the 20 characters past 80 are dropped
  EXPECT_EQ(RowAttrs(1, 1, 80), std::vector<uint8_t>(80, 0x1E));

  PutText(75, 5, Colours(7, 0), "0123456789");
  EXPECT_EQ(RowText(5, 74, 80), " 012345");
  EXPECT_EQ(RowText(6, 1, 5), "6789 ");
  EXPECT_EQ(AttrAt(4, 6), 0x07);

  PutText(10, 8, Colours(7, 0), "");
  EXPECT_EQ(RowText(8), Repeated(80, ' '));
}

TEST_F(ToolkitTest, RunsStopAtTheLastCellOfTheTarget) {
  const Picture before = TakePicture();
  PutText(75, 25, Colours(15, 4), "0123456789");
  EXPECT_EQ(RowText(25, 75, 80), "012345");
  PutAttrRun(79, 25, 0x4F, 60000);
  EXPECT_EQ(AttrAt(79, 25), 0x4F);
  EXPECT_EQ(AttrAt(78, 25), 0x4F);  // written by PutText above
  PutCharRun(80, 25, "XYZ");
  EXPECT_EQ(CharAt(80, 25), 'X');
  // Row 0 starts before the array: its cells are left out, the rest lands.
  PutText(1, 0, Colours(7, 0), "skipped");
  EXPECT_EQ(before[0], CharAt(1, 1));

  // The same on a saved screen of 2 rows, whose buffer ASan watches.
  CreateSavedScreen(1, 2);
  SelectScreenTarget(1);
  PutText(78, 2, Colours(7, 0), "abcdef");
  ClearRegion(1, 1, 80, 9, Colours(7, 0));
  DrawFrame(70, 1, 80, 6, Colours(7, 0), 1);
  FillRegion(1, 1, 80, 5, Colours(7, 0), 'x');
  EXPECT_EQ(ReadCell(80, 2), 'x');
  EXPECT_EQ(ReadCell(1, 3), ' ');  // outside: blank
  SelectVisibleScreen();
}

TEST_F(ToolkitTest, PutTextCentredStartsAtFortyLessHalfTheLength) {
  struct Case {
    int length;
    int column;
  };
  const Case cases[] = {{11, 35}, {19, 31}, {79, 1}, {1, 40}};
  for (const Case& c : cases) {
    ConsoleClear();
    PutTextCentred(3, Colours(7, 0), ShortString(Repeated(c.length, 'H')));
    EXPECT_EQ(RowText(3, c.column, c.column + c.length - 1), Repeated(c.length, 'H'));
    EXPECT_EQ(CharAt(c.column - 1, 3) == 'H', false) << c.length;
    EXPECT_EQ(AttrAt(c.column, 3), 0x07);
  }
  ConsoleClear();
  PutTextCentred(3, Colours(7, 0), "HELP SCREEN");
  EXPECT_EQ(RowText(3, 35, 45), "HELP SCREEN");
  // 80 characters give column 0, the last cell of the row above.
  PutTextCentred(3, Colours(7, 0), ShortString(Repeated(80, 'W')));
  EXPECT_EQ(CharAt(80, 2), 'W');
  EXPECT_EQ(RowText(3, 1, 79), Repeated(79, 'W'));
  // On row 1 that cell lies before the screen and is left out.
  PutTextCentred(1, Colours(7, 0), ShortString(Repeated(80, 'V')));
  EXPECT_EQ(RowText(1, 1, 79), Repeated(79, 'V'));
}

TEST_F(ToolkitTest, ClearRegionClipsOnlyTheRightEdge) {
  struct Case {
    const char* name;
    int16_t left, top, right, bottom;
    std::vector<std::string> rows;  // rows 1..4 afterwards, '.' the pattern kept
  };
  const std::string keep = Repeated(80, '.');
  const std::string blank = Repeated(80, ' ');
  const Case cases[] = {
      {"right 90 taken as 80", 1, 1, 90, 2, {blank, blank, keep, keep}},
      {"top below bottom", 1, 9, 80, 4, {keep, keep, keep, keep}},
      {"right one left of left", 5, 1, 4, 2, {keep, keep, keep, keep}},
      {"inner block", 3, 2, 5, 3,
       {keep, ".." + Repeated(3, ' ') + Repeated(75, '.'), ".." + Repeated(3, ' ') + Repeated(75, '.'),
        keep}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int r = 1; r <= 4; ++r) PutText(1, uint8_t(r), Colours(7, 1), ShortString(keep));
    ClearRegion(c.left, c.top, c.right, c.bottom, Colours(14, 0));
    for (int r = 1; r <= 4; ++r) {
      EXPECT_EQ(RowText(r), c.rows[size_t(r - 1)]) << "row " << r;
      for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(AttrAt(col, r), CharAt(col, r) == ' ' ? 0x0E : 0x17) << col << "," << r;
      }
    }
  }
}

TEST_F(ToolkitTest, FramesOfEveryStyle) {
  struct Case {
    FrameStyle style;
    const char* chars;  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
  };
  const Case cases[] = {
      {0, "      "},
      {1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
      {2, "\xC9\xBB\xC8\xBC\xCD\xBA"},
      {3, "\xD6\xB7\xD3\xBD\xC4\xBA"},
      {4, "\xD5\xB8\xD4\xBE\xCD\xB3"},
      {219, "\xDB\xDB\xDB\xDB\xDB\xDB"},
      {0x141, "AAAAAA"},  // only the low byte counts
      {5, "\x05\x05\x05\x05\x05\x05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ConsoleClear();
    FillRegion(1, 1, 80, 25, Colours(7, 0), '.');
    DrawFrame(10, 5, 20, 8, Colours(15, 1), c.style);
    const std::string ch(c.chars);
    const std::string mid = ch.substr(5, 1) + Repeated(9, '.') + ch.substr(5, 1);
    EXPECT_EQ(RowText(5, 9, 21), "." + ch.substr(0, 1) + Repeated(9, ch[4]) + ch.substr(1, 1) + ".");
    EXPECT_EQ(RowText(6, 9, 21), "." + mid + ".");
    EXPECT_EQ(RowText(7, 9, 21), "." + mid + ".");
    EXPECT_EQ(RowText(8, 9, 21), "." + ch.substr(2, 1) + Repeated(9, ch[4]) + ch.substr(3, 1) + ".");
    EXPECT_EQ(RowText(4, 9, 21), Repeated(13, '.'));
    EXPECT_EQ(RowText(9, 9, 21), Repeated(13, '.'));
    for (int r = 5; r <= 8; ++r) {
      for (int col = 10; col <= 20; ++col) {
        const bool edge = r == 5 || r == 8 || col == 10 || col == 20;
        EXPECT_EQ(AttrAt(col, r), edge ? 0x1F : 0x07) << col << "," << r;
      }
    }
  }
}

TEST_F(ToolkitTest, FrameEdgeCases) {
  FillRegion(1, 1, 80, 25, Colours(7, 0), '.');
  // right = left + 1: corners and sides only.
  DrawFrame(10, 2, 11, 5, Colours(7, 0), 1);
  EXPECT_EQ(RowText(2, 9, 12), ".\xDA\xBF.");
  EXPECT_EQ(RowText(3, 9, 12), ".\xB3\xB3.");
  EXPECT_EQ(RowText(5, 9, 12), ".\xC0\xD9.");
  // Wider than 82 columns: one horizontal character per edge.
  FillRegion(1, 1, 80, 25, Colours(7, 0), '.');
  DrawFrame(1, 10, 84, 12, Colours(7, 0), 2);
  EXPECT_EQ(RowText(10, 1, 4), "\xC9\xCD..");
  // The top-right corner at column 84 wraps to column 4 of the next row.
  EXPECT_EQ(CharAt(4, 11), 0xBB);
  // A filled frame ends in one attribute over the whole rectangle.
  DrawFilledFrame(30, 15, 40, 19, Colours(0, 3), 1);
  for (int r = 15; r <= 19; ++r) {
    EXPECT_EQ(RowAttrs(r, 30, 40), std::vector<uint8_t>(11, 0x30)) << r;
  }
  EXPECT_EQ(RowText(17, 29, 41), ".\xB3         \xB3.");
}

TEST_F(ToolkitTest, PartialWritersKeepTheOtherByte) {
  PaintPattern();
  const Picture before = TakePicture();
  RecolourRegion(5, 3, 15, 6, Colours(14, 4));
  PutCharRun(20, 10, "hello");
  PutAttrRun(78, 12, 0x5A, 5);  // wraps onto row 13
  PutAttrRun(1, 14, 0x5A, 0);
  const Picture after = TakePicture();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const int i = CellOffset(c, r);
      const bool recoloured = (r >= 3 && r <= 6 && c >= 5 && c <= 15) ||
                              (r == 12 && c >= 78) || (r == 13 && c <= 2);
      const bool rewritten = r == 10 && c >= 20 && c <= 24;
      EXPECT_EQ(after[i], rewritten ? uint8_t("hello"[c - 20]) : before[i]) << c << "," << r;
      const uint8_t attr = r <= 6 ? 0x4E : 0x5A;
      EXPECT_EQ(after[i + 1], recoloured ? attr : before[i + 1]) << c << "," << r;
    }
  }
}

TEST_F(ToolkitTest, ReadCellReadsTheTarget) {
  PutText(7, 9, Colours(2, 0), "Q");
  EXPECT_EQ(ReadCell(7, 9), 'Q');
  EXPECT_EQ(ReadCell(8, 9), ' ');
  EXPECT_EQ(ReadCell(1, 26), ' ');  // past the screen
  EXPECT_EQ(ReadCell(0, 0), ' ');
}

// A CGA without the EGA/VGA answers: every access waits on the status port, and
// the cells still land exactly as with plain stores.
TEST(RetraceWait, GuardedAccessesWriteTheSameCells) {
  Picture plain, guarded;
  int statusReads[2] = {};
  for (int pass = 0; pass < 2; ++pass) {
    ScriptedConsole console;
    AttachScripted(console);
    SetEmulatedAdapter(pass == 0 ? EmulatedAdapter::Vga : EmulatedAdapter::Cga);
    InitVideo();
    InitWindows();
    ASSERT_EQ(RetraceWait, pass);
    const int readsBefore = StatusPortReads();
    PutText(75, 1, Colours(15, 1), "wrapping text");
    PutCharRun(3, 3, "chars");
    PutAttrRun(3, 4, 0x4E, 10);
    DrawFilledFrame(20, 5, 40, 10, Colours(0, 7), 2);
    PopupOpen(30, 8, 50, 12, Colours(15, 1), 6);
    PutText(1, 20, Colours(7, 0), ShortString(std::string(1, char(ReadCell(20, 5)))));
    uint8_t buffer[4] = {1, 2, 3, 4};
    CopyCellsFromScreen(VideoMemory(VideoSegment), buffer, 0);
    CopyCellsToScreen(buffer, VideoMemory(VideoSegment), 0);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(CharAt(1, 1), ' ');  // nothing copied by the 0-cell copies
    EXPECT_EQ(CharAt(1, 2), 'n');
    statusReads[pass] = StatusPortReads() - readsBefore;
    (pass == 0 ? plain : guarded) = TakePicture();
    PopupClose();
  }
  EXPECT_EQ(FirstDifference(plain, guarded), "");
  EXPECT_EQ(statusReads[0], 0);
  // At least one status read per cell written or copied.
  EXPECT_GT(statusReads[1], 13 + 5 + 10 + 21 * 6 + 22 * 6);
}
