#include "app/help_screen.h"

#include "app/glyphs.h"
#include "app/key_bindings.h"
#include "app/layout.h"
#include "app/palette.h"
#include "screen/key_events.h"
#include "screen/saved_screens.h"
#include "screen/text.h"
#include "screen/video.h"

namespace {

struct HelpLine {
  const char* left;   // the keys of the list, padded to kHelpLeftWidth characters
  const char* right;  // what follows the divider
};

// Rows 5 to 21. The glyphs are code page 437: 031 down arrow, 030 up, 033 left,
// 032 right, 021 and 331 the Enter key's hooked arrow.
constexpr int kHelpLineCount = 17;
constexpr HelpLine kHelpLines[kHelpLineCount] = {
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
  PutTextCentred(kHelpHeadingRow, kHelpText, "HELP SCREEN");
  for (int i = 0; i < kHelpLineCount; ++i) {
    ShortString text = PadRight(kHelpLines[i].left, kHelpLeftWidth);
    text += kDivider;
    text += ShortString(kHelpLines[i].right);
    PutText(kHelpColumn, uint8_t(kFirstHelpRow + i), kHelpText, text);
  }
  PutTextCentred(kHelpFooterRow, kHelpText, "Esc / F10 to return");
}

// The help page's own keys: Esc, F10 and the left button return; nothing else does.
constexpr KeyBinding kHelpKeys[] = {
    {KeyEsc, KeyOutcome::Leave}, {KeyF10, KeyOutcome::Leave},
    {KeyMouseLeftButton, KeyOutcome::Leave},
};

}  // namespace

void ShowHelpScreen() {
  SaveScreenCopy(1);
  CreateSavedScreen(2, 25);
  SelectScreenTarget(2);
  WriteHelpPage();
  SlideSavedScreen(2, 2, 1, kWorkTop, kScreenColumns, kWorkBottom);
  SelectVisibleScreen();
  AwaitOutcome(kHelpKeys);
  SlideSavedScreen(1, 3, 1, kWorkTop, kScreenColumns, kWorkBottom);
  SelectVisibleScreen();
}
