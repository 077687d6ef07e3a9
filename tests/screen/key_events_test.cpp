#include <optional>
#include <string>
#include <vector>

#include "tests/screen/toolkit_fixture.h"

namespace {

class MouseKeyTest : public ToolkitTest {
 protected:
  MouseKeyTest() : ToolkitTest(true) {}
};

// Mouse input must arrive after GetKeyEvent has centred the pointer: a report that
// is already there when it centres only moves the centre.
constexpr int kAfterCentring = 10;

MouseEvent Wheel(MouseEventKind kind) { return {kind, 0, 39, 12}; }

}  // namespace

TEST(ExtendedKeyCode, FollowsTheTableOfExtendedKeys) {
  struct Row {
    int first, last;  // scan codes
    int code;         // code of the first; -1 dropped
  };
  // The table of keys as listed, row by row, not the rule behind it.
  const Row rows[] = {
      {0, 14, -1},    {15, 15, 143},  {16, 25, 144},   {26, 29, -1},    {30, 38, 158},
      {39, 43, -1},   {44, 50, 172},  {51, 58, -1},    {59, 68, 187},   {69, 70, -1},
      {71, 71, 199},  {72, 72, 200},  {73, 73, 201},   {74, 74, -1},    {75, 75, 203},
      {76, 76, -1},   {77, 77, 205},  {78, 78, -1},    {79, 79, 207},   {80, 80, 208},
      {81, 81, 209},  {82, 82, 210},  {83, 83, 211},   {84, 93, 212},   {94, 103, 222},
      {104, 113, 232}, {114, 114, 242}, {115, 115, 243}, {116, 116, 244}, {117, 117, 245},
      {118, 118, 246}, {119, 119, 247}, {120, 127, 248}, {128, 129, 134}, {130, 130, 136},
      {131, 131, 137}, {132, 132, 138}, {133, 134, 139}, {135, 136, 141}, {137, 138, 143},
      {139, 140, 145}, {141, 255, -1},
  };
  int covered = 0;
  for (const Row& row : rows) {
    for (int scan = row.first; scan <= row.last; ++scan, ++covered) {
      KeyCode code = 77;
      const bool kept = ExtendedKeyCode(uint8_t(scan), code);
      EXPECT_EQ(kept, row.code >= 0) << "scan " << scan;
      if (kept && row.code >= 0) {
        EXPECT_EQ(code, row.code + scan - row.first) << "scan " << scan;
      }
    }
  }
  EXPECT_EQ(covered, 256);
}

TEST_F(ToolkitTest, KeystrokesBecomeCodesAndDroppedScanCodesAreSwallowed) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    KeyCode code;
  };
  const Case cases[] = {
      {"letter", {{'a', 30}}, 'a'},
      {"Enter", {bios::Enter}, 13},
      {"Ctrl-Y", {bios::Ctrl('Y')}, 25},
      {"F1", {bios::F1}, KeyF1},
      {"PgDn", {bios::PgDn}, KeyPgDn},
      {"Alt-F", {bios::AltF}, KeyAltF},
      {"Ctrl-F11 is Shift-Tab's code", {{0, 137}}, 143},
      {"Alt-F12 is Alt-E's code", {{0, 140}}, 146},
      {"F12", {{0, 134}}, 140},
      {"character 133 reads as the left button", {{133, 0}}, KeyMouseLeftButton},
      {"Alt-Esc, Alt-;, keypad 5 and Ctrl-Up are swallowed",
       {{0, 1}, {0, 39}, {0, 76}, {0, 141}, {'z', 44}},
       'z'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const KeyStroke& k : c.keys) console.Key(k);
    EXPECT_EQ(GetKeyEvent(), c.code);
    EXPECT_TRUE(console.ScriptDone());
  }
}

