#include "platform/locale_charset.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"

namespace {

// "ISO-8859-1", "iso88591", "ISO_8859-1" all name one codeset: compare without case
// and without the punctuation people put in.
std::string FoldCodeset(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      folded += char(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return folded;
}

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Where ISO-8859-15 differs from ISO-8859-1: the byte and the character it holds.
struct Latin9Change {
  uint8_t byte;
  char32_t character;
};
constexpr Latin9Change kLatin9Changes[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

// A locale named without a codeset ("de_DE", "fr_FR@euro") has the charset the C
// library gives it by default: ISO-8859-15 for the euro variants, ISO-8859-1 for the
// Western European languages. Any other stays ASCII, which is always safe to show.
LocaleCharset DefaultCharsetOf(std::string_view locale, std::string_view modifier) {
  constexpr std::string_view kLatin1Languages[] = {
      "af", "an", "br", "ca", "da", "de", "en", "es", "et", "eu", "fi", "fo", "fr", "ga",
      "gd", "gl", "gv", "id", "is", "it", "kl", "kw", "ms", "nb", "nl", "nn", "no", "oc",
      "pt", "sq", "st", "sv", "tl", "wa", "xh", "zu"};
  const size_t underscore = locale.find('_');
  if (underscore == std::string_view::npos) return LocaleCharset::Ascii;  // "C", "POSIX"
  const std::string_view language = locale.substr(0, underscore);
  for (std::string_view known : kLatin1Languages) {
    if (language != known) continue;
    return modifier == "euro" ? LocaleCharset::Latin9 : LocaleCharset::Latin1;
  }
  return LocaleCharset::Ascii;
}

}  // namespace

LocaleCharset CharsetOfLocale(std::string_view lcAll, std::string_view lcCtype,
                              std::string_view lang) {
  std::string_view locale = !lcAll.empty() ? lcAll : !lcCtype.empty() ? lcCtype : lang;
  std::string_view modifier;
  const size_t at = locale.find('@');
  if (at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  const size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return DefaultCharsetOf(locale, modifier);
  const std::string codeset = FoldCodeset(locale.substr(dot + 1));
  if (codeset == "utf8") return LocaleCharset::Utf8;
  if (codeset == "iso88591" || codeset == "latin1") return LocaleCharset::Latin1;
  if (codeset == "iso885915" || codeset == "latin9") return LocaleCharset::Latin9;
  return LocaleCharset::Ascii;
}

LocaleCharset CurrentLocaleCharset() {
  return CharsetOfLocale(Variable("LC_ALL"), Variable("LC_CTYPE"), Variable("LANG"));
}

bool AppendInCharset(std::string& out, char32_t c, LocaleCharset charset) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c < 0x7F) {
    out += char(c);
    return true;
  }
  switch (charset) {
    case LocaleCharset::Utf8:
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
      AppendUtf8(out, c);
      return true;
    case LocaleCharset::Latin9:
      for (const Latin9Change& change : kLatin9Changes) {
        if (change.character == c) {
          out += char(change.byte);
          return true;
        }
        if (change.byte == c) return false;  // the Latin-1 letter that was given up
      }
      [[fallthrough]];
    case LocaleCharset::Latin1:
      if (c > 0xFF) return false;
      out += char(c);
      return true;
    case LocaleCharset::Ascii:
      return false;
  }
  return false;
}

std::optional<std::string> TypedNameInCharset(std::string_view cp437, LocaleCharset charset) {
  std::string name;
  for (char c : cp437) {
    const uint8_t code = uint8_t(c);
    // 01h-1Fh are glyphs on the PC, but as a name they would be control bytes.
    const char32_t character = code < 0x20 ? char32_t(code) : Cp437ToUnicode(code);
    if (!AppendInCharset(name, character, charset)) return std::nullopt;
  }
  return name;
}
