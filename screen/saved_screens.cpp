/*
 * Keeps up to ten off-screen text screens on the heap and lets drawing and cursor calls work on
 * one of them as they would on the visible screen. TakeSlot makes a slot's record and cell buffer;
 * SelectScreenTarget then hands the buffer to the video module as its target and notes the slot in
 * CurrentScreen, which the cursor routines test to choose between the record and the real cursor.
 * Copies back to the visible screen, whole or as slide steps, pass through ShowRow, which does the
 * clipping.
 */
#include "screen/saved_screens.h"

#include <algorithm>
#include <new>

#include "platform/console.h"
#include "platform/dos.h"
#include "screen/screen_state.h"
#include "screen/video.h"

uint8_t CurrentScreen = 0;

namespace {

constexpr int kSlots = 10;

struct SavedScreenState {
  // Entry 0 stays null, so a slot number indexes the array directly.
  SavedScreen* slots[kSlots + 1] = {};  // 1..10
};

SavedScreenState saved;

size_t BufferBytes(int rows) { return size_t(rows) * kRowBytes; }

// The selected saved screen, or null while the visible screen is the target.
SavedScreen* SelectedScreen() {
  return CurrentScreen == 0 ? nullptr : SavedScreenSlot(CurrentScreen);
}

// The BIOS page being shown, which the cursor calls must name.
uint8_t ActivePage() {
  Registers regs;
  // Function 0Fh reports the video mode and returns the active page in BH.
  regs.setAx(0x0F, 0x00);
  BiosVideoCall(regs);
  return regs.bh();
}


ScreenTarget TargetOf(const SavedScreen& screen) { return {screen.Buffer, screen.Rows}; }

// The heap wants each block's size back, so Rows must still be the count the buffer was allocated
// for. The buffer goes first because its pointer and size live in the record.
void FreeScreen(SavedScreen* screen) {
  if (screen->Buffer != nullptr) HeapFree(screen->Buffer, BufferBytes(screen->Rows));
  screen->~SavedScreen();
  HeapFree(screen, sizeof(SavedScreen));
}

// Makes slot n hold a screen of rows rows, reusing one of that size; false, with
// the error reported, when n names no slot or the heap is short.
bool TakeSlot(uint8_t n, uint8_t rows) {
  // Slot 0 is the visible screen and cannot be taken either.
  if (n == 0 || n > kSlots) {
    ScreenError(1);
    return false;
  }
  // Disposing of a selected slot also moves the target back to the visible screen, so drawing
  // never continues into the freed buffer. If the allocation below then fails, the slot stays
  // empty.
  if (saved.slots[n] != nullptr && saved.slots[n]->Rows != rows) DisposeSavedScreen(n);
  // A screen of the right size is kept with its old cells and cursor, and stays selected if it
  // was.
  if (saved.slots[n] != nullptr) return true;

  if (LargestFreeBlock() < sizeof(SavedScreen)) {
    ScreenError(3);
    return false;
  }
  void* record = HeapAlloc(sizeof(SavedScreen));
  if (record == nullptr) {
    ScreenError(3);
    return false;
  }
  const size_t bytes = BufferBytes(rows);
  void* buffer = nullptr;
  // Zero rows need no buffer: the pointer stays null and the screen is still made. On failure the
  // record must be given back here, as no slot refers to it yet.
  if (LargestFreeBlock() < bytes || (bytes > 0 && (buffer = HeapAlloc(bytes)) == nullptr)) {
    HeapFree(record, sizeof(SavedScreen));
    ScreenError(3);
    return false;
  }
  auto* screen = new (record) SavedScreen{};
  screen->Rows = rows;
  screen->Buffer = static_cast<uint8_t*>(buffer);
  // The slot is filled only once both blocks exist, so a slot is either null or complete.
  saved.slots[n] = screen;
  return true;
}

// Copies one row of a rectangle of a saved screen onto the visible screen, leaving
// out every cell whose source or destination lies outside its array.
void ShowRow(const SavedScreen& screen, int left, int sourceRow, int width, int column, int row) {
  const int sourceStart = CellOffset(left, sourceRow);
  const int destStart = CellOffset(column, row);
  // A screen without a buffer counts as zero bytes, which leaves no cell to copy.
  const int sourceBytes = screen.Buffer == nullptr ? 0 : int(BufferBytes(screen.Rows));
  const int destBytes = kVideoBytes;
  int first = 0;
  int last = width;
  // The first cell at or after the array's start, rounded up: column 0 of row 1 has offset -2, so
  // (2 + 1) / 2 = 1 cell is skipped. A positive offset gives zero or less, and max keeps 0.
  first = std::max(first, (-sourceStart + 1) / 2);
  first = std::max(first, (-destStart + 1) / 2);
  // The cells left before the array's end: 25 rows are 4000 bytes, and column 79 of row 25 is at
  // 3996, so at most 2 cells remain. A start past the end makes this negative and the row is
  // dropped.
  last = std::min(last, (sourceBytes - sourceStart) / 2);
  last = std::min(last, (destBytes - destStart) / 2);
  if (last <= first) return;
  // Taken directly and not from the current target, so showing works while a saved screen is
  // selected.
  uint8_t* visible = VisibleScreenTarget().cells;
  CopyCellsToScreen(screen.Buffer + sourceStart + first * 2, visible + destStart + first * 2,
                    uint16_t(last - first));
}

}  // namespace