// The terminal's pointer is absolute, the program's mouse relative: each row (or
// column) of pointer travel is one step, however the reports come, and movement not
// yet read waits for the next call instead of being lost at the re-centring.
TEST_F(MouseKeyTest, EachRowOfTravelIsOneStep) {
  ASSERT_EQ(MouseAvailable, 1);
  ASSERT_EQ(MouseSensitivity, 1);
  using K = MouseEventKind;
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> moves;  // successive reports, each (columns, rows)
    std::optional<MouseEventKind> wheel;
    std::vector<KeyCode> codes;              // then the key 'k'
  };
  const KeyCode D = KeyMouseDown, U = KeyMouseUp, R = KeyMouseRight, L = KeyMouseLeft;
  const Case cases[] = {
      {"one row down", {{0, 1}}, {}, {D}},
      {"one row up", {{0, -1}}, {}, {U}},
      {"one column right", {{1, 0}}, {}, {R}},
      {"one column left", {{-1, 0}}, {}, {L}},
      {"six rows in one jump", {{0, 6}}, {}, {D, D, D, D, D, D}},
      {"six rows one at a time", {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}, {},
       {D, D, D, D, D, D}},
      {"vertical first, then sideways", {{2, 1}}, {}, {D, R, R}},
      {"wheel up", {}, K::WheelUp, {U}},
      {"wheel down", {}, K::WheelDown, {D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.Wait(kAfterCentring);
    if (c.wheel) console.Mouse(Wheel(*c.wheel));
    for (auto [columns, rows] : c.moves) console.MoveBy(columns, rows);
    // A key ends the first call that finds no movement.
    console.Wait(kAfterCentring).Key('k', 0);
    for (KeyCode code : c.codes) EXPECT_EQ(GetKeyEvent(), code);
    EXPECT_EQ(GetKeyEvent(), 'k');
    EXPECT_TRUE(console.ScriptDone());
    console.MoveTo(39, 12);
    console.Wait(kAfterCentring).Key('z', 0);
    while (GetKeyEvent() != 'z') {
    }
  }
}

namespace {
// Input that arrives between the centring and the first look at the mouse.
std::vector<InputEvent> arrivingAtFirstPass;
void DeliverArriving() {
  for (const InputEvent& e : arrivingAtFirstPass) ConsoleDeliver(e);
  arrivingAtFirstPass.clear();
}
}  // namespace

TEST_F(MouseKeyTest, MouseEventsBeforeKeysAndEachClickOnce) {
  struct Case {
    const char* name;
    std::vector<InputEvent> arriving;
    std::vector<KeyCode> codes;  // successive calls; a 'q' comes 300 ms later
  };
  const auto mouse = [](MouseEventKind kind, uint8_t button, int column = 39, int row = 12) {
    return InputEvent::Mouse({kind, button, column, row});
  };
  using K = MouseEventKind;
  const Case cases[] = {
      {"a key waiting beside a move comes by the next call",
       {mouse(K::Move, 0, 40), InputEvent::Key('x')},
       {KeyMouseRight, 'x', 'q'}},
      {"a press away from the pointer is a click, not a move (press-only terminals)",
       {mouse(K::Press, 0, 43), mouse(K::Release, 0, 43)},
       {KeyMouseLeftButton, 'q'}},
      {"there and back in one read: no step", {mouse(K::Move, 0, 39, 15), mouse(K::Move, 0)},
       {'q'}},
      {"a move, then a click: the step first, then the click",
       {mouse(K::Move, 0, 39, 13), mouse(K::Press, 0, 39, 13), mouse(K::Release, 0, 39, 13)},
       {KeyMouseDown, KeyMouseLeftButton, 'q'}},
      {"left click", {mouse(K::Press, 0), mouse(K::Release, 0)}, {KeyMouseLeftButton, 'q'}},
      {"right click", {mouse(K::Press, 1), mouse(K::Release, 1)}, {KeyMouseRightButton, 'q'}},
      {"a double click is taken once",
       {mouse(K::Press, 0), mouse(K::Release, 0), mouse(K::Press, 0), mouse(K::Release, 0)},
       {KeyMouseLeftButton, 'q'}},
      {"both buttons: nothing",
       {mouse(K::Press, 0), mouse(K::Press, 1), mouse(K::Release, 0), mouse(K::Release, 1)},
       {'q'}},
  };
  IdleHook = DeliverArriving;
  console.PointerUnknown();  // each case says where the pointer is
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleDeliver(mouse(K::Move, 0));  // the pointer back in the middle
    arrivingAtFirstPass = c.arriving;
    console.Wait(300).Key('q', 0);
    for (KeyCode code : c.codes) EXPECT_EQ(GetKeyEvent(), code);
    EXPECT_TRUE(console.ScriptDone());
  }
}

