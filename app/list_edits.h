// Edits of the area list as a whole: delete, insert, cut, paste, sort. Each that
// changes the table sets ChangedFlag; one that the operator declines changes nothing.
#pragma once

// Asks first when the area has a name; the areas below move up one.
void DeleteArea(int area);
// A blank area at area, the rest moving down; asks first when area 200 has a name,
// which is pushed out.
void InsertArea(int area);
// Into the one-area CutBuffer (asking first if it holds a named area), the rest
// moving up; the status line shows the buffer. An empty area only rings the bell.
void CutArea(int area);
// The buffer's area in at area, as InsertArea, and the buffer empty again; an empty
// buffer says so in a box.
void PasteArea(int area);
// By name (CompareAreaNames), stable, with a box shown while they run. Ascending
// leaves the named areas from area 1 on; descending leaves the empty ones last.
void SortAreasAscending();
void SortAreasDescending();
// Areas area+1..200 to area..199, area 200 blanked / areas area-1..199 to area..200
// (area 1 receives the CutBuffer, slot 0). Neither sets ChangedFlag.
void ShiftAreasUp(int area);
void ShiftAreasDown(int area);
// Name order of the sorts: -1, 0 or 1 (bytes unsigned, shorter first on a tie).
int CompareAreaNames(int a, int b);
