#include "app/edit_form.h"

#include "app/area_table.h"
#include "app/flags_editor.h"
#include "app/list_layout.h"
#include "app/palette.h"
#include "screen/edit_field.h"
#include "screen/key_events.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

int16_t FormField = 1;

namespace {

constexpr int kFieldCount = 20;
constexpr uint8_t kShade = 177;
constexpr uint8_t kFlagOn = 254;

struct FieldPlace {
  const char* label;
  uint8_t labelColumn, labelRow;
};

// Indexed by FormField - 1. The grid columns run download, list, upload, although
// the record stores upload first.
constexpr FieldPlace kFields[kFieldCount] = {
    {" Name            ", 11, 8},  {" Path            ", 11, 9},
    {" New files       ", 11, 11}, {" Upload dupes    ", 11, 12},
    {" Long desc       ", 11, 13}, {" DL security ", 11, 15},
    {" A flag ", 11, 16},          {" B flag ", 11, 17},
    {" C flag ", 11, 18},          {" D flag ", 11, 19},
    {" List security ", 32, 15},   {" A flag ", 32, 16},
    {" B flag ", 32, 17},          {" C flag ", 32, 18},
    {" D flag ", 32, 19},          {" UL security ", 55, 15},
    {" A flag ", 55, 16},          {" B flag ", 55, 17},
    {" C flag ", 55, 18},          {" D flag ", 55, 19},
};

// One column of the grid: its level, its four flag sets, and where they are shown.
struct GridColumn {
  uint16_t AreaRecord::*level;
  uint8_t (AreaRecord::*flags)[4];
  uint8_t levelColumn, flagColumn;
  int firstField;  // the field of the level; the flag sets follow it
};

constexpr GridColumn kGrid[3] = {
    {&AreaRecord::DownloadSecurity, &AreaRecord::DownloadFlags, 25, 20, 6},
    {&AreaRecord::ListSecurity, &AreaRecord::ListFlags, 48, 41, 11},
    {&AreaRecord::UploadSecurity, &AreaRecord::UploadFlags, 69, 64, 16},
};

ShortString OneChar(uint8_t character) { return ShortString::Repeat(1, character); }

ShortString FlagMarks(uint8_t flags) {
  ShortString marks;
  for (int bit = 0; bit < 8; ++bit) marks += (flags >> bit) & 1 ? kFlagOn : uint8_t('-');
  return marks;
}

ShortString YesNo(uint8_t attrib, int bit) { return (attrib >> bit) & 1 ? "Yes" : "No "; }

// Runs the input of one text or number field; true and the typed text when it
// ended with Enter.
bool InputField(uint8_t column, uint8_t row, uint8_t width, uint8_t maxLength, uint8_t charClass,
                ShortString& text) {
  FieldMode mode = FieldModeQuiet;
  bool insert = false;
  EditField(column, row, width, maxLength, text, charClass, mode, insert, kFieldText);
  return LastFieldExit() == FieldExitEnter;
}

void EditName(AreaRecord& record) {
  ShortString text = AreaName(record);
  if (!InputField(30, 8, 30, kNameCapacity, ClassAnyText, text)) return;
  ChangedFlag = 1;
  SetAreaName(record, text);
}

void EditPath(AreaRecord& record) {
  ShortString text = AreaPath(record);
  if (!InputField(30, 9, 40, kPathCapacity, ClassAnyText, text)) return;
  ChangedFlag = 1;
  // A 40-character path has no room for the backslash; the store cuts it off again.
  if (!text.Empty() && !(RightPart(1, text) == "\\")) text += uint8_t('\\');
  SetAreaPath(record, UpperText(text));
}

void EditLevel(AreaRecord& record, const GridColumn& grid) {
  ShortString text = IntToText(record.*grid.level);
  if (!InputField(grid.levelColumn, 15, 5, 5, ClassDigits, text)) return;
  ChangedFlag = 1;
  // Five digits reach 99999: the level keeps the low 16 bits.
  record.*grid.level = TextToInt(text);
}

void WrapField() {
  if (FormField < 1) FormField = kFieldCount;
  if (FormField > kFieldCount) FormField = 1;
}

void EditCurrentField(int area) {
  EditFormField(FormField, area);
  ShowAreaValues(area);
}
void FieldUp(int) { --FormField; }
void FieldDown(int) { ++FormField; }
void FieldLeft(int) { FormField = int16_t(FormField - 5); }
void FieldRight(int) { FormField = int16_t(FormField + 5); }
void FirstField(int) { FormField = 1; }
void LastField(int) { FormField = kFieldCount; }

struct FormKey {
  KeyCode key;
  void (*action)(int area);
};

// The form's keys. Esc, F10 and the right button leave it; every other key does
// nothing.
constexpr FormKey kFormKeys[] = {
    {KeyEnter, EditCurrentField}, {KeyMouseLeftButton, EditCurrentField},
    {KeyUp, FieldUp},       {KeyMouseUp, FieldUp},
    {KeyDown, FieldDown},   {KeyMouseDown, FieldDown},
    {KeyLeft, FieldLeft},   {KeyMouseLeft, FieldLeft},      // one grid column, 5 fields
    {KeyRight, FieldRight}, {KeyMouseRight, FieldRight},
    {KeyHome, FirstField},  {KeyPgUp, FirstField},
    {KeyEnd, LastField},    {KeyPgDn, LastField},
};

}  // namespace