// A burst beyond the 15-key buffer with a pointer report in it: nothing is lost, and
// the report comes in its place. It reaches the driver once every key sent before it
// is in the buffer, and the driver's step then comes first, as on the PC with keys
// waiting in the buffer; the key sent after it comes last.
TEST_F(MouseKeyTest, APointerReportInABurstComesInItsPlace) {
  std::vector<InputEvent> burst(20, InputEvent::Key(0, ScanDown));
  burst.push_back(InputEvent::Mouse({MouseEventKind::Move, 0, 39, 14}));
  burst.push_back(InputEvent::Key('k'));
  console.Wait(kAfterCentring).Together(burst);
  std::vector<KeyCode> want(5, KeyDown);
  want.insert(want.end(), {KeyMouseDown, KeyMouseDown});
  want.insert(want.end(), 15, KeyDown);
  want.push_back('k');
  std::vector<KeyCode> got;
  while (got.size() < want.size()) got.push_back(GetKeyEvent());
  EXPECT_EQ(got, want);
  EXPECT_TRUE(console.ScriptDone());
  EXPECT_EQ(console.bells(), 0);
}

// A click while the program is not asking for the mouse (a field input, a prompt, a
// pause) is not replayed later as a new click; neither is a move.
TEST_F(MouseKeyTest, ClicksAndMovesWhileNotAskedAreNotKept) {
  console.Wait(kAfterCentring).Key('a', 0);
  EXPECT_EQ(GetKeyEvent(), 'a');  // the key is taken: the mouse is not asked now
  console.Wait(10).Click(0).Wait(10).MoveBy(0, 4).Wait(10).Key('b', 0);
  while (!KeyAvailable()) {
  }
  EXPECT_EQ(ReadRawKey(), 'b');  // as a line input reads the keyboard itself
  console.Wait(kAfterCentring).Key('c', 0);
  EXPECT_EQ(GetKeyEvent(), 'c');
  // A click during a pause: the second click of a double click, during the wait
  // after the first one.
  const auto click = [](uint8_t button) {
    return std::vector<InputEvent>{InputEvent::Mouse({MouseEventKind::Press, button, 39, 12}),
                                   InputEvent::Mouse({MouseEventKind::Release, button, 39, 12})};
  };
  console.Wait(kAfterCentring).Together(click(0)).Wait(50).Together(click(0));
  console.Wait(300).Key('d', 0);
  EXPECT_EQ(GetKeyEvent(), KeyMouseLeftButton);
  EXPECT_EQ(GetKeyEvent(), 'd');
}

// A terminal that reports presses only (X10, mode 9): each press is one click, it
// never reads as movement, and a press without a release never locks the keys.
TEST_F(MouseKeyTest, PressOnlyTerminalsClickOncePerPress) {
  console.Wait(kAfterCentring).Mouse({MouseEventKind::Press, 0, 41, 12});
  console.Wait(300).Key('a', 0);
  console.Wait(kAfterCentring).Mouse({MouseEventKind::Press, 0, 39, 20});
  console.Wait(300).Key('b', 0);
  EXPECT_EQ(GetKeyEvent(), KeyMouseLeftButton);
  EXPECT_EQ(GetKeyEvent(), 'a');
  EXPECT_EQ(GetKeyEvent(), KeyMouseLeftButton);
  EXPECT_EQ(GetKeyEvent(), 'b');
}

