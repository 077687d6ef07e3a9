// terminal_tool: shows on the emulated screen the keystrokes (character and scan
// code) and pointer reports that the terminal layer decodes, all 256 glyphs and the
// sixteen colours. q or F10 quits. Keys: a toggles the attribute of the bottom bar
// (and nothing else, for byte measurements); c cycles the cursor shape.
//
//   terminal_tool                  run
//   terminal_tool --message TEXT   give the terminal back, print TEXT, exit 1
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/terminal_backend.h"

namespace {

constexpr uint8_t kNormal = 0x07;
constexpr uint8_t kTitle = 0x1F;
// The two bar attributes differ only in the background nibble, 0x1F being white on blue and 0x2F
// white on green, so switching between them leaves every character of the bar as it was.
constexpr uint8_t kBarA = 0x1F;
constexpr uint8_t kBarB = 0x2F;
// The log covers rows 15 to 21, which keeps it below the counts on row 14 and clear of the bar on
// row 24.
constexpr int kLogTop = 15;
constexpr int kLogRows = 7;
constexpr int kBarRow = 24;

struct ScanName {
  uint8_t scan;
  const char* name;
};

// Names for the scan codes worth a name on this screen.
constexpr ScanName kScanNames[] = {
    {1, "Esc"},      {14, "Backspace"},  {15, "Tab/Shift-Tab"}, {28, "Enter"},
    {59, "F1"},      {60, "F2"},         {61, "F3"},         {62, "F4"},
    {63, "F5"},      {64, "F6"},         {65, "F7"},         {66, "F8"},
    {67, "F9"},      {68, "F10"},        {71, "Home"},       {72, "Up"},
    {73, "PgUp"},    {75, "Left"},       {77, "Right"},      {79, "End"},
    {80, "Down"},    {81, "PgDn"},       {82, "Ins"},        {83, "Del"},
    {84, "Shift-F1"}, {94, "Ctrl-F1"},   {104, "Alt-F1"},    {115, "Ctrl-Left"},
    {116, "Ctrl-Right"}, {117, "Ctrl-End"}, {118, "Ctrl-PgDn"}, {119, "Ctrl-Home"},
    {132, "Ctrl-PgUp"}, {133, "F11"},    {134, "F12"},       {141, "Ctrl-Up"},
    {145, "Ctrl-Down"},
    {30, "Alt-A"},   {32, "Alt-D"},      {33, "Alt-F"},      {19, "Alt-R"},
    {16, "Alt-Q"},   {45, "Alt-X"},      {120, "Alt-1"},     {129, "Alt-0"},
};

// A key that yields an ordinary character gets no name, because its scan code may also stand in
// the table for an Alt combination: 'a' with scan code 30 would otherwise show as "Alt-A".
// Characters 27, 13, 9 and 8 pass through, since Esc, Enter, Tab and Backspace carry a character
// and still deserve a name.
const char* NameOf(KeyStroke key) {
  if (key.character != 0 && key.character != 27 && key.character != 13 &&
      key.character != 9 && key.character != 8) {
    return "";
  }
  for (const ScanName& n : kScanNames) {
    if (n.scan == key.scanCode) return n.name;
  }
  return "";
}

struct Tool {
  uint8_t* video = VideoMemory(kColourSegment);
  std::deque<std::string> log;
  // True while the newest log line is a pointer move, which is what allows Add to overwrite that
  // line.
  bool lastWasMove = false;
  int keys = 0, mice = 0;
  bool barB = false;
  int cursorShape = 0;

  void Put(int column, int row, uint8_t character, uint8_t attribute) {
    // Text and Fill rely on this clipping. Without it a column equal to kScreenColumns would land
    // in the first cell of the next row, so a long log line is cut at the right edge instead of
    // wrapping.
    if (column < 0 || column >= kScreenColumns || row < 0 || row >= kScreenRows) return;
    uint8_t* cell = video + (row * kScreenColumns + column) * 2;
    cell[0] = character;
    cell[1] = attribute;
  }

  void Text(int column, int row, const std::string& text, uint8_t attribute) {
    for (char c : text) Put(column++, row, uint8_t(c), attribute);
  }

  void Fill(int row, uint8_t attribute) {
    for (int column = 0; column < kScreenColumns; ++column) Put(column, row, ' ', attribute);
  }

  // The whole screen is blanked first and everything else is painted over it, so the bar and the
  // counts have to come after the fill.
  void DrawStatic() {
    for (int row = 0; row < kScreenRows; ++row) Fill(row, kNormal);
    Fill(0, kTitle);
    Text(1, 0, "zelo terminal test: keys and mouse as the BIOS sees them; q or F10 quits", kTitle);
    Text(1, 1, "Code page 437:", kNormal);
    char label[8];
    for (int block = 0; block < 8; ++block) {
      std::snprintf(label, sizeof label, "%02Xh", block * 32);
      Text(2, 2 + block, label, kNormal);
      // Eight rows of 32 cover all the codes: block 7 with i = 31 puts glyph 255 at column 38 of
      // row 9.
      for (int i = 0; i < 32; ++i) Put(7 + i, 2 + block, uint8_t(block * 32 + i), kNormal);
    }
    Text(1, 11, "Colours:", kNormal);
    for (int colour = 0; colour < 16; ++colour) {
      std::snprintf(label, sizeof label, "%X", colour);
      // Colours 0 to 7 are shown as backgrounds under bright white text, colours 8 to 15 as text
      // on black, because the background field has only three bits. Colour 4 gives 0x4F and colour
      // 12 gives 0x0C.
      Text(10 + colour * 4, 11, std::string(" ") + label + " ",
           uint8_t(colour < 8 ? colour << 4 | 0x0F : colour));
    }
    for (int colour = 0; colour < 8; ++colour) {
      // Bit 7 asks for blinking; colour 1 gives 0x80 | 0x10 | 0x0E = 0x9E, blinking yellow on
      // blue.
      Text(10 + colour * 4, 12, "Bk", uint8_t(0x80 | colour << 4 | 0x0E));
    }
    Text(45, 12, "<- blinking", kNormal);
    Text(1, 14, "Last events:", kNormal);
    DrawBar();
    DrawCounts();
  }

