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

// The list, then (when ChangedFlag is set) the save question and the save. When
// FILES.RA changed on disk since it was loaded, a question asks before overwriting
// it (only Y does). When it cannot be saved the operator is told why in a box and
// is back in the list with the table intact; Esc asks the question again, No
// leaves without saving. Stands for the list and save stages of the main sequence.
void RunListAndSave();
