#include "app/edit_form.h"

#include "app/area_table.h"
#include "app/flags_editor.h"
#include "app/glyphs.h"
#include "app/key_bindings.h"
#include "app/layout.h"
#include "app/palette.h"
#include "screen/edit_field.h"
#include "screen/key_events.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

int16_t FormField = 1;

namespace {

constexpr int kFieldCount = 20;

struct FieldPlace {
  const char* label;
  uint8_t labelColumn, labelRow;
};

// Indexed by FormField - 1. The grid columns run download, list, upload, although
// the record stores upload first.
constexpr uint8_t kDownload = kDownloadPlace.labelColumn, kList = kListPlace.labelColumn,
                  kUpload = kUploadPlace.labelColumn;
constexpr uint8_t kFlagA = kFirstFlagSetRow, kFlagB = kFlagA + 1, kFlagC = kFlagA + 2,
                  kFlagD = kFlagA + 3;
constexpr FieldPlace kFields[kFieldCount] = {
    {" Name            ", kFormLabelColumn, kNameRow},
    {" Path            ", kFormLabelColumn, kPathRow},
    {" New files       ", kFormLabelColumn, kFirstYesNoRow},
    {" Upload dupes    ", kFormLabelColumn, kFirstYesNoRow + 1},
    {" Long desc       ", kFormLabelColumn, kFirstYesNoRow + 2},
    {" DL security ", kDownload, kLevelRow},  {" A flag ", kDownload, kFlagA},
    {" B flag ", kDownload, kFlagB},          {" C flag ", kDownload, kFlagC},
    {" D flag ", kDownload, kFlagD},          {" List security ", kList, kLevelRow},
    {" A flag ", kList, kFlagA},              {" B flag ", kList, kFlagB},
    {" C flag ", kList, kFlagC},              {" D flag ", kList, kFlagD},
    {" UL security ", kUpload, kLevelRow},    {" A flag ", kUpload, kFlagA},
    {" B flag ", kUpload, kFlagB},            {" C flag ", kUpload, kFlagC},
    {" D flag ", kUpload, kFlagD},
};

// One column of the grid: its level, its four flag sets, and where they are shown.
struct GridColumn {
  uint16_t AreaRecord::*level;
  uint8_t (AreaRecord::*flags)[4];
  FormGridPlace place;
  int firstField;  // the field of the level; the flag sets follow it
};

constexpr GridColumn kGrid[3] = {
    {&AreaRecord::DownloadSecurity, &AreaRecord::DownloadFlags, kDownloadPlace, 6},
    {&AreaRecord::ListSecurity, &AreaRecord::ListFlags, kListPlace, 11},
    {&AreaRecord::UploadSecurity, &AreaRecord::UploadFlags, kUploadPlace, 16},
};

ShortString FlagMarks(uint8_t flags) {
  ShortString marks;
  for (int bit = 0; bit < 8; ++bit) marks += (flags >> bit) & 1 ? kFlagOn : uint8_t(kFlagOff);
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
  if (!InputField(kFormValueColumn, kNameRow, 30, kNameCapacity, ClassAnyText, text)) return;
  ChangedFlag = 1;
  SetAreaName(record, text);
}

void EditPath(AreaRecord& record) {
  ShortString text = AreaPath(record);
  if (!InputField(kFormValueColumn, kPathRow, 40, kPathCapacity, ClassAnyText, text)) return;
  ChangedFlag = 1;
  // A 40-character path has no room for the backslash; the store cuts it off again.
  if (!text.Empty() && !(RightPart(1, text) == "\\")) text += uint8_t('\\');
  SetAreaPath(record, UpperText(text));
}

void EditLevel(AreaRecord& record, const GridColumn& grid) {
  ShortString text = IntToText(record.*grid.level);
  if (!InputField(grid.place.levelColumn, kLevelRow, 5, 5, ClassDigits, text)) return;
  ChangedFlag = 1;
  // Five digits reach 99999: the level keeps the low 16 bits.
  record.*grid.level = TextToInt(text);
}

void WrapField() {
  if (FormField < 1) FormField = kFieldCount;
  if (FormField > kFieldCount) FormField = 1;
}

// Set by an edit: the labels and the status line still stand, and are not drawn again.
bool fieldEdited = false;

void EditCurrentField(int area) {
  EditFormField(FormField, area);
  ShowAreaValues(area);
  fieldEdited = true;
}
void FieldUp(int) { --FormField; }
void FieldDown(int) { ++FormField; }
void FieldLeft(int) { FormField = int16_t(FormField - 5); }
void FieldRight(int) { FormField = int16_t(FormField + 5); }
void FirstField(int) { FormField = 1; }
void LastField(int) { FormField = kFieldCount; }

// The form's own keys, in the order of the README's key table; each action is given
// the area. Left and Right step by a grid column (5 fields), and the mouse moves
// sideways too; every key not named does nothing.
constexpr KeyBinding kFormKeys[] = {
    {KeyUp, FieldUp},       {KeyDown, FieldDown},
    {KeyMouseUp, FieldUp},  {KeyMouseDown, FieldDown},
    {KeyLeft, FieldLeft},   {KeyRight, FieldRight},
    {KeyMouseLeft, FieldLeft}, {KeyMouseRight, FieldRight},
    {KeyHome, FirstField},  {KeyPgUp, FirstField},
    {KeyEnd, LastField},    {KeyPgDn, LastField},
    {KeyEnter, EditCurrentField}, {KeyMouseLeftButton, EditCurrentField},
    {KeyEsc, KeyOutcome::Leave}, {KeyF10, KeyOutcome::Leave},
    {KeyMouseRightButton, KeyOutcome::Leave},
};

}  // namespace

