#include "app/main_screen.h"

#include "app/area_table.h"
#include "app/boxes.h"
#include "app/edit_form.h"
#include "app/export.h"
#include "app/glyphs.h"
#include "app/help_screen.h"
#include "app/list_edits.h"
#include "app/key_bindings.h"
#include "app/layout.h"
#include "app/palette.h"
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

constexpr char kTitle[] = "ZELO v1.0 - Edit Raccess File Areas";
constexpr char kTitleRight[] = "        Port for Linux terminals";
static_assert(sizeof(kTitle) - 1 == 35 && sizeof(kTitleRight) - 1 == 32);

ShortString PageLine(int area) {
  ShortString name = AreaName(AreaTable[area]);
  if (name.Empty()) name = "<empty>";
  return ShortString(" ") + PadRight(IntToText(area), 4) + " " + PadRight(name, 30) + " ";
}

void DrawMoreMarks() {
  ShortString marks;
  marks += TopArea == 1 ? uint8_t(' ') : kArrowUp;
  marks += kArrowDown;
  PutText(kMoreArrowsColumn, kListBottom, kWindowFrame, marks);
  if (TopArea == kLastTopArea) PutText(kMoreArrowsColumn + 1, kListBottom, kWindowFrame, " ");
}

void OpenListWindow() {
  PopupOpen(kListLeft, kListTop, kListRight, kListBottom, kWindowFrame, 4);
  PutText(kListLeft + 2, kListBottom + 1, kShadow, RepeatChar(kListRight - kListLeft + 1, kShade));
  for (uint8_t row = kListTop + 1; row <= kListBottom; ++row) {
    PutText(kListRight + 1, row, kShadow, RepeatChar(2, kShade));
  }
  PutText(kListTitleColumn, kListTop, kWindowTitle, " File Areas ");
  ShortString more("  ");
  more += kArrowDown;
  more += ShortString(" for more ");
  PutText(kMoreColumn, kListBottom, kWindowFrame, more);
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

// --- what the keys do, each given the selected area --------------------------------

void Help(int) { ShowHelpScreen(); }
void SortUp(int) { SortAreasAscending(); }
void SortDown(int) { SortAreasDescending(); }
void ControlFile(int) { WriteControlFile(); }
void RequestFile(int) { WriteRequestFile(); }
void BarUp(int) { --SelectedLine; }
void BarDown(int) { ++SelectedLine; }

void PageTop(int) {
  if (SelectedLine == 1) {
    TopArea = 1;
  } else {
    SelectedLine = 1;
  }
}

// TopArea may pass 184 here; the next drawing brings it back.
void PageBottom(int) {
  if (SelectedLine == kPageLines) {
    TopArea = kAreaCount;
  } else {
    SelectedLine = kPageLines;
  }
}

void PageUp(int) {
  if (SelectedLine == 1) {
    TopArea = TopArea <= kPageLines ? 1 : TopArea - kPageLines;
  } else {
    SelectedLine = 1;
  }
}

void PageDown(int) {
  if (SelectedLine == kPageLines) {
    TopArea += kPageLines;
  } else {
    SelectedLine = kPageLines;
  }
}

// The list's keys, in the order of the README's key table; each action is given the
// selected area. Mouse moves left and right, and every key not named, do nothing.
constexpr KeyBinding kListKeys[] = {
    {KeyUp, BarUp},       {KeyDown, BarDown},     {KeyCtrlE, BarUp},     {KeyCtrlX, BarDown},
    {KeyMouseUp, BarUp},  {KeyMouseDown, BarDown},
    {KeyHome, PageTop},   {KeyEnd, PageBottom},   {KeyPgUp, PageUp},     {KeyPgDn, PageDown},
    {KeyEnter, EditArea}, {KeyCtrlA, EditArea},   {KeyMouseLeftButton, EditArea},
    {KeyLeft, CutArea},   {KeyTab, CutArea},      {KeyRight, PasteArea}, {KeyCtrlO, PasteArea},
    {KeyIns, InsertArea}, {KeyCtrlY, InsertArea}, {KeyDel, DeleteArea},  {KeyCtrlG, DeleteArea},
    {KeyAltA, SortUp},    {KeyAltD, SortDown},
    {KeyAltF, ControlFile}, {KeyAltR, RequestFile},
    {KeyF1, Help},        {KeyMouseRightButton, Help},
    {KeyEsc, KeyOutcome::Leave}, {KeyF10, KeyOutcome::Leave},
};

// The command loop of the list, from a fresh "no key yet"; the window is open.
void RunListCommands() {
  KeyOutcome outcome = KeyOutcome::Stay;
  while (outcome != KeyOutcome::Leave) {
    DrawAreaPage(SelectedLine);
    DrawMoreMarks();
    outcome = DispatchKey(kListKeys, GetKeyEvent(), TopArea + SelectedLine - 1);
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
  SetTextAttribute(MakeAttribute(kCleared));
  PutText(kTitleColumn, kTitleRow, kTitleText, PadRight(kTitle, 46) + kTitleRight);
  FillRegion(1, kWorkTop, kScreenColumns, kWorkBottom, kBackdrop, kShade);
  PutText(1, kDoubleRuleRow, kTitleRule, RepeatChar(kScreenColumns, kDoubleRule));
  PutText(1, kSingleRuleRow, kTitleRule, RepeatChar(kScreenColumns, kSingleRule));
}

void DrawAreaPage(int16_t selected) {
  if (TopArea + kPageLines > kAreaCount) TopArea = kLastTopArea;
  for (int line = 1; line <= kPageLines; ++line) {
    const ShortString text = PageLine(TopArea + line - 1);
    const uint8_t row = uint8_t(kFirstPageRow + line - 1);
    PutText(kPageColumn, row, line == selected ? kListBar : kListLine, text);
  }
}

void AreaListScreen() {
  TopArea = 1;
  OpenListWindow();
  DrawAreaPage(1);
  PutText(kStatusColumn, kStatusRow, kHint, "Press F1 for help");
  if (!MousePresent()) {
    // The keystroke that removes the hint stays waiting: it is the first command.
    while (!KeyAvailable()) {
    }
    PutText(kStatusColumn, kStatusRow, kHint, RepeatChar(17, ' '));
  }
  SelectedLine = 1;
  RunListCommands();
}

void RunListAndSave() {
  AreaListScreen();
  while (ChangedFlag == 1 && AskSaveChanges()) {
    SaveResult result = SaveAreas();
    // Someone else saved meanwhile: theirs stays unless the operator says Y, and a Y
    // holds for the change it was asked about only.
    bool overwrite = true;
    while (result.status == SaveStatus::ChangedOnDisk && (overwrite = ConfirmOverwriteChanged())) {
      result = SaveAreas(true);
    }
    if (!overwrite) {
      RunListCommands();
      continue;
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
  FillRegion(1, kWorkTop, kScreenColumns, kStatusRow, kPlainText, ' ');
  for (int i = 0; i < 7; ++i) ConsoleWrite("\n\r");
  CursorOn();
  SetTextAttribute(MakeAttribute(kPlainText));
}
