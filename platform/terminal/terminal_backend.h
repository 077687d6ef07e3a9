// The real terminal behind the console backend: raw mode on /dev/tty, the
// alternate screen, mouse reporting, the frame writer and the input decoder, and the
// signal handling that gives the terminal back on every way out.
#pragma once

#include <memory>
#include <string>

#include "platform/console_backend.h"
#include "platform/locale_charset.h"
#include "platform/terminal/frame_writer.h"

// What the Ctrl-C quit from the size notice needs from the program above the seam:
// whether there are unsaved edits (the question then says where they go), and a
// way to keep them in the recovery file before zelo ends, which says in a sentence
// for the shell where they went or why they could not be kept (empty: not kept).
// Either may be null: no edits, nothing kept.
struct UnsavedEditsHooks {
  bool (*pending)() = nullptr;
  std::string (*keep)() = nullptr;
};
void SetUnsavedEditsHooks(UnsavedEditsHooks hooks);

// The charset zelo writes in: UTF-8 when ZELO_UTF8=1 (for a UTF-8 terminal reached
// with a locale that says otherwise, such as LANG=C over SSH), else the locale's.
LocaleCharset OutputCharsetFromEnv();
// The colours the PC's sixteen are sent as: the terminal's own where
// ZELO_TERMINAL_PALETTE=1, the exact VGA colours where COLORTERM says truecolor
// (or 24bit), the nearest of the fixed 256-colour cube where TERM's terminfo entry
// says 256 colours or more, and otherwise the terminal's own.
Palette PaletteFromEnv();
// Whether the terminal is to be shown without colours: NO_COLOR set, or a TERM that
// names a terminal without them (vt100, vt220, ..., *-mono, *-m).
bool MonochromeFromEnv();

// Opens /dev/tty and takes it over (raw mode, alternate screen, mouse and bracketed
// paste on, signal handlers installed). Returns null with a one-line reason in error
// when there is no usable terminal; the terminal is then untouched. Only one may be
// open at a time. The backend's destructor calls Shutdown("").
std::unique_ptr<ConsoleBackend> OpenTerminalBackend(std::string& error);
