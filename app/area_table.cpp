/*
 * Holds the area table in memory and converts its fixed-size name and path fields to and from
 * ShortString.
 */
#include "app/area_table.h"

AreaRecord AreaTable[kAreaCount + 1];
uint8_t ChangedFlag = 0;

ShortString AreaName(const AreaRecord& area) { return ShortString::FromField(area.Name, kNameCapacity); }
ShortString AreaPath(const AreaRecord& area) { return ShortString::FromField(area.Path, kPathCapacity); }
void SetAreaName(AreaRecord& area, const ShortString& name) { name.ToField(area.Name, kNameCapacity); }
void SetAreaPath(AreaRecord& area, const ShortString& path) { path.ToField(area.Path, kPathCapacity); }

void BlankArea(int slot) {
  // AreaIsEmpty tests only this length byte, so zeroing it makes the exports skip the slot.
  AreaTable[slot].Name[0] = 0;
  AreaTable[slot].Attrib = 0;
  AreaTable[slot].Path[0] = 0;
}
