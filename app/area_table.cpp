#include "app/area_table.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"

AreaRecord AreaTable[kAreaCount + 1];
uint8_t ChangedFlag = 0;
ShortString RaDirectory;

namespace {

constexpr int kAreaRecordSize = sizeof(AreaRecord);

ShortString AreaFilePath() { return RaDirectory + "FILES.RA"; }

ShortString NotFoundMessage() { return ShortString("\n\rError: ") + RaDirectory + "FILES.RA not found"; }

}  // namespace

ShortString AreaName(const AreaRecord& area) { return ShortString::FromField(area.Name, kNameCapacity); }
ShortString AreaPath(const AreaRecord& area) { return ShortString::FromField(area.Path, kPathCapacity); }
void SetAreaName(AreaRecord& area, const ShortString& name) { name.ToField(area.Name, kNameCapacity); }
void SetAreaPath(AreaRecord& area, const ShortString& path) { path.ToField(area.Path, kPathCapacity); }

void ClearAreaTable() { std::memset(AreaTable, 0, sizeof(AreaTable)); }

void LoadAreas() {
  RecordFile file;
  OpenExistingRecordFile(file, AreaFilePath().View(), kAreaRecordSize);
  if (LastIoResult() != 0) StopWithMessage(NotFoundMessage());
  AreaRecord buffer;
  int count = 0;
  while (!AtEndOfFile(file)) {
    ReadRecord(file, &buffer);
    // The table has room for 200 areas; later records stay in the file untouched.
    if (++count <= kAreaCount) std::memcpy(&AreaTable[count], &buffer, sizeof buffer);
  }
  CloseFile(file);
}

bool SaveAreas() {
  RecordFile file;
  OpenExistingRecordFile(file, AreaFilePath().View(), kAreaRecordSize);
  if (LastIoResult() != 0) return false;
  // With the space taken first, a full disk cannot leave the file half old, half new.
  ReserveFileSpace(file, uint64_t(kAreaCount) * kAreaRecordSize);
  if (LastIoResult() != 0) {
    CloseFile(file, OnIoError::Report);
    LastIoResult();
    return false;
  }
  for (int slot = 1; slot <= kAreaCount; ++slot) WriteRecord(file, &AreaTable[slot]);
  CloseFile(file);
  return true;
}

void BlankArea(int slot) {
  AreaTable[slot].Name[0] = 0;
  AreaTable[slot].Attrib = 0;
  AreaTable[slot].Path[0] = 0;
}

void StopWithMessage(const ShortString& text) {
  SetTextAttribute(0x07);
  ConsoleClear();
  // Every message opens with its own line break; what follows may quote RA, whose
  // control bytes must be shown, not obeyed, on the screen and in the shell.
  const std::string_view all = text.View();
  const size_t body = std::min(all.find_first_not_of("\r\n"), all.size());
  ConsoleWrite(all.substr(0, body));
  ConsoleWriteQuoted(all.substr(body));
  ConsoleWrite("\r\n");
  ExitProgram(1);
}
