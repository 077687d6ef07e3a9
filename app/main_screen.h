// The main screen: title screen, the area list with its command loop, and the end.
#pragma once

#include <cstdint>

extern int16_t TopArea;
extern int16_t SelectedLine;

void StartMainScreen();
void DrawTitleScreen();
// Opens the list window and runs the command loop until Esc or F10.
void AreaListScreen();
void DrawAreaPage(int16_t selected);
void EndMainScreen();
