// Pop-up windows over the visible screen, the toolkit's cursor operations, region
// fills, and the toolkit's error code.
#pragma once

#include <cstdint>

#include "screen/saved_screens.h"
#include "screen/screen_state.h"
#include "screen/video.h"

struct PopupWindow {
  uint8_t* Buffer = nullptr;
  uint8_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint8_t CursorColumn = 0, CursorRow = 0;
  uint8_t CursorStart = 0, CursorEnd = 0;
};

extern uint8_t WindowCount;
extern PcColour ShadowColour;  // the shadow's foreground; its background is black

void InitWindows();
void PopupOpen(int16_t left, int16_t top, int16_t right, int16_t bottom, ColourPair colours,
               int16_t style);
void PopupClose();
void SaveRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t* buffer);
void RestoreRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                   const uint8_t* buffer);
void FillRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, ColourPair colours,
                uint8_t character);
