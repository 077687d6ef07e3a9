// Small text helpers for laying out list lines and form values.
#pragma once

#include <cstdint>

#include "screen/short_string.h"

// Exactly count characters: spaces added at the end, then cut to the first count.
ShortString PadRight(const ShortString& text, int count);
// The last count characters (the whole text when shorter; empty for count 0).
ShortString RightPart(int count, const ShortString& text);
// The first count characters (the whole text when shorter; empty for count 0).
ShortString LeftPart(int count, const ShortString& text);
// a..z to A..Z; every other byte, accented letters included, unchanged.
ShortString UpperText(const ShortString& text);
// Decimal, a leading minus for negative values, "0" for zero.
ShortString IntToText(int32_t value);
// Leading spaces, an optional sign, decimal digits or "$" and hex digits, nothing
// after: the low 16 bits of the number; 0 for anything that is not a number.
uint16_t TextToInt(const ShortString& text);
