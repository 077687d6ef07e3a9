// GRIMSTOK.CTL and FrontDoor request file export.
#pragma once

#include "screen/short_string.h"

// Writes GRIMSTOK.CTL, one line per named area, replacing the
// old file whole; says so in a box, or rings and says why nothing changed.
void WriteControlFile();
// Asks for a file name and writes the named areas' paths to a new file of that name;
// an existing name, an unspellable one or a failed write is told in a box (a part
// written is removed). The area table is never touched.
void WriteRequestFile();
ShortString SpacesToUnderscores(const ShortString& text);
// The line of one area in GRIMSTOK.CTL and in a request file.
ShortString ControlFileLine(int area);
ShortString RequestFileLine(int area);
