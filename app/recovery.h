// The recovery file beside FILES.RA: the table as edited, written when a signal or a
// hang-up ends zelo with unsaved changes, and offered at the next start.
#pragma once

#include <string>

// The recovery file's Linux path: a dot name beside the FILES.RA found at load.
std::string RecoveryFilePath();

// When ChangedFlag says there are unsaved edits: writes the table, with the snapshot
// of the FILES.RA it was edited from, to the recovery file (replaced whole, never
// over FILES.RA). True when written. Touches neither the screen nor FILES.RA, so any
// way out may call it (the quit hook does).
bool WriteRecoveryFile();

// With unsaved edits: writes them (WriteRecoveryFile) and says, in a sentence for
// the shell, where they went or that they could not be written. Without: nothing
// is written and the sentence is empty.
std::string KeepUnsavedEdits();

// After LoadAreas: every way zelo can be ended by a signal or a hang-up writes the
// recovery file from now on (the quit hook in normal context; a crash signal with an
// async-signal-safe write from its handler).
void InstallRecoveryHooks();

// After LoadAreas, before the list: a recovery file found beside FILES.RA is offered
// in a question. Yes loads it as unsaved edits (ChangedFlag 1; the changed-on-disk
// check compares with the FILES.RA it came from); No removes it. A file that is not a
// whole recovery file is left alone and not offered.
void OfferRecovery();

// At the normal end, once the operator has saved or said No: a recovery file that
// was loaded has served and is removed.
void RemoveLoadedRecoveryFile();