void ShowAreaValues(int area) {
  const AreaRecord& record = AreaTable[area];
  PutText(kFormValueColumn, kNameRow, kFormValue, PadRight(AreaName(record), 30));
  PutText(kFormValueColumn, kPathRow, kFormValue, PadRight(AreaPath(record), 40));
  for (int bit = 0; bit < 3; ++bit) {
    PutText(kFormValueColumn, uint8_t(kFirstYesNoRow + bit), kFormValue, YesNo(record.Attrib, bit));
  }
  for (const GridColumn& grid : kGrid) {
    PutText(grid.place.levelColumn, kLevelRow, kFormValue,
            PadRight(IntToText(record.*grid.level), 5));
    for (int set = 0; set < 4; ++set) {
      PutText(grid.place.flagColumn, uint8_t(kFirstFlagSetRow + set), kFormValue,
              FlagMarks((record.*grid.flags)[set]));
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
  fieldEdited = false;
  KeyOutcome outcome = KeyOutcome::Stay;
  ShowAreaValues(area);
  while (outcome != KeyOutcome::Leave) {
    if (!fieldEdited) {
      ShowFormLabels(FormField);
      // The list may have left its hint on the status line.
      PutText(kStatusColumn, kStatusRow, kHint, RepeatChar(40, ' '));
    }
    fieldEdited = false;
    outcome = DispatchKey(kFormKeys, GetKeyEvent(), area);
    // A step of 5 past either end lands on the far end; it does not wrap by 20.
    WrapField();
  }
}

void EditArea(int area) {
  PopupOpen(kFormLeft, kFormTop, kFormRight, kFormBottom, kWindowFrame, 4);
  // It darkens the list screen's shade field and the list window's bottom row.
  ForEachShadowCell(kFormLeft, kFormTop, kFormRight, kFormBottom, [](uint8_t column, uint8_t row) {
    PutText(column, row, kShadow, OneChar(ReadCell(column, row)));
  });
  PutText(kFormTitleColumn, kFormTop, kWindowTitle, " File area     ");
  PutText(kFormNumberColumn, kFormTop, kWindowTitle, IntToText(area));

  RunAreaForm(area);

  PopupClose();
  // The shadow lay outside the window; give its cells back the list screen's colours.
  ForEachShadowCell(kFormLeft, kFormTop, kFormRight, kFormBottom, [](uint8_t column, uint8_t row) {
    PutText(column, row, ListScreenColours(column, row), OneChar(ReadCell(column, row)));
  });
}
