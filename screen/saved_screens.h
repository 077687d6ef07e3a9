// Numbered off-screen screens (slots 1..10) and the slide effects that bring them
// into view.
#pragma once

#include <cstdint>

struct SavedScreen {
  uint8_t CursorColumn = 1, CursorRow = 1;
  uint8_t CursorStart = 6, CursorEnd = 7;
  uint8_t Rows = 0;
  uint8_t* Buffer = nullptr;
};

extern uint8_t CurrentScreen;

// Empties all ten slots (called by InitWindows).
void ResetSavedScreens();
// The screen in slot n, or null when the slot is empty or n names no slot.
SavedScreen* SavedScreenSlot(uint8_t n);

void SaveScreenCopy(uint8_t n);
void CreateSavedScreen(uint8_t n, uint8_t rows);
void ClearSavedScreen(uint8_t n);
void SelectScreenTarget(uint8_t n);
void SelectVisibleScreen();
void DisposeSavedScreen(uint8_t n);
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
