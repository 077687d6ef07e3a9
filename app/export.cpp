#include "app/export.h"

#include "app/area_table.h"
#include "app/boxes.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/edit_field.h"
#include "screen/key_events.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

ShortString PathWithoutFinalBackslash(const AreaRecord& record) {
  const ShortString path = AreaPath(record);
  if (RightPart(1, path) == "\\") return LeftPart(path.Length() - 1, path);
  return path;
}

void Complain(const ShortString& text) {
  ConsoleWrite("\x07");
  ShowMessageBox(text);
}

// Writes one line per named area and closes the file. A failure here used to end
// the program and lose every unsaved change; now the caller is told and goes on.
bool WriteAreaLines(TextFile& file, ShortString (*lineOf)(int)) {
  bool ok = true;
  for (int area = 1; area <= kAreaCount && ok; ++area) {
    if (AreaIsEmpty(AreaTable[area])) continue;
    WriteTextLine(file, lineOf(area).View(), OnIoError::Report);
    ok = LastIoResult() == 0;
  }
  CloseFile(file, OnIoError::Report);
  return LastIoResult() == 0 && ok;
}

void ShowControlFileCreated() {
  PopupOpen(29, 10, 52, 14, 0, 7, 1);
  PutText(31, 12, 0, 7, "GRIMSTOK.CTL created");
  for (;;) {
    const KeyCode key = GetKeyEvent();
    if (key == KeyEnter || key == KeyCtrlT || key == KeyEsc || key == KeyMouseRightButton) break;
  }
  PopupClose();
}

// The request file name, or an empty text when the operator left with Esc.
ShortString AskRequestFileName() {
  PopupOpen(25, 10, 65, 15, 0, 7, 1);
  PutText(27, 12, 0, 7, "FDREQ FILE, filename: ?");
  ShortString name;
  FieldMode mode = FieldModeQuiet;
  bool insert = false;
  EditField(27, 13, 37, 60, name, ClassAnyText, mode, insert, 1);
  PopupClose();
  if (LastFieldExit() != FieldExitEnter) return {};
  return name;
}

}  // namespace

ShortString SpacesToUnderscores(const ShortString& text) {
  ShortString result = text;
  for (int i = 0; i < result.Length(); ++i) {
    if (result[i] == ' ') result[i] = '_';
  }
  return result;
}

ShortString ControlFileLine(int area) {
  const AreaRecord& record = AreaTable[area];
  return PadRight(PathWithoutFinalBackslash(record), 40) + " " +
         PadRight(IntToText(record.DownloadSecurity), 6) + " " +
         SpacesToUnderscores(AreaName(record));
}

ShortString RequestFileLine(int area) { return PathWithoutFinalBackslash(AreaTable[area]); }

void WriteControlFile() {
  TextFile file;
  CreateTextFile(file, "GRIMSTOK.CTL", OnIoError::Report);
  if (LastIoResult() != 0) {
    Complain("Cannot create file");
    return;
  }
  if (!WriteAreaLines(file, ControlFileLine)) {
    Complain("Cannot write file");
    return;
  }
  ShowControlFileCreated();
}

void WriteRequestFile() {
  const ShortString name = AskRequestFileName();
  if (name.Empty()) return;

  TextFile file;
  // Case-blind, as DOS names are: an existing file of another case counts too.
  OpenTextFileForRead(file, name.View());
  if (LastIoResult() == 0) {
    CloseFile(file, OnIoError::Report);
    LastIoResult();
    Complain("File allready exist");
    return;
  }
  CreateTextFile(file, name.View(), OnIoError::Report);
  if (LastIoResult() != 0) {
    Complain("Cannot create file");
    return;
  }
  if (!WriteAreaLines(file, RequestFileLine)) {
    Complain("Cannot write file");
    return;
  }
  ShowMessageBox("File created!");
}
