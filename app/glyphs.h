// The code page 437 characters the editor draws with, named by what they show: the
// one place in app/ where a glyph is spelt as a number.
#pragma once

#include <cstdint>

#include "screen/short_string.h"

constexpr uint8_t kShade = 177;        // medium shade: the backdrop and every shadow
constexpr uint8_t kDoubleRule = 205;   // the line under the title
constexpr uint8_t kSingleRule = 196;   // the line above the status line
constexpr uint8_t kArrowUp = 24;       // the list's "for more" marks
constexpr uint8_t kArrowDown = 25;
constexpr uint8_t kFlagOn = 254;       // small square: a flag that is set
constexpr char kFlagOff = '-';
constexpr uint8_t kDivider = 179;      // light vertical line between the help's two columns

inline ShortString OneChar(uint8_t character) { return ShortString::Repeat(1, character); }
