#include "platform/locale_charset.h"

#include <cctype>
#include <cstdlib>
#include <string>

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

}  // namespace

LocaleCharset CharsetOfLocale(std::string_view lcAll, std::string_view lcCtype,
                              std::string_view lang) {
  std::string_view locale = !lcAll.empty() ? lcAll : !lcCtype.empty() ? lcCtype : lang;
  const size_t at = locale.find('@');
  if (at != std::string_view::npos) locale = locale.substr(0, at);
  const size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return LocaleCharset::Ascii;
  const std::string codeset = FoldCodeset(locale.substr(dot + 1));
  if (codeset == "utf8") return LocaleCharset::Utf8;
  if (codeset == "iso88591" || codeset == "latin1") return LocaleCharset::Latin1;
  if (codeset == "iso885915" || codeset == "latin9") return LocaleCharset::Latin9;
  return LocaleCharset::Ascii;
}

LocaleCharset CurrentLocaleCharset() {
  return CharsetOfLocale(Variable("LC_ALL"), Variable("LC_CTYPE"), Variable("LANG"));
}