  void DrawBar() {
    const uint8_t attribute = barB ? kBarB : kBarA;
    Fill(kBarRow, attribute);
    Text(1, kBarRow, "a: bar colour   c: cursor shape   q/F10: quit", attribute);
  }

  void DrawCounts() {
    char line[64];
    std::snprintf(line, sizeof line, "keys %d  mouse %d   ", keys, mice);
    Text(20, 14, line, kNormal);
  }

  void DrawLog() {
    for (int i = 0; i < kLogRows; ++i) {
      // Each row is blanked before its text is drawn, so a shorter line leaves no tail of the
      // longer one it replaces.
      Fill(kLogTop + i, kNormal);
      if (i < int(log.size())) Text(2, kLogTop + i, log[size_t(i)], kNormal);
    }
  }

  // A run of moves takes up one row: move, move, press leaves two lines, the second move and the
  // press.
  void Add(const std::string& line, bool isMove) {
    // Pointer motion comes in floods: it updates its own line.
    if (isMove && lastWasMove && !log.empty()) {
      log.back() = line;
    } else {
      log.push_back(line);
      if (log.size() > size_t(kLogRows)) log.pop_front();
    }
    lastWasMove = isMove;
    DrawLog();
    DrawCounts();
  }

  void CycleCursor() {
    // hidden, underline, lower half (insert), full block: BIOS scan lines
    static constexpr uint8_t kShapes[4][2] = {{14, 0}, {6, 7}, {4, 7}, {0, 7}};
    // Shape 0 is the hidden cursor that main sets at the start, so the first press of c shows the
    // underline.
    cursorShape = (cursorShape + 1) % 4;
    Registers r;
    r.setAx(0x01, 0);
    r.setCx(kShapes[cursorShape][0], kShapes[cursorShape][1]);
    BiosVideoCall(r);
  }

  // Returns false to quit.
  bool Handle(const InputEvent& e) {
    char line[96];
    if (e.kind == InputEvent::Kind::Key) {
      const KeyStroke k = e.key;
      if ((k.character == 'q' || k.character == 'Q') || (k.character == 0 && k.scanCode == 68)) {
        return false;
      }
      // Returning before the key is counted or logged keeps the change on screen to the bar's row.
      // The c key below falls through and is logged like any other.
      if (k.character == 'a') {
        barB = !barB;
        DrawBar();
        return true;
      }
      if (k.character == 'c') CycleCursor();
      ++keys;
      std::snprintf(line, sizeof line, "key   char %3u scan %3u  %s", unsigned(k.character),
                    unsigned(k.scanCode), NameOf(k));
      std::string text = line;
      if (k.character != 0) {
        text += "  '";
        text += char(k.character);  // the cell shows the code page 437 glyph
        text += "'";
      }
      Add(text, false);
      return true;
    }
    static constexpr const char* kKinds[] = {"move", "press", "release", "wheel-up", "wheel-down"};
    const MouseEvent& m = e.mouse;
    ++mice;
    // The kind is used directly as an index, so kKinds must stay in the order of the
    // MouseEventKind values.
    std::snprintf(line, sizeof line, "mouse %-10s button %u  column %d row %d", kKinds[int(m.kind)],
                  unsigned(m.button), m.column, m.row);
    Add(line, m.kind == MouseEventKind::Move);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<ConsoleBackend> terminal = OpenTerminalBackend(error);
  if (!terminal) {
    std::fprintf(stderr, "terminal_tool: %s\n", error.c_str());
    return 1;
  }
  ConsoleAttach(terminal.get());
  if (argc == 3 && std::strcmp(argv[1], "--message") == 0) {
    ConsoleWriteLine(argv[2]);
    ConsolePresent();
    terminal->Shutdown(ConsoleTranscript());
    return 1;
  }
  Tool tool;
  Registers hide;  // the cursor starts hidden (BIOS lines 14, 0), as the editor's does
  hide.setAx(0x01, 0);
  hide.setCx(14, 0);
  BiosVideoCall(hide);
  ConsoleSetCursor(3, 24);
  tool.DrawStatic();
  std::vector<InputEvent> events;
  for (;;) {
    // Presenting at the top of the loop shows the static screen before the first wait, and
    // afterwards shows the result of a whole batch of events at once.
    ConsolePresent();
    events.clear();
    terminal->WaitForInput(-1, kArrivedRoom, events);
    for (const InputEvent& e : events) {
      // Quitting drops whatever is left of the batch; the last changes are presented before the
      // terminal is given back.
      if (!tool.Handle(e)) {
        ConsolePresent();
        terminal->Shutdown("");
        return 0;
      }
    }
  }
}
