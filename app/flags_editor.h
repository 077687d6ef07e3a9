// The flags editor pop-up and the bit toggle shared with the edit form.
#pragma once

#include <cstdint>

using FlagSet = uint8_t;

// The pop-up of one flag set's eight bits over the form; Enter or a click toggles
// the line in hand, Esc or the right button closes it and repaints the form's cells
// that its shadow covered.
void EditFlagSet(FlagSet& flags);
// The eight lines of value, line (1..8) highlighted.
void ShowFlagLines(int line, uint8_t value);
// Sets ChangedFlag, then flips the bit (0..7).
void ToggleBit(uint8_t& byte, int bit);
