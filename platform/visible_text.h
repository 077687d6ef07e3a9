// Text for the normal screen (the shell after exit, standard error): bytes that came
// from outside (the environment, a file, a typed name) shown so that none of them can
// act on the terminal. One module, so that every message takes the same way out.
#pragma once

#include <string>
#include <string_view>

#include "platform/locale_charset.h"

// Appends bytes as the locale's charset shows them, every control made visible:
// 00h-1Fh and 7Fh in caret notation (ESC is "^[", DEL "^?"), and a byte the charset
// cannot show as a character (a C1 control 80h-9Fh, a broken or C1 UTF-8 sequence,
// anything above 7Fh in ASCII) as "\xNN". Nothing appended is a control byte.
void AppendVisible(std::string& out, std::string_view bytes, LocaleCharset charset);

// Text from outside that a console message quotes (RA, a path built from it), with
// 00h-1Fh and 7Fh in caret notation and every other byte as it is: the message's own
// line breaks still act, the quoted ones show, on the PC screen and after exit.
std::string CaretControls(std::string_view bytes);

// AppendVisible as a new text, in this process's locale.
std::string VisibleText(std::string_view bytes);

// Console-writer text (the console's own line breaks as 13 10, 10 13 or 10, the bell)
// for the normal screen: line breaks as plain line feeds, the bell dropped, everything
// else as AppendVisible shows it.
std::string NormalScreenText(std::string_view consoleText, LocaleCharset charset);
