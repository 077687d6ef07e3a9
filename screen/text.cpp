/*
 * Cuts, pads and converts texts for screen layout and number entry. Arguments are left unchanged;
 * results are returned by value.
 */
#include "screen/text.h"

#include <cstdint>
#include <string>

ShortString PadRight(const ShortString& text, int count) {
  ShortString padded = text;
  while (padded.Length() < count && padded.Length() < ShortString::kCapacity) padded += ' ';
  // Needed for a text that was already longer than count, and for a count of zero or less, which
  // gives an empty text.
  return LeftPart(count, padded);
}

ShortString RightPart(int count, const ShortString& text) {
  if (count <= 0 || text.Empty()) return {};
  if (text.Length() <= count) return text;
  return ShortString(text.View().substr(size_t(text.Length() - count)));
}

ShortString LeftPart(int count, const ShortString& text) {
  if (count <= 0 || text.Empty()) return {};
  if (text.Length() <= count) return text;
  return ShortString(text.View().substr(0, size_t(count)));
}

ShortString UpperText(const ShortString& text) {
  ShortString upper = text;
  for (int i = 0; i < upper.Length(); ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = uint8_t(upper[i] - 'a' + 'A');
  }
  return upper;
}

ShortString IntToText(int32_t value) { return ShortString(std::to_string(value)); }

namespace {

int DigitValue(uint8_t c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

uint16_t TextToInt(const ShortString& text) {
  int i = 0;
  const int n = text.Length();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < n && text[i] == '$';
  if (hex) ++i;
  // A lone sign or "$" ends here, like an empty text.
  if (i == n) return 0;  // no digit at all
  // Decimal numbers must fit in a signed 32-bit value, hexadecimal ones in 32 bits.
  const uint64_t limit = hex ? 0xFFFFFFFFull : 0x7FFFFFFFull;
  uint64_t value = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + uint64_t(digit);
    // Testing after every digit keeps value below 2 to the 37th, so the 64-bit product cannot
    // overflow however long the text is.
    if (value > limit) return 0;
  }
  uint32_t bits = uint32_t(value);
  // Two's complement in unsigned arithmetic: "-1" becomes FFFFFFFFh and returns 65535, and
  // "-70000" returns 61072.
  if (negative) bits = ~bits + 1u;
  return uint16_t(bits & 0xFFFF);
}
