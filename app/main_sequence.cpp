#include "app/main_sequence.h"

#include "app/area_file.h"
#include "app/area_table.h"
#include "app/main_screen.h"
#include "app/palette.h"
#include "app/recovery.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/visible_text.h"

void CheckRaSetup() {
  RaDirectory = ShortString(GetEnvironment("RA"));
  // The DOS text names only the variable; a second line tells of the argument too.
  if (RaDirectory.Empty()) {
    StopWithMessage(
        "\n\rError: RA environment variable not set\r\n"
        "Give the RA directory: zelo /path/to/ra, or RA=/path/to/ra zelo");
  }
  if (RaDirectory[RaDirectory.Length() - 1] != '\\') RaDirectory += '\\';

  const ShortString config = RaDirectory + "CONFIG.RA";
  RecordFile file;
  OpenExistingRecordFile(file, config.View(), kConfigRecordSize);
  if (LastIoResult() != 0) {
    StopWithMessage(ShortString("\n\rError: Cannot open ") + QuotedInMessage(config));
  }
  // Only that a whole first record can be read matters; its content is not used.
  static uint8_t record[kConfigRecordSize];
  ReadRecord(file, record, OnIoError::Report);
  if (LastIoResult() != 0) {
    CloseFile(file, OnIoError::Report);
    StopWithMessage(ShortString("\n\rError: Cannot read ") + QuotedInMessage(config));
  }
  CloseFile(file);
}

void LoadAreas() {
  if (!LoadAreaFile()) {
    StopWithMessage(ShortString("\n\rError: ") + QuotedInMessage(RaDirectory + "FILES.RA") +
                    " not found");
  }
}

void RunMainSequence() {
  ChangedFlag = 0;
  CutBuffer.Name[0] = 0;
  StartMainScreen();
  CheckRaSetup();
  LoadAreas();
  // From here on a signal or a hang-up must not throw edits away.
  InstallRecoveryHooks();
  OfferRecovery();
  RunListAndSave();
  EndMainScreen();
  ExitProgram(0);
}

void StopWithMessage(const ShortString& text) {
  SetTextAttribute(MakeAttribute(kPlainText));
  ConsoleClear();
  ConsoleWriteLine(text.View());
  ExitProgram(1);
}

ShortString QuotedInMessage(const ShortString& text) {
  return ShortString(CaretControls(text.View()));
}