void ShowAreaValues(int area) {
  const AreaRecord& record = AreaTable[area];
  PutText(30, 8, kFormValue, PadRight(AreaName(record), 30));
  PutText(30, 9, kFormValue, PadRight(AreaPath(record), 40));
  for (int bit = 0; bit < 3; ++bit) {
    PutText(30, uint8_t(11 + bit), kFormValue, YesNo(record.Attrib, bit));
  }
  for (const GridColumn& grid : kGrid) {
    PutText(grid.levelColumn, 15, kFormValue, PadRight(IntToText(record.*grid.level), 5));
    for (int set = 0; set < 4; ++set) {
      PutText(grid.flagColumn, uint8_t(16 + set), kFormValue, FlagMarks((record.*grid.flags)[set]));
    }
  }
}

void ShowFormLabels(int field) {
  for (const FieldPlace& place : kFields) {
    PutText(place.labelColumn, place.labelRow, kFormLabel, place.label);
  }
  const FieldPlace& current = kFields[field - 1];
  PutText(current.labelColumn, current.labelRow, kFormLabelCurrent, current.label);
}

void EditFormField(int field, int area) {
  AreaRecord& record = AreaTable[area];
  if (field == 1) {
    EditName(record);
  } else if (field == 2) {
    EditPath(record);
  } else if (field <= 5) {
    ToggleBit(record.Attrib, field - 3);
  } else {
    const GridColumn& grid = kGrid[(field - 6) / 5];
    const int offset = field - grid.firstField;
    if (offset == 0) {
      EditLevel(record, grid);
    } else {
      EditFlagSet((record.*grid.flags)[offset - 1]);
    }
  }
  CursorOff();
}

void RunAreaForm(int area) {
  FormField = 1;
  KeyCode key = 0;
  ShowAreaValues(area);
  while (key != KeyEsc && key != KeyF10 && key != KeyMouseRightButton) {
    if (key != KeyEnter && key != KeyMouseLeftButton) {
      ShowFormLabels(FormField);
      // The list may have left its hint on the status line.
      PutText(1, 25, kHint, RepeatChar(40, ' '));
    }
    key = GetKeyEvent();
    for (const FormKey& binding : kFormKeys) {
      if (binding.key == key) {
        binding.action(area);
        break;
      }
    }
    // A step of 5 past either end lands on the far end; it does not wrap by 20.
    WrapField();
  }
}

void EditArea(int area) {
  PopupOpen(10, 6, 74, 21, kWindowFrame, 4);
  for (uint8_t row = 7; row <= 22; ++row) PutText(75, row, kShadow, RepeatChar(2, kShade));
  for (uint8_t column = 12; column <= 74; ++column) {
    PutText(column, 22, kShadow, OneChar(ReadCell(column, 22)));
  }
  PutText(58, 6, kWindowTitle, " File area     ");
  PutText(69, 6, kWindowTitle, IntToText(area));

  RunAreaForm(area);

  PopupClose();
  // The shadow lay outside the window; give its cells back the list screen's colours.
  for (uint8_t row = 7; row <= 22; ++row) {
    PutText(75, row, ListScreenColours(75, row), RepeatChar(2, kShade));
  }
  for (uint8_t column = 12; column <= 74; ++column) {
    PutText(column, 22, ListScreenColours(column, 22), OneChar(ReadCell(column, 22)));
  }
}
