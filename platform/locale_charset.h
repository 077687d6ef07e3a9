// Which character set the sysop's locale speaks: what the terminal shows and what
// file names in `ls` are made of. Read from the environment as setlocale would pick
// it, so that it also holds in the static binary, which loads no locale data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class LocaleCharset : uint8_t {
  Utf8,
  Latin1,  // ISO-8859-1
  Latin9,  // ISO-8859-15: Latin-1 with the euro sign and a few letters changed
  Ascii,   // "C", "POSIX", or a charset this program does not know: only 20h-7Eh are safe
};

// The charset named by the first of LC_ALL, LC_CTYPE and LANG that is set and not
// empty (the codeset after '.', before '@', in any spelling: "UTF-8", "utf8",
// "ISO8859-15"). A name without a codeset has the C library's default for it
// ("de_DE" Latin1, "de_DE@euro" Latin9). No locale, "C", "POSIX" or an unknown codeset
// give Ascii, except "C.UTF-8"-style names, which are Utf8.
LocaleCharset CharsetOfLocale(std::string_view lcAll, std::string_view lcCtype,
                              std::string_view lang);

// The same for this process's environment.
LocaleCharset CurrentLocaleCharset();

// Appends a printable character in the charset's encoding; false (nothing appended)
// for a control character or one the charset lacks.
bool AppendInCharset(std::string& out, char32_t character, LocaleCharset charset);

// A file name the sysop typed (code page 437 bytes, as the input field holds them) as
// Linux stores it in that charset, so that `ls` shows it as typed; nothing when a
// character cannot be written so (a letter the charset lacks, a control byte).
std::optional<std::string> TypedNameInCharset(std::string_view cp437, LocaleCharset charset);
