/*
 * Keeps a stack of pop-up boxes over a text screen, each entry holding the cells it will hide and
 * the cursor of that moment. Opening pushes a record, copies the cells to a heap buffer and then
 * draws; closing copies them back and frees both blocks, so windows close in reverse order of
 * opening. Rectangle copies go row by row through helpers that clip against the current target.
 * Buffer sizes are recomputed from a record's corners at release, so the corners must not change
 * while a window is open.
 */
#include "screen/windows.h"

#include <new>

#include "platform/console.h"
#include "platform/dos.h"
#include "screen/saved_screens.h"
#include "screen/screen_state.h"
#include "screen/video.h"

uint8_t WindowCount = 0;
PcColour ShadowColour = PcColour::DarkGrey;

namespace {

constexpr int kMaxWindows = 10;
constexpr uint8_t kShadowChar = 0xDB;

struct WindowState {
  PopupWindow* stack[kMaxWindows + 1] = {};  // slots 1..10
};

WindowState windows;

// Wraps to 8 bits exactly as the width in SaveRegion and RestoreRegion does; the buffer size and
// the row stride must agree.
int SavedWidth(const PopupWindow& w) { return uint8_t(w.Right - w.Left + 1); }
int SavedHeight(const PopupWindow& w) { return w.Bottom >= w.Top ? w.Bottom - w.Top + 1 : 0; }
size_t BufferBytes(const PopupWindow& w) { return size_t(SavedWidth(w)) * SavedHeight(w) * 2; }

// The cells [first, last) of a run of width cells, starting at byte offset start of
// the target, that lie inside the target's array: a rectangle may run past it.
struct Span {
  int first, last;
};

// The clip is against the whole array, not the row's end. With 4000 bytes, start 3990 and width 10
// give cells 0 to 4; start -4 gives first = 2. A null target counts as 0 bytes and leaves an empty
// span.
Span InsideTarget(int start, int width) {
  const ScreenTarget target = CurrentTarget();
  const int bytes = target.cells == nullptr ? 0 : target.rows * kRowBytes;
  Span span{0, width};
  if (start < 0) span.first = -start / 2;
  if (start + span.last * 2 > bytes) span.last = (bytes - start) / 2;
  return span;
}

void SaveRow(int left, int row, int width, uint8_t* buffer) {
  const int start = CellOffset(left, row);
  const Span span = InsideTarget(start, width);
  // Cells outside the target are kept as blanks, so the buffer never holds garbage.
  for (int i = 0; i < width; ++i) {
    if (i >= span.first && i < span.last) continue;
    buffer[i * 2] = ' ';
    buffer[i * 2 + 1] = 0x07;
  }
  // An empty span may have last below first, and the cast to uint16_t would turn that negative
  // count into a huge one.
  if (span.last <= span.first) return;
  CopyCellsFromScreen(CurrentTarget().cells + start + span.first * 2, buffer + span.first * 2,
                      uint16_t(span.last - span.first));
}

void RestoreRow(int left, int row, int width, const uint8_t* buffer) {
  const int start = CellOffset(left, row);
  const Span span = InsideTarget(start, width);
  if (span.last <= span.first) return;
  CopyCellsToScreen(buffer + span.first * 2, CurrentTarget().cells + start + span.first * 2,
                    uint16_t(span.last - span.first));
}

// Takes a window record and its buffer; false (and nothing held) when the heap is short.
bool PushWindow(int16_t left, int16_t top, int16_t right, int16_t bottom, bool shadow) {
  if (WindowCount == kMaxWindows) {
    ScreenError(2);
    return false;
  }
  if (LargestFreeBlock() < sizeof(PopupWindow)) {
    ScreenError(3);
    return false;
  }
  ScreenErrorCode = 0;
  void* memory = HeapAlloc(sizeof(PopupWindow));
  if (memory == nullptr) {
    ScreenError(3);
    return false;
  }
  auto* window = new (memory) PopupWindow{};
  // The saved rectangle takes in the shadow, one column left and one row below, so that closing
  // removes it together with the box.
  window->Left = uint8_t(shadow ? left - 1 : left);
  window->Top = uint8_t(top);
  window->Right = uint8_t(right);
  window->Bottom = uint8_t(shadow ? bottom + 1 : bottom);

  const size_t bytes = BufferBytes(*window);
  void* buffer = nullptr;
  // An empty rectangle needs no buffer: the pointer stays null, and saving, restoring and freeing
  // skip it.
  if (LargestFreeBlock() < bytes || (bytes > 0 && (buffer = HeapAlloc(bytes)) == nullptr)) {
    // Given back before the report, which may end the program.
    HeapFree(memory, sizeof(PopupWindow));
    ScreenError(3);
    return false;
  }
  window->Buffer = static_cast<uint8_t*>(buffer);
  // Raised before the store, so slot 0 stays unused and WindowCount is the index of the top
  // window.
  ++WindowCount;
  windows.stack[WindowCount] = window;
  SaveRegion(window->Left, window->Top, window->Right, window->Bottom, window->Buffer);
  ReadCursor(window->CursorColumn, window->CursorRow, window->CursorStart, window->CursorEnd);
  return true;
}

}  // namespace

