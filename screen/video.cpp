/*
 * Draws text, frames and colours by writing cells straight into the current target, which is video
 * memory or a saved screen's buffer. InitVideo finds the adapter, sets the segment and decides
 * whether accesses must wait for a retrace. The drawing routines come down to runs that pass
 * through ForEachTargetCell, which clips them to the target, and CellAccess, which does the
 * waiting. The block copies take plain pointers instead, so their callers must do the clipping.
 */
#include "screen/video.h"

#include <cstring>

#include "platform/console.h"

uint16_t VideoSegment = kColourSegment;
uint8_t RetraceWait = 0;

namespace {

struct VideoState {
  ScreenTarget target;
};

VideoState video;

constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kDisplayInactive = 0x01;

int TargetBytes(const ScreenTarget& target) {
  // With no target set, the size is 0: drawing does nothing and ReadCell returns a blank.
  return target.cells == nullptr || target.rows <= 0 ? 0 : target.rows * kRowBytes;
}

// Waits, with interrupts already off, for a moment when the adapter does not fetch
// cell memory: anywhere in a vertical retrace, or the start of a horizontal one.
void WaitForRetrace() {
  for (;;) {
    uint8_t status = ReadPort(kStatusPort);
    if (status & kVerticalRetrace) return;
    if (status & kDisplayInactive) continue;  // mid horizontal retrace: too late, wait for the next
    // The display is being drawn now, so the next change of this bit is the very start of a
    // retrace, with its full length left for the access.
    while (!(ReadPort(kStatusPort) & kDisplayInactive)) {
    }
    return;
  }
}

// One access to cell memory, timed to a retrace when the adapter needs it (CGA snow).
template <class Access>
void CellAccess(Access access) {
  if (!RetraceWait) {
    access();
    return;
  }
  // An interrupt between the end of the wait and the access could use up the short retrace.
  // Interrupts are on afterwards whatever they were before, so callers must not depend on having
  // them off.
  DisableInterrupts();
  WaitForRetrace();
  access();
  EnableInterrupts();
}

// Calls visit(cell) for count cells from (column, row) onward in the target, wrapping
// rows; cells before the start or past the end of the array are skipped.
template <class Visit>
void ForEachTargetCell(int column, int row, int count, Visit visit) {
  const ScreenTarget& target = video.target;
  const int bytes = TargetBytes(target);
  const int start = CellOffset(column, row);
  for (int i = 0; i < count; ++i) {
    const int offset = start + i * 2;
    // Offsets rise with i, so a run that starts before the array may still enter it, while one
    // past the end cannot come back.
    if (offset < 0) continue;
    if (offset >= bytes) break;
    uint8_t* cell = target.cells + offset;
    CellAccess([&] { visit(cell); });
  }
}

ShortString CutTo80(const ShortString& text) {
  if (text.Length() <= 80) return text;
  ShortString cut = text;
  cut.SetLength(80);
  return cut;
}

struct FrameChars {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

// The box characters of code page 437, in the order of FrameChars' fields.
FrameChars FrameCharsOf(FrameStyle style) {
  switch (style) {
    case 0: return {0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    case 1: return {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
    case 2: return {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
    case 3: return {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA};
    case 4: return {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};
    default: {
      // The whole number is compared above, so style 257 arrives here and draws with character 1,
      // not as a single frame.
      const uint8_t s = uint8_t(style & 0xFF);
      return {s, s, s, s, s, s};
    }
  }
}

ShortString OneChar(uint8_t character) { return ShortString::Repeat(1, character); }

}  // namespace

bool IsEgaOrBetter() {
  Registers regs;
  // VGA BIOSes answer functions 1Ch and 12h/32h by returning the function number in AL.
  regs.setAx(0x1C, 0x00);
  regs.cx = 0x0007;
  BiosVideoCall(regs);
  if (regs.al() == 0x1C) return true;

  regs = Registers{};
  regs.setAx(0x12, 0x00);
  regs.setBx(0x00, 0x32);
  BiosVideoCall(regs);
  if (regs.al() == 0x12) return true;

  regs = Registers{};
  regs.setAx(0x12, 0x00);
  regs.setBx(0x00, 0x10);
  // A marker: an EGA BIOS returns its feature bits and switch settings in CX, so FFFFh still
  // standing there means nobody answered.
  regs.cx = 0xFFFF;
  BiosVideoCall(regs);
  return regs.cx != 0xFFFF;
}

void InitVideo() {
  video = VideoState{};
  Registers regs;
  regs.setAx(0x0F, 0x00);
  BiosVideoCall(regs);
  // Mode 7 is the monochrome text mode.
  if (regs.al() == 7) {
    VideoSegment = kMonoSegment;
    RetraceWait = 0;
  } else {
    VideoSegment = kColourSegment;
    // Only the older colour adapter shows snow when the processor and the display reach cell
    // memory together.
    RetraceWait = IsEgaOrBetter() ? 0 : 1;
  }
  // Must follow the choice of VideoSegment, from which the visible target's address is taken.
  video.target = VisibleScreenTarget();
}

ScreenTarget CurrentTarget() { return video.target; }
// Only the pointer is kept: whoever owns the cells must set another target before freeing them.
void SetTarget(ScreenTarget target) { video.target = target; }
ScreenTarget VisibleScreenTarget() { return {VideoMemory(VideoSegment), kScreenRows}; }

ShortString RepeatChar(int count, uint8_t character) {
  // The count is a byte; anything past one row gives a single character, not a row.
  const int n = count & 0xFF;
  if (n == 0) return {};
  return ShortString::Repeat(n > 80 ? 1 : n, character);
}

void PutCellRun(uint8_t column, uint8_t row, Attribute attribute, const ShortString& text) {
  int i = 0;
  ForEachTargetCell(column, row, text.Length(), [&](uint8_t* cell) {
    cell[0] = text[i++];
    cell[1] = attribute;
  });
}

void PutCharRun(uint8_t column, uint8_t row, const ShortString& text) {
  int i = 0;
  ForEachTargetCell(column, row, text.Length(), [&](uint8_t* cell) { cell[0] = text[i++]; });
}

void PutAttrRun(uint8_t column, uint8_t row, Attribute attribute, uint16_t count) {
  ForEachTargetCell(column, row, count, [&](uint8_t* cell) { cell[1] = attribute; });
}

void PutText(uint8_t column, uint8_t row, ColourPair colours, const ShortString& text) {
  PutCellRun(column, row, MakeAttribute(colours), CutTo80(text));
}

// Ten characters start at 40 - 5 = 35 and end at column 44.
void PutTextCentred(uint8_t row, ColourPair colours, const ShortString& text) {
  const ShortString cut = CutTo80(text);
  // 80 characters give column 0: the run then starts on the last cell of the row above.
  PutCellRun(uint8_t(40 - cut.Length() / 2), row, MakeAttribute(colours), cut);
}

void ClearRegion(int16_t left, int16_t top, int16_t right, int16_t bottom, ColourPair colours) {
  // Without the cut, left 10 and right 85 would write 76 blanks, the last five of them into the
  // next row; with it there are 71.
  if (right > 80) right = 80;
  const ShortString spaces = RepeatChar(right - left + 1, ' ');
  const Attribute attribute = MakeAttribute(colours);
  for (int row = top; row <= bottom; ++row) PutCellRun(uint8_t(left), uint8_t(row), attribute, spaces);
}

void RecolourRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                    ColourPair colours) {
  const uint8_t width = uint8_t(right - left + 1);
  const Attribute attribute = MakeAttribute(colours);
  // The int counter ends the loop even for bottom 255, where a byte would wrap to 0.
  for (int row = top; row <= bottom; ++row) PutAttrRun(left, uint8_t(row), attribute, width);
}

void DrawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom, ColourPair colours,
               FrameStyle style) {
  const FrameChars chars = FrameCharsOf(style);
  const Attribute attribute = MakeAttribute(colours);
  // The edge between the corners: 78 characters for columns 1 to 80, and none when the corners
  // touch.
  const ShortString horizontal = RepeatChar(right - left - 1, chars.horizontal);
  const auto put = [&](int column, int row, const ShortString& text) {
    PutCellRun(uint8_t(column), uint8_t(row), attribute, text);
  };
  put(left, top, OneChar(chars.topLeft));
  put(left + 1, top, horizontal);
  put(right, top, OneChar(chars.topRight));
  for (int16_t row = int16_t(top + 1); row <= bottom - 1; ++row) {
    put(left, row, OneChar(chars.vertical));
    put(right, row, OneChar(chars.vertical));
  }
  put(left, bottom, OneChar(chars.bottomLeft));
  put(left + 1, bottom, horizontal);
  put(right, bottom, OneChar(chars.bottomRight));
}

void DrawFilledFrame(int16_t left, int16_t top, int16_t right, int16_t bottom,
                     ColourPair colours, FrameStyle style) {
  DrawFrame(left, top, right, bottom, colours, style);
  // A frame only two columns wide has an inner width of 0, so no blanks are written over its
  // sides.
  ClearRegion(int16_t(left + 1), int16_t(top + 1), int16_t(right - 1), int16_t(bottom - 1),
              colours);
}

uint8_t ReadCell(uint8_t column, uint8_t row) {
  const int offset = CellOffset(column, row);
  if (offset < 0 || offset >= TargetBytes(video.target)) return ' ';
  uint8_t cell[2];
  // Read through the copy routine so that it too waits for a retrace when the adapter needs it.
  CopyCellsFromScreen(video.target.cells + offset, cell, 1);
  return cell[0];
}

namespace {

// Cell by cell in ascending order; with RetraceWait, only the access on the screen's
// side (the read when fromScreen, else the write) waits for a retrace.
void CopyCells(const uint8_t* source, uint8_t* destination, uint16_t count, bool fromScreen) {
  // A screen of no rows has a null buffer, which memmove must not be given even for zero bytes.
  if (count == 0) return;
  if (!RetraceWait) {
    std::memmove(destination, source, size_t(count) * 2);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // The cell passes through this local pair, so only one two-byte move has to fit into the
    // retrace, and the access to ordinary memory happens with interrupts on.
    uint8_t cell[2];
    const auto read = [&] { std::memcpy(cell, source + i * 2, 2); };
    const auto write = [&] { std::memcpy(destination + i * 2, cell, 2); };
    if (fromScreen) {
      CellAccess(read);
      write();
    } else {
      read();
      CellAccess(write);
    }
  }
}

}  // namespace

void CopyCellsFromScreen(const uint8_t* source, uint8_t* destination, uint16_t count) {
  CopyCells(source, destination, count, true);
}

void CopyCellsToScreen(const uint8_t* source, uint8_t* destination, uint16_t count) {
  CopyCells(source, destination, count, false);
}
