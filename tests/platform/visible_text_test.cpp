#include "platform/visible_text.h"

#include <gtest/gtest.h>

namespace {

TEST(VisibleText, NoByteFromOutsideActsOnTheTerminal) {
  const struct {
    const char* what;
    std::string in;
    LocaleCharset charset;
    const char* out;
  } cases[] = {
      {"plain path", "C:\\RA\\", LocaleCharset::Utf8, "C:\\RA\\"},
      {"retitle and clear", "\x1b]0;owned\x07\x1b[2J", LocaleCharset::Utf8, "^[]0;owned^G^[[2J"},
      {"line ends and DOS end of file", "a\r\nb\x1a", LocaleCharset::Utf8, "a^M^Jb^Z"},
      {"NUL and DEL", std::string("x\0y\x7f", 4), LocaleCharset::Utf8, "x^@y^?"},
      {"UTF-8 letters pass", "caf\xc3\xa9 \xe2\x82\xac", LocaleCharset::Utf8,
       "caf\xc3\xa9 \xe2\x82\xac"},
      // U+009B is CSI again for a UTF-8 terminal.
      {"C1 control in UTF-8",
       "\xc2\x9b"
       "2J",
       LocaleCharset::Utf8, "\\xc2\\x9b2J"},
      {"broken UTF-8", "\xe9t\xc3", LocaleCharset::Utf8, "\\xe9t\\xc3"},
      {"overlong slash", "\xc0\xaf", LocaleCharset::Utf8, "\\xc0\\xaf"},
      {"Latin-1 letter passes", "caf\xe9", LocaleCharset::Latin1, "caf\xe9"},
      {"8-bit CSI in Latin-1",
       "\x9b"
       "2J",
       LocaleCharset::Latin1, "\\x9b2J"},
      {"Latin-9 like Latin-1", "\xa4\x85", LocaleCharset::Latin9, "\xa4\\x85"},
      {"C locale shows no high byte", "caf\xc3\xa9", LocaleCharset::Ascii, "caf\\xc3\\xa9"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendVisible(out, c.in, c.charset);
    EXPECT_EQ(out, c.out) << c.what;
  }
}

TEST(VisibleText, QuotedTextKeepsItsLettersForTheLocale) {
  EXPECT_EQ(CaretControls("C:\\RA\x1b[2J\r\n\x7f caf\xc3\xa9\x9b"),
            "C:\\RA^[[2J^M^J^? caf\xc3\xa9\x9b");
}

TEST(VisibleText, ConsoleTextKeepsItsOwnLineBreaks) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\n\rError: RA environment variable not set\r\n",
       "\nError: RA environment variable not set\n"},
      {"one\r\ntwo\x07", "one\ntwo"},
      // What a message quotes reaches the transcript already escaped; a raw control
      // that the console writer did not obey (backspace) is shown too.
      {"\n\rError: Cannot open ^[[2J\\CONFIG.RA\r\n", "\nError: Cannot open ^[[2J\\CONFIG.RA\n"},
      {"a\x08\x1b", "a^H^["},
      {"50%\rdone", "50%\rdone"},  // a return of the console's own, alone
      // Bytes above 7Fh are the locale's (RA as the shell gave it), not glyphs.
      {"caf\xc3\xa9 \x82", "caf\xc3\xa9 \\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalScreenText(c.in, LocaleCharset::Utf8), c.out) << c.in;
}

}  // namespace
