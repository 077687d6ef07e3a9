#include "app/help_screen.h"

#include "app/palette.h"
#include "screen/key_events.h"
#include "screen/saved_screens.h"
#include "screen/text.h"
#include "screen/video.h"

namespace {

constexpr uint8_t kDivider = 179;  // the light vertical line between the two columns

struct HelpLine {
  const char* left;   // the keys of the list, padded to 39 characters
  const char* right;  // what follows the divider
};

// Rows 5 to 21. The glyphs are code page 437: 031 down arrow, 030 up, 033 left,
// 032 right, 021 and 331 the Enter key's hooked arrow.
constexpr HelpLine kHelpLines[17] = {
    {"^X  /  \031      moves down", "  ALT-A  Sort areas ascending"},
    {"^E  /  \030      moves up", "  ALT-D  Sort areas descending"},
    {"^I  /  \033      moves area into buffer", "  ALT-F  Create a grimstok.ctl file"},
    {"^O  /  \032      moves area from buffer", "  ALT-R  Create frontdoor request file"},
    {"", ""},
    {"      END     jumps to last area", ""},
    {"      HOME    jumps to first area", ""},
    {"      PGUP    jumps to previous page", ""},
    {"      PGDW    jumps to next page", ""},
    {"^G  / DEL     delete area", ""},
    {"^Y  / INS     insert empty area", ""},
    {"^A  /  \021\331     edit area", ""},
    {"", ""},
    {"F1            this help screen", ""},
    {"F10 / ESC     quit and optionally save", ""},
    {"", ""},
    {"", "  Mouse support is also available"},
};

void WriteHelpPage() {
  PutTextCentred(3, kHelpText, "HELP SCREEN");
  for (int i = 0; i < 17; ++i) {
    ShortString text = PadRight(kHelpLines[i].left, 39);
    text += kDivider;
    text += ShortString(kHelpLines[i].right);
    PutText(2, uint8_t(5 + i), kHelpText, text);
  }
  PutTextCentred(23, kHelpText, "Esc / F10 to return");
}

}  // namespace

void ShowHelpScreen() {
  SaveScreenCopy(1);
  CreateSavedScreen(2, 25);
  SelectScreenTarget(2);
  WriteHelpPage();
  SlideSavedScreen(2, 2, 1, 3, 80, 23);
  SelectVisibleScreen();
  for (;;) {
    const KeyCode key = GetKeyEvent();
    if (key == KeyEsc || key == KeyF10 || key == KeyMouseLeftButton) break;
  }
  SlideSavedScreen(1, 3, 1, 3, 80, 23);
  SelectVisibleScreen();
}
