#include "app/main_screen.h"

#include "app/area_table.h"
#include "app/boxes.h"
#include "app/edit_form.h"
#include "app/export.h"
#include "app/help_screen.h"
#include "app/list_edits.h"
#include "app/recovery.h"
#include "platform/console.h"
#include "platform/failure_reason.h"
#include "screen/key_events.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

int16_t TopArea = 1;
int16_t SelectedLine = 1;

namespace {

constexpr int kPageLines = 17;
constexpr int kLastTopArea = kAreaCount - kPageLines + 1;  // 184
constexpr uint8_t kShade = 177;
constexpr uint8_t kArrowUp = 24;
constexpr uint8_t kArrowDown = 25;

constexpr char kTitle[] = "ZELO v1.0 - Edit Raccess File Areas";
constexpr char kTitleRight[] = "        Port for Linux terminals";
static_assert(sizeof(kTitle) - 1 == 35 && sizeof(kTitleRight) - 1 == 32);

constexpr KeyCode kCtrlA = 1, kCtrlE = 5, kCtrlG = 7, kTab = 9, kCtrlO = 15, kCtrlX = 24,
                  kCtrlY = 25;

ShortString PageLine(int area) {
  ShortString name = AreaName(AreaTable[area]);
  if (name.Empty()) name = "<empty>";
  return ShortString(" ") + PadRight(IntToText(area), 4) + " " + PadRight(name, 30) + " ";
}

void DrawMoreMarks() {
  ShortString marks;
  marks += TopArea == 1 ? uint8_t(' ') : kArrowUp;
  marks += kArrowDown;
  PutText(28, 22, 11, 0, marks);
  if (TopArea == kLastTopArea) PutText(29, 22, 11, 0, " ");
}

void OpenListWindow() {
  PopupOpen(3, 4, 41, 22, 11, 0, 4);
  PutText(5, 23, 8, 0, RepeatChar(39, kShade));
  for (uint8_t row = 5; row <= 22; ++row) PutText(42, row, 8, 0, RepeatChar(2, kShade));
  PutText(28, 4, 14, 1, " File Areas ");
  ShortString more("  ");
  more += kArrowDown;
  more += ShortString(" for more ");
  PutText(27, 22, 11, 0, more);
}

// Moves the bar back into the page after a command: past the top of the first page
// it wraps to the bottom line, past the bottom of the last page to the top line;
// anywhere else the page scrolls by one area.
void KeepBarOnPage() {
  if (SelectedLine < 1) {
    if (TopArea == 1) {
      SelectedLine = kPageLines;
    } else {
      --TopArea;
      ++SelectedLine;
    }
  }
  if (SelectedLine > kPageLines) {
    if (TopArea == kLastTopArea) {
      SelectedLine = 1;
    } else {
      ++TopArea;
      --SelectedLine;
    }
  }
}

void DispatchListKey(KeyCode key) {
  const int area = TopArea + SelectedLine - 1;
  switch (key) {
    case KeyF1:
    case KeyMouseRightButton:
      ShowHelpScreen();
      break;
    case KeyAltA:
      SortAreasAscending();
      break;
    case KeyAltD:
      SortAreasDescending();
      break;
    case KeyAltF:
      WriteControlFile();
      break;
    case KeyAltR:
      WriteRequestFile();
      break;
    case KeyEnter:
    case kCtrlA:
    case KeyMouseLeftButton:
      EditArea(area);
      break;
    case KeyUp:
    case kCtrlE:
    case KeyMouseUp:
      --SelectedLine;
      break;
    case KeyDown:
    case kCtrlX:
    case KeyMouseDown:
      ++SelectedLine;
      break;
    case KeyLeft:
    case kTab:
      CutArea(area);
      break;
    case KeyRight:
    case kCtrlO:
      PasteArea(area);
      break;
    case KeyHome:
      if (SelectedLine == 1) {
        TopArea = 1;
      } else {
        SelectedLine = 1;
      }
      break;
    case KeyEnd:
      // TopArea may pass 184 here; the next drawing brings it back.
      if (SelectedLine == kPageLines) {
        TopArea = kAreaCount;
      } else {
        SelectedLine = kPageLines;
      }
      break;
    case KeyPgUp:
      if (SelectedLine == 1) {
        TopArea = TopArea <= kPageLines ? 1 : TopArea - kPageLines;
      } else {
        SelectedLine = 1;
      }
      break;
    case KeyPgDn:
      if (SelectedLine == kPageLines) {
        TopArea += kPageLines;
      } else {
        SelectedLine = kPageLines;
      }
      break;
    case KeyIns:
    case kCtrlY:
      InsertArea(area);
      break;
    case KeyDel:
    case kCtrlG:
      DeleteArea(area);
      break;
    default:
      break;
  }
}

// The command loop of the list, from a fresh "no key yet"; the window is open.
void RunListCommands() {
  KeyCode key = 0;
  while (key != KeyEsc && key != KeyF10) {
    DrawAreaPage(SelectedLine);
    DrawMoreMarks();
    key = GetKeyEvent();
    DispatchListKey(key);
    KeepBarOnPage();
  }
}

}  // namespace

void StartMainScreen() {
  InitVideo();
  InitKeyEvents();
  InitWindows();
  DrawTitleScreen();
}

void DrawTitleScreen() {
  ConsoleClear();
  CursorOff();
  SetTextAttribute(0);
  PutText(2, 1, 15, 0, PadRight(kTitle, 46) + kTitleRight);
  FillRegion(1, 3, 80, 23, 7, 0, kShade);
  PutText(1, 2, 1, 0, RepeatChar(80, 205));
  PutText(1, 24, 1, 0, RepeatChar(80, 196));
}

void DrawAreaPage(int16_t selected) {
  if (TopArea + kPageLines > kAreaCount) TopArea = kLastTopArea;
  for (int line = 1; line <= kPageLines; ++line) {
    const ShortString text = PageLine(TopArea + line - 1);
    if (line == selected) {
      PutText(4, uint8_t(line + 4), 1, 7, text);
    } else {
      PutText(4, uint8_t(line + 4), 3, 0, text);
    }
  }
}

void AreaListScreen() {
  TopArea = 1;
  OpenListWindow();
  DrawAreaPage(1);
  PutText(1, 25, 7, 0, "Press F1 for help");
  if (!MousePresent()) {
    // The keystroke that removes the hint stays waiting: it is the first command.
    while (!KeyAvailable()) {
    }
    PutText(1, 25, 7, 0, RepeatChar(17, ' '));
  }
  SelectedLine = 1;
  RunListCommands();
}

void RunListAndSave() {
  AreaListScreen();
  while (ChangedFlag == 1 && AskSaveChanges()) {
    SaveResult result = SaveAreas();
    if (result.status == SaveStatus::ChangedOnDisk) {
      // Someone else saved meanwhile: theirs stays unless the operator says Y.
      if (!ConfirmOverwriteChanged()) {
        RunListCommands();
        continue;
      }
      result = SaveAreas(true);
    }
    if (result) break;
    // Nothing was written: the table is still whole, so the operator may free the
    // file or its disk and try again instead of losing every change.
    ConsoleWrite("\x07");
    ShowMessageBox(ShortString("Cannot save FILES.RA: ") + FailureReason(result.error));
    RunListCommands();
  }
  RemoveLoadedRecoveryFile();
}

void EndMainScreen() {
  FillRegion(1, 3, 80, 25, 7, 0, ' ');
  for (int i = 0; i < 7; ++i) ConsoleWrite("\n\r");
  CursorOn();
  SetTextAttribute(7);
}
