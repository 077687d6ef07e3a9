#include "platform/locale_charset.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleCharset, FirstSetVariableNamesTheCodeset) {
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    LocaleCharset expected;
  } cases[] = {
      {"", "", "en_US.UTF-8", LocaleCharset::Utf8},
      {"", "", "de_DE.utf8", LocaleCharset::Utf8},
      {"", "", "C.UTF-8", LocaleCharset::Utf8},
      {"", "", "de_DE.ISO-8859-1", LocaleCharset::Latin1},
      {"", "", "fr_FR.iso88591", LocaleCharset::Latin1},
      {"", "", "de_DE.ISO8859-15@euro", LocaleCharset::Latin9},
      {"", "", "C", LocaleCharset::Ascii},
      {"", "", "POSIX", LocaleCharset::Ascii},
      {"", "", "", LocaleCharset::Ascii},
      {"", "", "ru_RU.KOI8-R", LocaleCharset::Ascii},
      // LC_ALL wins over the others, LC_CTYPE over LANG: an SSH login with LANG=C
      // and LC_CTYPE=en_US.UTF-8 is a UTF-8 session.
      {"C", "en_US.UTF-8", "en_US.UTF-8", LocaleCharset::Ascii},
      {"", "en_US.UTF-8", "C", LocaleCharset::Utf8},
      {"", "", "en_US.UTF-8@latin", LocaleCharset::Utf8},
      // Without a codeset, the C library's default for the locale.
      {"", "", "de_DE", LocaleCharset::Latin1},
      {"", "", "de_DE@euro", LocaleCharset::Latin9},
      {"", "", "en_US", LocaleCharset::Latin1},
      {"", "", "ru_RU", LocaleCharset::Ascii},
      {"", "", "ja_JP", LocaleCharset::Ascii},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetOfLocale(c.lcAll, c.lcCtype, c.lang), c.expected)
        << "LC_ALL=" << c.lcAll << " LC_CTYPE=" << c.lcCtype << " LANG=" << c.lang;
  }
}

}  // namespace

namespace {

// A typed name is stored as the sysop's shell spells it; one that cannot be spelt
// so is refused rather than made under another name.
TEST(LocaleCharset, TypedNamesInTheLocalesBytes) {
  const struct {
    const char* typed;  // code page 437
    LocaleCharset charset;
    const char* stored;  // null: refused
  } cases[] = {
      {"fd.req", LocaleCharset::Ascii, "fd.req"},
      {"dir\\FD.REQ", LocaleCharset::Utf8, "dir\\FD.REQ"},
      {"caf\x82", LocaleCharset::Utf8, "caf\xc3\xa9"},      // é
      {"\xe1\x9c", LocaleCharset::Utf8, "\xc3\x9f\xc2\xa3"},  // ß £
      {"\xb1", LocaleCharset::Utf8, "\xe2\x96\x92"},          // ▒
      {"caf\x82", LocaleCharset::Latin1, "caf\xe9"},
      {"\xab", LocaleCharset::Latin1, "\xbd"},   // ½
      {"\xab", LocaleCharset::Latin9, nullptr},  // ½ gave way to œ
      {"\xb1", LocaleCharset::Latin1, nullptr},  // ▒ is in no Latin charset
      {"caf\x82", LocaleCharset::Ascii, nullptr},
      {"a\x1b" "b", LocaleCharset::Utf8, nullptr},  // a control byte is no letter
      {"\x7f", LocaleCharset::Utf8, "\xe2\x8c\x82"},  // ⌂, as the field showed it
  };
  for (const auto& c : cases) {
    const std::optional<std::string> stored = TypedNameInCharset(c.typed, c.charset);
    if (c.stored == nullptr) {
      EXPECT_FALSE(stored.has_value()) << c.typed;
    } else {
      EXPECT_EQ(stored.value_or("(refused)"), c.stored) << c.typed;
    }
  }
  std::string euro;
  EXPECT_TRUE(AppendInCharset(euro, U'€', LocaleCharset::Latin9));
  EXPECT_EQ(euro, "\xa4");
  EXPECT_FALSE(AppendInCharset(euro, U'€', LocaleCharset::Latin1));
}

}  // namespace
