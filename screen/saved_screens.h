// Numbered off-screen screens (slots 1..10) that the drawing operations can be
// pointed at, the slide effects that bring them into view, and the cursor of
// whichever screen is the current target. Errors go to ScreenErrorCode.
#pragma once

#include <cstdint>

struct SavedScreen {
  uint8_t CursorColumn = 1, CursorRow = 1;
  uint8_t CursorStart = 6, CursorEnd = 7;
  uint8_t Rows = 0;
  uint8_t* Buffer = nullptr;
};

extern uint8_t CurrentScreen;  // the selected slot; 0: the visible screen

// Empties all ten slots (called by InitWindows).
void ResetSavedScreens();
// The screen in slot n, or null when the slot is empty or n names no slot.
SavedScreen* SavedScreenSlot(uint8_t n);

// Copies the visible screen and the cursor into slot n (made, or remade when its
// size differs). Error 1 when n names no slot, 3 when the heap is short.
void SaveScreenCopy(uint8_t n);
// Makes slot n a blank screen of rows rows with the cursor at 1, 1; errors as above.
void CreateSavedScreen(uint8_t n, uint8_t rows);
// Blanks slot n in yellow on black; error 8 when it is empty.
void ClearSavedScreen(uint8_t n);
// Points the drawing operations at slot n (0: the visible screen); error 4 when it
// is empty, and the target stays as it was.
void SelectScreenTarget(uint8_t n);
void SelectVisibleScreen();
// Frees slot n; back to the visible screen if it was selected. Error 6 when empty.
void DisposeSavedScreen(uint8_t n);
// Copies the rectangle of slot n to the visible screen with its top left at
// column, row; SlideSavedScreen brings it into the same place step by step (effect
// 0 rises, 1 comes down, 2 and 3 enter from the right and the left; others show
// nothing), letting time pass between steps. Error 7 when the slot is empty.
void ShowSavedScreenPart(uint8_t n, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                         uint8_t column, uint8_t row);
void SlideSavedScreen(uint8_t n, uint8_t effect, uint8_t left, uint8_t top, uint8_t right,
                      uint8_t bottom);

// The cursor of the current target: the BIOS cursor while the visible screen is
// selected, else the selected saved screen's own (kept with it, shown when it is).
void ReadCursor(uint8_t& column, uint8_t& row, uint8_t& start, uint8_t& end);
void PlaceCursor(uint8_t column, uint8_t row);
void PlaceCursorBios(int16_t column, int16_t row);
void SetCursorLines(uint8_t start, uint8_t end);
// The two-line cursor of the adapter (mono or colour) / none.
void CursorOn();
void CursorOff();
