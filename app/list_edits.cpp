#include "app/list_edits.h"

#include "app/area_table.h"
#include "app/boxes.h"
#include "app/layout.h"
#include "app/palette.h"
#include "platform/console.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

void ExchangeAreas(int a, int b) {
  const AreaRecord temporary = AreaTable[a];
  AreaTable[a] = AreaTable[b];
  AreaTable[b] = temporary;
}

// Bubble passes until one exchanges nothing; equal names never move, so the sort
// keeps the order of areas with the same name.
void SortPasses(bool ascending) {
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int i = 2; i <= kAreaCount; ++i) {
      const int order = CompareAreaNames(i - 1, i);
      if (ascending ? order > 0 : order < 0) {
        ExchangeAreas(i - 1, i);
        exchanged = true;
      }
    }
  }
}

}  // namespace

int CompareAreaNames(int a, int b) {
  const ShortString first = AreaName(AreaTable[a]);
  const ShortString second = AreaName(AreaTable[b]);
  const int common = first.Length() < second.Length() ? first.Length() : second.Length();
  for (int i = 0; i < common; ++i) {
    if (first[i] != second[i]) return first[i] < second[i] ? -1 : 1;
  }
  if (first.Length() == second.Length()) return 0;
  return first.Length() < second.Length() ? -1 : 1;
}

void ShiftAreasUp(int area) {
  for (int i = area; i <= kAreaCount - 1; ++i) AreaTable[i] = AreaTable[i + 1];
  BlankArea(kAreaCount);
}

void ShiftAreasDown(int area) {
  // Down to and including area itself: area 1 receives the CutBuffer (slot 0).
  for (int i = kAreaCount; i >= area; --i) AreaTable[i] = AreaTable[i - 1];
}

void DeleteArea(int area) {
  if (!AreaIsEmpty(AreaTable[area]) && !ConfirmDelete(area)) return;
  ShiftAreasUp(area);
  ChangedFlag = 1;
}

void InsertArea(int area) {
  if (!AreaIsEmpty(AreaTable[kAreaCount]) && !ConfirmEraseArea200()) return;
  ShiftAreasDown(area);
  BlankArea(area);
  ChangedFlag = 1;
}

void CutArea(int area) {
  if (AreaIsEmpty(AreaTable[area])) {
    ConsoleWrite("\x07");
    return;
  }
  if (!AreaIsEmpty(CutBuffer) && !ConfirmEraseBuffer()) return;
  CutBuffer = AreaTable[area];
  ShiftAreasUp(area);
  PutText(kStatusColumn, kStatusRow, kStatusLine,
          ShortString("In buffer: ") + PadRight(AreaName(CutBuffer), 30));
  ChangedFlag = 1;
}

void PasteArea(int area) {
  if (AreaIsEmpty(CutBuffer)) {
    ShowBufferEmpty();
    return;
  }
  if (!AreaIsEmpty(AreaTable[kAreaCount]) && !ConfirmEraseArea200()) return;
  ShiftAreasDown(area);
  AreaTable[area] = CutBuffer;
  // Only the length goes: the rest of the buffer is what a later insert at area 1
  // copies into the new area.
  CutBuffer.Name[0] = 0;
  PutText(kStatusColumn, kStatusRow, kStatusLine, RepeatChar(79, ' '));
  ChangedFlag = 1;
}

void SortAreasAscending() {
  PopupOpen(29, kBoxTop, 49, kBoxTop + 4, kBoxFrame, 1);
  PutText(31, kBoxFirstLineRow, kBoxText, "Sorting ascending");
  SortPasses(true);
  // The empty areas sorted to the front; move the named ones up to area 1.
  if (!AreaIsEmpty(AreaTable[kAreaCount])) {
    while (AreaIsEmpty(AreaTable[1])) ShiftAreasUp(1);
  }
  PopupClose();
  ChangedFlag = 1;
}

void SortAreasDescending() {
  PopupOpen(29, kBoxTop, 50, kBoxTop + 4, kBoxFrame, 1);
  PutText(31, kBoxFirstLineRow, kBoxText, "Sorting descending");
  SortPasses(false);
  PopupClose();
  ChangedFlag = 1;
}
