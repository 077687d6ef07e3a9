// Message boxes and Yes/No questions in the middle of the screen.
#pragma once

#include "screen/short_string.h"

void ShowMessageBox(const ShortString& text);
void ShowBufferEmpty();
bool ConfirmDelete(int area);
bool ConfirmEraseArea200();
bool ConfirmEraseBuffer();
bool AskSaveChanges();
