// GRIMSTOK.CTL and FrontDoor request file export.
#pragma once

#include "screen/short_string.h"

void WriteControlFile();
void WriteRequestFile();
ShortString SpacesToUnderscores(const ShortString& text);
// The line of one area in GRIMSTOK.CTL and in a request file.
ShortString ControlFileLine(int area);
ShortString RequestFileLine(int area);
