// Pop-up windows over the visible screen: a stack of up to ten framed boxes, each
// holding a copy of the cells it covers, plus the rectangle saves and fills they use.
// Each operation leaves its outcome in ScreenErrorCode (screen/screen_state.h).
#pragma once

#include <cstdint>

#include "screen/saved_screens.h"
#include "screen/screen_state.h"
#include "screen/video.h"

// One open window: the cells it covers (shadow included) and the cursor as it was.
struct PopupWindow {
  uint8_t* Buffer = nullptr;
  uint8_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint8_t CursorColumn = 0, CursorRow = 0;
  uint8_t CursorStart = 0, CursorEnd = 0;
};

extern uint8_t WindowCount;  // windows open, 0..10
extern PcColour ShadowColour;  // the shadow's foreground; its background is black

// Closes whatever an earlier run left open (giving its memory back), empties the
// saved-screen slots, reads the console's row count and clears the error code.
void InitWindows();
// Saves the rectangle and the cursor, then draws a filled frame of style over it.
// Styles 5..9 are styles 0..4 with a shadow one column left and one row below
// (none at column 1). Error 10 while a saved screen is selected (nothing drawn);
// 2 with ten open or 3 with the heap short: the box is drawn but not recorded, so
// its PopupClose closes the window beneath.
void PopupOpen(int16_t left, int16_t top, int16_t right, int16_t bottom, ColourPair colours,
               int16_t style);
// Puts back the cells and the cursor of the last window opened and frees it; no
// window, nothing. Error 10 while a saved screen is selected.
void PopupClose();
// Copy the rectangle's cells, rows one after the other, to or from buffer (2 bytes
// a cell); a null buffer does nothing. Cells beyond the target are saved as blanks
// and never written back.
void SaveRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t* buffer);
void RestoreRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                   const uint8_t* buffer);
// Recolours the rectangle and fills it with character; clears the error code.
void FillRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, ColourPair colours,
                uint8_t character);
