/*
 * Checks conversion between text and numbers, padding and cutting, upper-casing, and the length
 * limits of ShortString against fixed expected results.
 */
#include "screen/text.h"

#include <gtest/gtest.h>

namespace {

// The expected value is unsigned, so a negative number appears as its low 16 bits: -1 is 0xFFFF.
struct IntCase {
  const char* text;
  uint16_t value;
};

TEST(TextToInt, AcceptsOnlyWholeNumbersAndKeepsTheLow16Bits) {
  // Leading blanks are skipped, but a trailing one makes the result 0. Larger numbers wrap: 70000
  // - 65536 = 4464.
  const IntCase cases[] = {
      {"", 0},          {"12", 12},        {"12a", 0},      {"12 ", 0},     {"   42", 42},
      {"+7", 7},        {"-1", 0xFFFF},    {"$1F", 31},     {"$1f", 31},    {"$", 0},
      {"+", 0},         {"   ", 0},        {"70000", 4464}, {"99999", 34463},
      {"65535", 65535}, {"2147483647", 0xFFFF},
      {"2147483648", 0},  // beyond a signed 32-bit value: not a number
      {"$FFFFFFFF", 0xFFFF}, {"$100000000", 0}, {"-$10", 0xFFF0}, {"1 2", 0}, {"0", 0},
  };
  for (const IntCase& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(IntToText, PrintsPlainDecimal) {
  EXPECT_EQ(IntToText(0), ShortString("0"));
  // Printing both 65535 and -5 correctly needs a parameter wider than 16 bits.
  EXPECT_EQ(IntToText(65535), ShortString("65535"));
  EXPECT_EQ(IntToText(-5), ShortString("-5"));
}

TEST(TextParts, PadAndCutAtBothEnds) {
  EXPECT_EQ(PadRight("abc", 5), ShortString("abc  "));
  // A width below the length cuts the end off instead of padding.
  EXPECT_EQ(PadRight("abcdef", 4), ShortString("abcd"));
  EXPECT_EQ(PadRight("", 3), ShortString("   "));
  EXPECT_EQ(PadRight("abc", 0), ShortString(""));
  EXPECT_EQ(RightPart(1, "C:\\FILES\\"), ShortString("\\"));
  EXPECT_EQ(RightPart(1, "\\"), ShortString("\\"));
  EXPECT_EQ(RightPart(3, "abc"), ShortString("abc"));
  // A count beyond the length returns the whole text, without padding.
  EXPECT_EQ(RightPart(5, "abc"), ShortString("abc"));
  EXPECT_EQ(RightPart(0, "abc"), ShortString(""));
  EXPECT_EQ(RightPart(2, ""), ShortString(""));
  EXPECT_EQ(LeftPart(2, "abc"), ShortString("ab"));
  EXPECT_EQ(LeftPart(5, "abc"), ShortString("abc"));
  EXPECT_EQ(LeftPart(0, "abc"), ShortString(""));
}

TEST(UpperText, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperText("c:\\files\\new-1"), ShortString("C:\\FILES\\NEW-1"));
  EXPECT_EQ(UpperText("\x82t\xE9"), ShortString("\x82T\xE9"));  // é (130) stays
}

TEST(ShortString, CutsAt255AndClampsFields) {
  EXPECT_EQ(ShortString(std::string(300, 'x')).Length(), 255);
  ShortString s(std::string(250, 'a'));
  s += ShortString("0123456789");
  EXPECT_EQ(s.Length(), 255);
  // The 250 letters fill indexes 0 to 249, leaving room for five digits, so index 254 holds '4'.
  EXPECT_EQ(s[254], '4');
  // A length byte beyond a record field never reads past the field.
  uint8_t field[31];
  // The field is a length byte plus 30 characters, so 200 claims more than it can hold.
  field[0] = 200;
  for (int i = 1; i < 31; ++i) field[i] = uint8_t('A' + i % 26);
  EXPECT_EQ(ShortString::FromField(field, 30).Length(), 30);
  // Storing keeps the bytes beyond the new length.
  ShortString("xy").ToField(field, 30);
  EXPECT_EQ(field[0], 2);
  // The new text occupies bytes 1 and 2; byte 3 still holds the loop's 'D'.
  EXPECT_EQ(field[3], uint8_t('A' + 3));
}

}  // namespace
