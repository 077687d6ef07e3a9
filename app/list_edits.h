// Edits of the area list as a whole: delete, insert, cut, paste, sort.
#pragma once

void DeleteArea(int area);
void InsertArea(int area);
void CutArea(int area);
void PasteArea(int area);
void SortAreasAscending();
void SortAreasDescending();
void ShiftAreasUp(int area);
void ShiftAreasDown(int area);
// Name order of the sorts: -1, 0 or 1 (bytes unsigned, shorter first on a tie).
int CompareAreaNames(int a, int b);
