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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetOfLocale(c.lcAll, c.lcCtype, c.lang), c.expected)
        << "LC_ALL=" << c.lcAll << " LC_CTYPE=" << c.lcCtype << " LANG=" << c.lang;
  }
}

}  // namespace