void InitWindows() {
  // Nothing is held at program start; a restart (as in tests) gives back what an
  // earlier run left open, so the heap's accounting stays true.
  while (WindowCount > 0 && windows.stack[WindowCount] != nullptr) {
    PopupWindow* window = windows.stack[WindowCount];
    if (window->Buffer != nullptr) HeapFree(window->Buffer, BufferBytes(*window));
    HeapFree(window, sizeof(PopupWindow));
    --WindowCount;
  }
  windows = WindowState{};
  WindowCount = 0;
  ResetSavedScreens();
  ScreenRows = uint8_t(ConsoleWindowRows());
  ScreenErrorCode = 0;
  ReportScreenErrors = 0;
  ShadowColour = PcColour::DarkGrey;
}

void PopupOpen(int16_t left, int16_t top, int16_t right, int16_t bottom, ColourPair colours,
               int16_t style) {
  if (CurrentScreen != 0) {
    ScreenErrorCode = 10;
    return;
  }
  ScreenErrorCode = 0;
  const int lowStyle = style & 0xFF;
  // The shadow lies in column left - 1, so a box at column 1 has none. Just the low byte of style
  // is tested: 0x0107 has a shadow and is drawn as 0x0102.
  const bool shadow = lowStyle >= 5 && lowStyle <= 9 && left > 1;
  PushWindow(left, top, right, bottom, shadow);

  // The box is drawn even when the push failed; such a box is simply not recorded.
  DrawFilledFrame(left, top, right, bottom, colours, shadow ? int16_t(style - 5) : style);
  if (!shadow) return;
  const ShortString block = RepeatChar(1, kShadowChar);
  const ColourPair shadowColours{ShadowColour, PcColour::Black};
  for (int row = top + 1; row <= bottom + 1; ++row) {
    PutText(uint8_t(left - 1), uint8_t(row), shadowColours, block);
  }
  // Column left - 1 of this row was drawn by the loop above. With left 10 and right 20 the run is
  // 9 characters, columns 10 to 18.
  PutText(uint8_t(left), uint8_t(bottom + 1), shadowColours,
          RepeatChar(right - left - 1, kShadowChar));
}

void PopupClose() {
  if (CurrentScreen != 0) {
    ScreenErrorCode = 10;
    return;
  }
  ScreenErrorCode = 0;
  if (WindowCount == 0) return;
  PopupWindow* window = windows.stack[WindowCount];
  RestoreRegion(window->Left, window->Top, window->Right, window->Bottom, window->Buffer);
  PlaceCursorBios(window->CursorColumn, window->CursorRow);
  SetCursorLines(window->CursorStart, window->CursorEnd);
  // Computed while the record still exists, since its corners give the size that HeapFree needs.
  const size_t bytes = BufferBytes(*window);
  if (window->Buffer != nullptr) HeapFree(window->Buffer, bytes);
  window->~PopupWindow();
  HeapFree(window, sizeof(PopupWindow));
  windows.stack[WindowCount] = nullptr;
  --WindowCount;
}

void SaveRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t* buffer) {
  if (buffer == nullptr) return;
  const int width = uint8_t(right - left + 1);
  // Rows are packed without gaps: at width 10, the third row starts at byte 2 * 10 * 2 = 40.
  for (int row = top; row <= bottom; ++row) SaveRow(left, row, width, buffer + (row - top) * width * 2);
}

void RestoreRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                   const uint8_t* buffer) {
  if (buffer == nullptr) return;
  const int width = uint8_t(right - left + 1);
  for (int row = top; row <= bottom; ++row) {
    RestoreRow(left, row, width, buffer + (row - top) * width * 2);
  }
}

// Unlike PopupOpen, this does not test CurrentScreen, so it also runs while a saved screen is
// selected.
void FillRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, ColourPair colours,
                uint8_t character) {
  ScreenErrorCode = 0;
  RecolourRegion(left, top, right, bottom, colours);
  const ShortString run = RepeatChar(right - left + 1, character);
  for (int row = top; row <= bottom; ++row) PutCharRun(left, uint8_t(row), run);
}
