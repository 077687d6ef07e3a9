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
// FIFO or device, or into a file that another name shares. 0 written, the errno of
// the write, or -1 when there was nothing to write in place.
int WriteControlFileInPlace(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  int error = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    error = WriteFileInPlace(fd, bytes, true);
  }
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

void Complain(const ShortString& text) {
  ConsoleWrite("\x07");
  ShowMessageBox(text);
}

// Writes one line per named area and closes the file; the DOS error, or 0. A failure
// here used to end the program and lose every unsaved change; now the caller is told
// and goes on.
int WriteAreaLines(TextFile& file, ShortString (*lineOf)(int)) {
  int error = 0;
  for (int area = 1; area <= kAreaCount && error == 0; ++area) {
    if (AreaIsEmpty(AreaTable[area])) continue;
    WriteTextLine(file, lineOf(area).View(), OnIoError::Report);
    error = LastIoResult();
  }
  if (error != 0) return error;
  CloseFile(file, OnIoError::Report);
  return LastIoResult();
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
  const ReplaceResult result = ReplaceFile(path, bytes);
  if (!result.replaced) {
    const int inPlace = InPlaceMayWork(result) ? WriteControlFileInPlace(path, bytes) : -1;
    if (inPlace > 0) {
      Complain(ShortString("Cannot write file: ") + FailureReason(inPlace));
      return;
    }
    if (inPlace < 0) {
      const bool created =
          result.step != ReplaceStep::Inspect && result.step != ReplaceStep::Create;
      Complain(ShortString(created ? "Cannot write file: " : "Cannot create file: ") +
               FailureReason(result.error));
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
    Complain("Cannot create file: Letter not in locale");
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
    Complain(ShortString("Cannot create file: ") + FailureReason(LastIoErrno()));
    return;
  }
  if (WriteAreaLines(file, RequestFileLine) != 0) {
    const int error = LastIoErrno();
    // It is new, so nothing of the sysop's is lost by taking the piece away.
    RemoveNewTextFile(file);
    Complain(ShortString("Cannot write, removed: ") + FailureReason(error));
    return;
  }
  ShowMessageBox("File created!");
}
