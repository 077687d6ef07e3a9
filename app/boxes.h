// Message boxes and Yes/No questions in the middle of the screen. Each opens its
// box over what is there, waits for its answer and closes the box again, leaving
// the screen as it found it.
#pragma once

#include <cstdint>

#include "screen/short_string.h"

// A box as wide as text; Enter, Ctrl-T, Esc or the right button closes it.
void ShowMessageBox(const ShortString& text);
// A box of text at its own columns, rows 10 to 14, closed as ShowMessageBox is.
void ShowNotice(int16_t left, int16_t right, const ShortString& text);
void ShowBufferEmpty();
// The questions below ring the bell first. Each but ConfirmOverwriteChanged is true
// for Yes: Enter, Y, y and the
// left button say Yes, N and n say No, and Esc says No where the question allows it
// (not in AskSaveChanges and ConfirmLoadRecovery, where it is ignored).
bool ConfirmDelete(int area);
bool ConfirmEraseArea200();
bool ConfirmEraseBuffer();
bool AskSaveChanges();
// The two questions below guard data: keys and clicks that came before they show,
// or within 0.7 s after, are dropped (ConsoleDropTypeahead), so that nothing typed
// ahead or a held key's repeat answers them unseen.
// FILES.RA's bytes changed since it was loaded: true (overwrite) only on Y or y;
// N, Esc, Enter and a click answer No.
bool ConfirmOverwriteChanged();
// A recovery file of unsaved changes was found, written at when ("2026-12-25
// 21:30:15", local time): true = load it. Enter, Y, y and the left button answer
// Yes, N and n No; Esc is ignored.
bool ConfirmLoadRecovery(const ShortString& when);