void ResetSavedScreens() {
  for (SavedScreen*& screen : saved.slots) {
    if (screen != nullptr) FreeScreen(screen);
    screen = nullptr;
  }
  CurrentScreen = 0;
}

// The slot keeps ownership: the pointer is good only until the slot is disposed of, remade in
// another size or reset.
SavedScreen* SavedScreenSlot(uint8_t n) {
  if (n == 0 || n > kSlots) return nullptr;
  return saved.slots[n];
}

void SaveScreenCopy(uint8_t n) {
  if (!TakeSlot(n, ScreenRows)) return;
  SavedScreen& screen = *saved.slots[n];
  // The cursor is that of the current target, while the cells below come from the visible screen.
  ReadCursor(screen.CursorColumn, screen.CursorRow, screen.CursorStart, screen.CursorEnd);
  screen.Rows = ScreenRows;
  // The visible array has 25 rows whatever the console window claimed at start.
  const int rows = std::min<int>(ScreenRows, kScreenRows);
  if (rows > 0) {
    CopyCellsFromScreen(VisibleScreenTarget().cells, screen.Buffer, uint16_t(rows * 80));
  }
  ScreenErrorCode = 0;
}

void CreateSavedScreen(uint8_t n, uint8_t rows) {
  ScreenErrorCode = 0;
  if (!TakeSlot(n, rows)) return;
  SavedScreen& screen = *saved.slots[n];
  // The bottom two scan lines of a character: 12 and 13 in the monochrome adapter's 14-line cell,
  // 6 and 7 in an 8-line colour cell.
  if (VideoSegment == kMonoSegment) {
    screen.CursorStart = 12;
    screen.CursorEnd = 13;
  } else {
    screen.CursorStart = 6;
    screen.CursorEnd = 7;
  }
  screen.CursorColumn = 1;
  screen.CursorRow = 1;
  screen.Rows = rows;
  // A new buffer has no defined contents until this fills it.
  ClearSavedScreen(n);
}

void ClearSavedScreen(uint8_t n) {
  SavedScreen* screen = SavedScreenSlot(n);
  if (screen == nullptr) {
    ScreenError(8);
    return;
  }
  ScreenErrorCode = 0;
  // ClearRegion draws only into the current target, so the target is borrowed and put back.
  // CurrentScreen is left alone, and the cursor routines notice nothing.
  const ScreenTarget remembered = CurrentTarget();
  SetTarget(TargetOf(*screen));
  ClearRegion(1, 1, 80, screen->Rows, {PcColour::Yellow, PcColour::Black});
  SetTarget(remembered);
}

void SelectScreenTarget(uint8_t n) {
  if (n == 0) {
    ScreenErrorCode = 0;
    SelectVisibleScreen();
    return;
  }
  SavedScreen* screen = SavedScreenSlot(n);
  if (screen == nullptr) {
    ScreenError(4);
    return;
  }
  ScreenErrorCode = 0;
  SetTarget(TargetOf(*screen));
  CurrentScreen = n;
}

void SelectVisibleScreen() {
  SetTarget(VisibleScreenTarget());
  CurrentScreen = 0;
}

void DisposeSavedScreen(uint8_t n) {
  SavedScreen* screen = SavedScreenSlot(n);
  if (screen == nullptr) {
    ScreenError(6);
    return;
  }
  ScreenErrorCode = 0;
  FreeScreen(screen);
  saved.slots[n] = nullptr;
  // The target still holds the freed buffer's address at this point, so it has to be replaced
  // before anything draws.
  if (CurrentScreen == n) SelectVisibleScreen();
}

