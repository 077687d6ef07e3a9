// The edit form of one area.
#pragma once

#include <cstdint>

extern int16_t FormField;

void EditArea(int area);
void RunAreaForm(int area);
void ShowAreaValues(int area);
void ShowFormLabels(int field);
void EditFormField(int field, int area);
