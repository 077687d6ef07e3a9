// The single-line input field.
#pragma once

#include <cstdint>

#include "screen/short_string.h"
#include "screen/video.h"

enum CharClass : uint8_t {
  ClassNone = 0,
  ClassAnyText = 1,
  ClassLetters = 2,
  ClassDigits = 3,
  ClassRealNumber = 4,
  ClassInteger = 5,
  ClassDigitsPunct = 6,
  ClassFileName = 7,
};

using FieldMode = uint8_t;
constexpr FieldMode FieldModeQuiet = 0;
constexpr FieldMode FieldModeTypingOnly = 1;
constexpr FieldMode FieldExitEnter = 3;
constexpr FieldMode FieldExitEscape = 4;
constexpr FieldMode FieldExitUp = 5;
constexpr FieldMode FieldExitDown = 6;

// How the last EditField ended, whatever FieldMode reported: FieldExitEnter,
// FieldExitEscape, FieldExitUp or FieldExitDown. The area form needs it because
// FieldModeQuiet reports nothing.
FieldMode LastFieldExit();

// The characters class accepts (upper-case forms); empty for class 0 or above 7.
ShortString ClassCharacters(uint8_t charClass);

void EditField(uint8_t column, uint8_t row, uint8_t width, uint8_t maxLength, ShortString& text,
               uint8_t charClass, FieldMode& mode, bool& insertMode, PcColour colour);
