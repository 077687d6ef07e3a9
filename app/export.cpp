#include "app/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "app/area_table.h"
#include "app/boxes.h"
#include "app/layout.h"
#include "app/palette.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/failure_reason.h"
#include "platform/locale_charset.h"
#include "platform/replace_file.h"
#include "screen/edit_field.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

// A control byte in a name or path (a damaged or hostile FILES.RA) would start a
// line that no area made, or end the file early for a DOS reader (1Ah); as a blank
// it cannot, and every exported line stays one area's.
ShortString WithoutControls(ShortString text) {
  for (int i = 0; i < text.Length(); ++i) {
    if (text[i] < 0x20 || text[i] == 0x7F) text[i] = ' ';
  }
  return text;
}

ShortString PathWithoutFinalBackslash(const AreaRecord& record) {
  const ShortString path = WithoutControls(AreaPath(record));
  if (RightPart(1, path) == "\\") return LeftPart(path.Length() - 1, path);
  return path;
}

// Where GRIMSTOK.CTL cannot be replaced (a directory the sysop may not write, an
// attribute a new file cannot take): written over itself, as FILES.RA is, but only
// when a plain file of one name stands there, never through a symbolic link, into a
// FIFO or device, or into a file that another name shares. How the write ended, or,
// when there was nothing to write in place, the replace's failure.
IoResult WriteControlFileInPlace(const std::string& path, std::string_view bytes,
                                 const IoResult& notReplaced) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return notReplaced;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    IoResult result = WriteFileInPlace(fd, bytes, true);
    if (close(fd) != 0 && !result.Failed() && errno != EINTR) result = {errno, kCannotWriteFile};
    return result;
  }
  close(fd);
  return notReplaced;
}

void Complain(const ShortString& text) {
  ConsoleWrite("\x07");
  ShowMessageBox(text);
}

void Complain(const IoResult& failure) { Complain(ShortString(FailureText(failure))); }

// The failure of a write to a file that CreateNewTextFile made: it is new, so nothing
// of the sysop's is lost by taking the piece away.
IoResult RemovedAfterFailure(TextFile& file) {
  const IoResult failure{LastIoErrno(), "Cannot write, removed"};
  RemoveNewTextFile(file);
  return failure;
}

// Writes one line per named area to a new file and closes it; a failure removes it.
// A failure here used to end the program and lose every unsaved change; now the
// caller is told and goes on.
IoResult WriteAreaLines(TextFile& file, ShortString (*lineOf)(int)) {
  for (int area = 1; area <= kAreaCount; ++area) {
    if (AreaIsEmpty(AreaTable[area])) continue;
    WriteTextLine(file, lineOf(area).View(), OnIoError::Report);
    if (LastIoResult() != 0) return RemovedAfterFailure(file);
  }
  CloseFile(file, OnIoError::Report);
  if (LastIoResult() != 0) return RemovedAfterFailure(file);
  return {};
}

// The request file name, or an empty text when the operator left with Esc.
ShortString AskRequestFileName() {
  PopupOpen(kQuestionLeft, kBoxTop, 65, 15, kBoxFrame, 1);
  PutText(kQuestionTextColumn, kBoxFirstLineRow, kBoxText, "FDREQ FILE, filename: ?");
  ShortString name;
  FieldMode mode = FieldModeQuiet;
  bool insert = false;
  EditField(kQuestionTextColumn, kBoxFirstLineRow + 1, 37, 60, name, ClassAnyText, mode, insert,
            kFieldText);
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
         SpacesToUnderscores(WithoutControls(AreaName(record)));
}

ShortString RequestFileLine(int area) { return PathWithoutFinalBackslash(AreaTable[area]); }

void WriteControlFile() {
  std::string bytes;
  for (int area = 1; area <= kAreaCount; ++area) {
    if (!AreaIsEmpty(AreaTable[area])) bytes += ControlFileLine(area).Str() + "\r\n";
  }
  // Beside the name and renamed over it: the old file stays whole until the new one
  // is, and whatever is at the name (a link above all) is replaced, never written
  // through. The utility that reads it may run as another user: a replaced file
  // keeps its mode, a new one gets the usual one.
  const std::string path = ResolveDosPath("GRIMSTOK.CTL");
  const ReplaceResult replaced = ReplaceFile(path, bytes);
  if (!replaced.replaced) {
    const IoResult& failure = replaced;
    const IoResult written =
        InPlaceMayWork(replaced) ? WriteControlFileInPlace(path, bytes, failure) : failure;
    if (written.Failed()) {
      Complain(written);
      return;
    }
  }
  ShowNotice(29, 52, "GRIMSTOK.CTL created");
}

void WriteRequestFile() {
  const ShortString typed = AskRequestFileName();
  if (typed.Empty()) return;
  // The name goes to Linux as the sysop's shell spells it, so that it shows in ls
  // as typed; one that the locale cannot spell is not made under another name.
  const std::optional<std::string> name = TypedNameInCharset(typed.View(), CurrentLocaleCharset());
  if (!name) {
    Complain({0, kCannotCreateFile, "Letter not in locale"});
    return;
  }
  TextFile file;
  CreateNewTextFile(file, *name);
  const int created = LastIoResult();
  // Case-blind, as DOS names are: an existing file of another case counts too, and so
  // does anything else at the name, readable or not.
  if (created == kDosFileExists) {
    Complain("File allready exist");
    return;
  }
  if (created != 0) {
    Complain({LastIoErrno(), kCannotCreateFile});
    return;
  }
  if (const IoResult written = WriteAreaLines(file, RequestFileLine); written.Failed()) {
    Complain(written);
    return;
  }
  ShowMessageBox("File created!");
}
