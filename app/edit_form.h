// The edit form of one area: twenty fields (name, path, three Yes/No attributes and
// three columns of a level and four flag sets) edited in place in AreaTable.
#pragma once

#include <cstdint>

extern int16_t FormField;  // the field in hand, 1..20, in the order of Up and Down

// Opens the form over the list, runs it until Esc, F10 or the right button, then
// closes it and gives the list's shadow cells their colours back.
void EditArea(int area);
// The form's key loop from field 1; keys move FormField (wrapping past either end)
// and Enter or a click edits the field in hand.
void RunAreaForm(int area);
// Writes every field's value of area into the form.
void ShowAreaValues(int area);
// Every label, the one of field highlighted.
void ShowFormLabels(int field);
// Edits one field: text and levels through the input field (kept only on Enter),
// Yes/No by toggling, flag sets in the flags editor. Sets ChangedFlag on a change.
void EditFormField(int field, int area);
