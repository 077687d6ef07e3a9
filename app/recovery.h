// Recovery files: the table as edited, written when a signal, a hang-up or a crash
// ends zelo with unsaved changes, and offered at the next start.
//
// Each run writes its own file, under a name with a part that only it picks:
// ".FILES.RA.zelo-<12 letters and digits>.recovery" beside FILES.RA, or, where the
// RA directory does not allow that, "<FILES.RA's absolute path, escaped>.zelo-...
// .recovery" in the user's state directory. Mode 0600 either way. A file is read
// only when it is a regular file of this user, and removed only while the name
// still holds the very file that was read.
#pragma once

#include <string>

// The directory for recovery files that cannot go beside FILES.RA: $XDG_STATE_HOME
// when it is set to an absolute directory owned by the effective user, else that
// user's home from the password database (never $HOME) + "/.local/state"; then
// "/zelo". Empty when neither can be had. Nothing is created.
std::string RecoveryStateDirectory();

// When ChangedFlag says there are unsaved edits: writes the table, with the snapshot
// of the FILES.RA it was edited from, to this run's recovery file, beside FILES.RA
// or else in the state directory (created 0700). True when written; then a recovery
// file this run loaded, whose edits are in the new one, is removed. Touches neither
// the screen nor FILES.RA, so any way out may call it.
bool WriteRecoveryFile();
// Where WriteRecoveryFile last wrote (empty when it did not).
const std::string& RecoveryFileWritten();

// With unsaved edits: writes them (WriteRecoveryFile) and says, in a sentence for
// the shell, where they went or that they could not be written. Without: nothing
// is written and the sentence is empty.
std::string KeepUnsavedEdits();

// After LoadAreas: picks this run's name, and every way zelo can be ended by a signal
// or a hang-up writes the recovery file from now on (the quit hook in normal context;
// a crash signal with an async-signal-safe write from its handler).
void InstallRecoveryHooks();

// After InstallRecoveryHooks, before the list. First removes what killed saves left
// beside FILES.RA and in the state directory: temporary files of zelo's own name
// pattern, regular and this user's, whose lock is free (no running zelo writes them);
// one that is a whole recovery file is kept and counts as one. Then offers every
// recovery file of this user for this FILES.RA, newest first, each in a question that
// says when it was written. Yes loads it as unsaved edits (ChangedFlag 1; the
// changed-on-disk check compares with the FILES.RA it came from) and ends the offers,
// keeping the others for a later start; No removes it and offers the next. A file
// that is not a whole recovery file is never offered.
void OfferRecovery();

// What OfferRecovery does before it asks: removes what killed writes left, and
// returns how many recovery files it would offer (for a start that asks nothing).
int RecoveryFilesFound();

// At the normal end, once the operator has saved or said No: a recovery file that
// was loaded has served and is removed.
void RemoveLoadedRecoveryFile();
