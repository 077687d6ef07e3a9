// The flags editor pop-up and the bit toggle shared with the edit form.
#pragma once

#include <cstdint>

using FlagSet = uint8_t;

void EditFlagSet(FlagSet& flags);
void ShowFlagLines(int line, uint8_t value);
// Sets ChangedFlag, then flips the bit (0..7).
void ToggleBit(uint8_t& byte, int bit);