TEST_F(MouseKeyTest, AHeldButtonRepeatsAtMostFiveTimesASecond) {
  // The terminal has shown that it reports releases, so a press without one is held.
  console.Wait(kAfterCentring).Click(0);
  EXPECT_EQ(GetKeyEvent(), KeyMouseLeftButton);
  console.Wait(kAfterCentring).Press(0);
  uint64_t before = console.NowMs();
  for (int call = 0; call < 6; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(GetKeyEvent(), KeyMouseLeftButton);
    const uint64_t now = console.NowMs();
    EXPECT_GE(now - before, 200u);
    before = now;
  }
  // A key always comes through, and ends the repeat even if no release ever comes.
  console.Wait(kAfterCentring).Key('r', 0).Wait(kAfterCentring).Key('s', 0);
  EXPECT_EQ(GetKeyEvent(), 'r');
  EXPECT_EQ(GetKeyEvent(), 's');
}

TEST_F(ToolkitTest, WithoutAMouseOnlyKeysEndTheWait) {
  EXPECT_EQ(MouseAvailable, 0);
  EXPECT_EQ(MouseSensitivity, 0);
  EXPECT_FALSE(MousePresent());
  console.Wait(kAfterCentring).MoveBy(10, 10).Press(0).Wait(50).Key('m', 0);
  EXPECT_EQ(GetKeyEvent(), 'm');
}

TEST_F(MouseKeyTest, MouseDriverCalls) {
  EXPECT_TRUE(MousePresent());
  SetMousePosition(40, 13);
  uint8_t buttons = 9;
  uint16_t column = 0, row = 0;
  ReadMouseState(buttons, column, row);
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(column, 40);
  EXPECT_EQ(row, 13);
  EXPECT_FALSE(ButtonWasPressed(0));
  ConsoleDeliver(InputEvent::Mouse({MouseEventKind::Press, 1, 39, 12}));
  ConsoleDeliver(InputEvent::Mouse({MouseEventKind::Press, 0, 39, 12}));
  ReadMouseState(buttons, column, row);
  EXPECT_EQ(buttons, 3);
  EXPECT_TRUE(ButtonWasPressed(1));
  EXPECT_FALSE(ButtonWasPressed(1));  // the counter is emptied by asking
  EXPECT_TRUE(ButtonWasPressed(0));
}

namespace {
int idleCalls = 0;
std::vector<KeyCode> seenByHook;
void CountIdle() { ++idleCalls; }
void LowerToUpper(KeyCode& code) {
  seenByHook.push_back(code);
  if (code >= 'a' && code <= 'z') code = KeyCode(code - 32);
}
}  // namespace

TEST_F(ToolkitTest, HooksAndKeyClick) {
  idleCalls = 0;
  seenByHook.clear();
  IdleHook = CountIdle;
  KeyResultHook = LowerToUpper;
  ConsoleDeliver(InputEvent::Key('a'));  // already waiting
  EXPECT_EQ(GetKeyEvent(), 'A');
  EXPECT_EQ(idleCalls, 1);
  // The hook sees the translated code of an extended key, once.
  console.Key(0, 1).Key(bios::F10);
  EXPECT_EQ(GetKeyEvent(), KeyF10);
  EXPECT_EQ(seenByHook, (std::vector<KeyCode>{'a', KeyF10}));

  KeyClickOn = 1;
  console.Wait(0).Key('c', 0);
  ConsoleDeliver(InputEvent::Key('d'));
  const uint64_t before = console.NowMs();
  EXPECT_EQ(GetKeyEvent(), 'D');
  EXPECT_EQ(console.NowMs() - before, 5u);

  SetKeyEventDefaults();
  EXPECT_EQ(KeyClickOn, 0);
  EXPECT_EQ(GetKeyEvent(), 'c');
  EXPECT_EQ(seenByHook.size(), 3u);
}