void ShowSavedScreenPart(uint8_t n, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                         uint8_t column, uint8_t row) {
  const SavedScreen* screen = SavedScreenSlot(n);
  if (screen == nullptr) {
    ScreenError(7);
    return;
  }
  ScreenErrorCode = 0;
  // With right = left - 1 the width is 0 and ShowRow copies nothing.
  const int width = uint8_t(right - left + 1);
  // An int counter lets the loop end even when bottom is 255. With top 5 shown at row 10, source
  // row 7 lands on row 12.
  for (int r = top; r <= bottom; ++r) ShowRow(*screen, left, r, width, column, row + r - top);
}

void SlideSavedScreen(uint8_t n, uint8_t effect, uint8_t left, uint8_t top, uint8_t right,
                      uint8_t bottom) {
  if (SavedScreenSlot(n) == nullptr) {
    ScreenError(7);
    return;
  }
  ScreenErrorCode = 0;
  const auto show = [n](int l, int t, int r, int b, int column, int row) {
    ShowSavedScreenPart(n, uint8_t(l), uint8_t(t), uint8_t(r), uint8_t(b), uint8_t(column),
                        uint8_t(row));
  };
  switch (effect) {
    case 0:  // rises from the bottom edge
      // Each step shows one more of the upper rows, one row higher: for rows 5..10, first row 5 at
      // row 10, then rows 5..6 at row 9, at last all six at row 5.
      for (int i = bottom; i >= top; --i) {
        show(left, top, right, top + bottom - i, left, i);
        DelayMs(50);
      }
      break;
    case 1:  // comes down from the top edge
      // Here the lower rows appear first, at the top: for rows 5..10, row 10 at row 5, then rows
      // 9..10 at row 5, until the whole is in place.
      for (int i = top; i <= bottom; ++i) {
        show(left, top + bottom - i, right, bottom, left, top);
        DelayMs(50);
      }
      break;
    case 2:  // enters from the right edge
      // For columns 1..80, column 1 is shown at column 80, then columns 1..2 at 79, and so on.
      for (int i = left; i <= right; ++i) {
        show(left, top, i, bottom, left + right - i, top);
        // No pause here on DOS, where the copies themselves took the time; a terminal
        // would otherwise show only the last picture.
        PaceVideoStep();
      }
      break;
    case 3:  // enters from the left edge
      for (int i = right; i >= left; --i) {
        show(i, top, right, bottom, left, top);
        PaceVideoStep();
      }
      break;
    default:
      break;
  }
}

void ReadCursor(uint8_t& column, uint8_t& row, uint8_t& start, uint8_t& end) {
  if (CurrentScreen != 0) {
    // If the selected slot is empty, the four outputs keep the values the caller passed in.
    if (SavedScreen* screen = SelectedScreen()) {
      column = screen->CursorColumn;
      row = screen->CursorRow;
      start = screen->CursorStart;
      end = screen->CursorEnd;
    }
    return;
  }
  Registers regs;
  regs.setAx(0x03, 0x00);
  regs.setBx(ActivePage(), 0x00);
  BiosVideoCall(regs);
  // The BIOS counts columns and rows from 0, the toolkit from 1.
  column = uint8_t(regs.dl() + 1);
  row = uint8_t(regs.dh() + 1);
  start = regs.ch() & 0x0F;
  end = regs.cl() & 0x0F;
}

void PlaceCursor(uint8_t column, uint8_t row) {
  if (CurrentScreen != 0) {
    if (SavedScreen* screen = SelectedScreen()) {
      // Only the record changes; the cursor on the display stays where it is.
      screen->CursorColumn = column;
      screen->CursorRow = row;
    }
    return;
  }
  ConsoleSetCursor(column, row);
}

void PlaceCursorBios(int16_t column, int16_t row) {
  if (CurrentScreen != 0) {
    PlaceCursor(uint8_t(column), uint8_t(row));
    return;
  }
  Registers regs;
  regs.setAx(0x02, 0x00);
  regs.setBx(ActivePage(), 0x00);
  regs.setDx(uint8_t(row - 1), uint8_t(column - 1));
  BiosVideoCall(regs);
}

void SetCursorLines(uint8_t start, uint8_t end) {
  if (CurrentScreen != 0) {
    if (SavedScreen* screen = SelectedScreen()) {
      screen->CursorStart = start;
      screen->CursorEnd = end;
    }
    return;
  }
  Registers regs;
  regs.setAx(0x01, 0x00);
  regs.setCx(start, end);
  BiosVideoCall(regs);
}

void CursorOn() {
  if (VideoSegment == kMonoSegment) {
    SetCursorLines(12, 13);
  } else {
    SetCursorLines(6, 7);
  }
}

// The start line lies beyond the end line. Both numbers fit in the four bits ReadCursor keeps, so
// a hidden cursor can be saved and set again.
void CursorOff() { SetCursorLines(14, 0); }
