// The emulated PC's console services, driven through the scripted backend.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/scripted_console.h"

namespace {

Registers Bios(uint8_t function, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint8_t al = 0) {
  Registers r;
  r.setAx(function, al);
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  BiosVideoCall(r);
  return r;
}

Registers Mouse(uint16_t function, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = function;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  MouseDriverCall(r);
  return r;
}

TEST(ConsoleWriter, WritesGlyphsAndObeysControlCharacters) {
  ScriptedConsole console;
  AttachScripted(console);
  SetTextAttribute(0x1E);
  ConsoleClear();
  ConsoleWrite("ab\rc\x07");
  EXPECT_EQ(RowText(1, 1, 3), "cb ");
  EXPECT_EQ(AttrAt(1, 1), 0x1E);
  EXPECT_EQ(console.bells(), 1) << "7 beeps and prints nothing";
  ConsoleWrite("\n\x01\x1B");  // a line feed keeps the column; other bytes are glyphs
  EXPECT_EQ(CharAt(2, 2), 0x01);
  EXPECT_EQ(CharAt(3, 2), 0x1B);
  ConsoleSetCursor(80, 25);
  ConsoleWrite("Z");
  EXPECT_EQ(CharAt(80, 24), 'Z') << "writing past the last cell scrolls the screen up";
  EXPECT_EQ(CharAt(1, 1), ' ');
  EXPECT_EQ(AttrAt(1, 25), 0x1E) << "the new row is blank in the current colour";
}

TEST(BiosVideo, CursorAndModeAndAdapterQuestions) {
  ScriptedConsole console;
  AttachScripted(console);
  Bios(0x02, 0, 0, 0x0C3F);  // row 13, column 64
  Bios(0x01, 0, 0x0E00);     // lines 14, 0: hidden
  const Registers r = Bios(0x03);
  EXPECT_EQ(r.dh(), 12);
  EXPECT_EQ(r.dl(), 63);
  EXPECT_EQ(r.ch(), 14);
  EXPECT_EQ(r.cl(), 0);
  EXPECT_EQ(Bios(0x0F).al(), 3);
  EXPECT_EQ(Bios(0x1C, 0, 7).al(), 0x1C) << "a VGA answers the first question";
  SetEmulatedAdapter(EmulatedAdapter::Cga);
  EXPECT_NE(Bios(0x1C, 0, 7).al(), 0x1C);
  EXPECT_NE(Bios(0x12, 0x32).al(), 0x12);
  EXPECT_EQ(Bios(0x12, 0x10, 0xFFFF).cx, 0xFFFF) << "a CGA answers none";

  ScriptedConsole mono(false, true);
  AttachScripted(mono);
  EXPECT_EQ(Bios(0x0F).al(), 7);
}

TEST(Keyboard, ExtendedKeysComeAsZeroThenScanCode) {
  ScriptedConsole console;
  console.Key(bios::Down).Text("a");
  AttachScripted(console);
  EXPECT_EQ(ReadRawKey(), 0);
  EXPECT_EQ(ReadRawKey(), 80);
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadRawKey(), 'a');
  EXPECT_FALSE(KeyAvailable()) << "the first look after input does not wait";
  EXPECT_THROW(KeyAvailable(), ScriptExhausted) << "waiting with nothing left fails at once";
}

TEST(Keyboard, DelayPassesVirtualTimeOnly) {
  ScriptedConsole console;
  AttachScripted(console);
  DelayMs(200);
  EXPECT_EQ(console.NowMs(), 200u);
}

// The driver as the program uses it: centre the pointer, then read how far it went.
TEST(MouseDriver, ReadingsAreCentrePlusPointerTravelSinceCentring) {
  ScriptedConsole console(true);
  console.PointerUnknown().MoveTo(10, 5);
  AttachScripted(console);
  EXPECT_NE(ReadLowMemoryWord(0x00CC), 0);
  EXPECT_EQ(Mouse(0).ax, 0xFFFF);
  Mouse(4, 0, 319, 103);  // the first report says where the pointer is: no travel
  Registers r = Mouse(3);
  EXPECT_EQ(r.cx / 8, 40) << "at rest the reading is the centre cell";
  EXPECT_EQ(r.dx / 8, 13);

  ScriptedConsole moved(true);
  moved.Wait(10).MoveBy(3, -2);  // arrives after the centring
  AttachScripted(moved);
  Mouse(0);
  Mouse(4, 0, 319, 103);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_FALSE(KeyAvailable());  // the second look waits, and the move arrives
  // One step a reading, vertical first: two rows up, then three columns right, each
  // taken when the program centres again.
  const int expected[][2] = {{40, 11}, {40, 11}, {42, 13}, {42, 13}, {42, 13}, {40, 13}};
  for (const auto& reading : expected) {
    r = Mouse(3);
    EXPECT_EQ(r.cx / 8, reading[0]);
    EXPECT_EQ(r.dx / 8, reading[1]);
    Mouse(4, 0, 319, 103);
  }
}

TEST(MouseDriver, WheelStepsTwoRows) {
  ScriptedConsole console(true);
  console.Wait(10).Mouse({MouseEventKind::WheelDown, 0, 39, 12});
  AttachScripted(console);
  Mouse(0);
  Mouse(4, 0, 319, 103);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(Mouse(3).dx / 8, 15);
}

TEST(MouseDriver, AClickInOneReadIsSeenDownOnceAndCounted) {
  ScriptedConsole console(true);
  console.Together({InputEvent::Mouse({MouseEventKind::Press, 0, 39, 12}),
                    InputEvent::Mouse({MouseEventKind::Release, 0, 39, 12})});
  AttachScripted(console);
  Mouse(0);
  Mouse(4, 0, 319, 103);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(Mouse(3).bx, 1) << "the press is not lost to the release in the same read";
  EXPECT_EQ(Mouse(3).bx, 1) << "shown until the program takes it";
  EXPECT_EQ(Mouse(5, 0).bx, 1);
  EXPECT_EQ(Mouse(5, 0).bx, 0) << "asking empties the press counter";
  EXPECT_EQ(Mouse(3).bx, 0) << "and takes the click";
}

TEST(MouseDriver, AbsentWithoutMouseReporting) {
  ScriptedConsole console(false);
  AttachScripted(console);
  EXPECT_EQ(ReadLowMemoryWord(0x00CC), 0);
}

TEST(StatusPort, AlternatesSoRetraceWaitsEnd) {
  ScriptedConsole console;
  AttachScripted(console);
  bool retrace = false, drawing = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t s = ReadPort(kStatusPort);
    retrace |= (s & 0x08) != 0;
    drawing |= (s & 0x01) == 0;
  }
  EXPECT_TRUE(retrace && drawing);
  EXPECT_EQ(StatusPortReads(), 4);
}

TEST(Pacing, SlideStepsTakeTimeAndShowAFrameAtBoundedRate) {
  ScriptedConsole console;
  AttachScripted(console);
  const int before = console.presents();
  for (int i = 0; i < 80; ++i) PaceVideoStep();
  EXPECT_GE(console.NowMs(), 150u);
  EXPECT_LE(console.NowMs(), 200u);
  const int frames = console.presents() - before;
  EXPECT_GE(frames, 8);
  EXPECT_LE(frames, 12);
}

std::string TakeKeys() {
  std::string taken;
  while (KeyAvailable()) taken += char(ReadRawKey());
  return taken;
}

// A terminal hands over a burst at once, far beyond the 15-key buffer: every key
// comes through in order and without a beep, while no more than kArrivedRoom events
// are ever taken from the terminal ahead of the program (the rest stays there).
TEST(Keyboard, EveryKeyOfABurstComesThroughInOrderAndTheTerminalIsReadAsRoomAllows) {
  ScriptedConsole console;
  std::vector<InputEvent> burst;
  std::string sent;
  for (size_t i = 0; i < 3 * kArrivedRoom + 7; ++i) {
    sent += char('a' + i % 26);
    burst.push_back(InputEvent::Key(uint8_t(sent.back())));
  }
  sent += char(CharEsc);
  burst.push_back(InputEvent::Key(CharEsc, ScanEsc));
  console.Together(burst);
  AttachScripted(console);
  std::string taken;
  size_t mostWaiting = 0;
  while (KeyAvailable()) {
    taken += char(ReadRawKey());
    mostWaiting = std::max(mostWaiting, ConsoleArrivedEvents());
    DelayMs(1);  // a pause looks for more input, as the program does between keys
  }
  EXPECT_TRUE(taken == sent) << taken.size() << " keys taken of " << sent.size();
  EXPECT_LE(mostWaiting, kArrivedRoom);
  EXPECT_GT(mostWaiting, kArrivedRoom / 2) << "the burst was read in large parts";
  EXPECT_EQ(console.bells(), 0);
}

// A question that guards data drops what waits behind the buffer too.
TEST(Keyboard, DroppedTypeaheadIncludesWhatWaitsBehindTheBuffer) {
  ScriptedConsole console;
  AttachScripted(console);
  for (int i = 0; i < 100; ++i) ConsoleDeliver(InputEvent::Key('a'));
  ASSERT_GT(ConsoleArrivedEvents(), 0u);
  ConsoleDropTypeahead(0);
  EXPECT_TRUE(ConsoleKeysEmpty());
  EXPECT_EQ(ConsoleArrivedEvents(), 0u);
  ConsoleDeliver(InputEvent::Key('b'));
  EXPECT_EQ(TakeKeys(), "b");
}

TEST(Keyboard, PastedTextGoesToAFieldOnlyAndIsThrownAwayElsewhere) {
  ScriptedConsole console;
  AttachScripted(console);
  const auto paste = [](std::string_view text) {
    for (char c : text) ConsoleDeliver(InputEvent::Pasted(uint8_t(c)));
  };
  // Outside a field: every character would be a command (160 is Alt-D's code).
  paste("\xa0sort me");
  paste("again");  // the same paste, split over two reads: still one beep
  EXPECT_EQ(TakeKeys(), "");
  EXPECT_EQ(console.bells(), 1);
  ConsoleDeliver(InputEvent::Key('k'));
  paste("x");  // a new paste after a key: a new beep
  EXPECT_EQ(TakeKeys(), "k");
  EXPECT_EQ(console.bells(), 2);

  // A paste sent right behind the Enter that opens the field goes into the field: it
  // is decided when the program asks for the key after the Enter.
  ConsoleDeliver(InputEvent::Key(CharEnter, ScanEnter));
  paste("name");
  EXPECT_EQ(ReadRawKey(), CharEnter);
  ConsoleTextInput(true);
  EXPECT_EQ(TakeKeys(), "name");
  ConsoleTextInput(false);

  // In a field: all of it, beyond the 15 typed keys the buffer holds, in order with
  // the keys typed around it; what the field leaves is dropped when it ends.
  ConsoleTextInput(true);
  ConsoleDeliver(InputEvent::Key('<'));
  paste(std::string(40, 'p'));
  ConsoleDeliver(InputEvent::Key('>'));
  EXPECT_EQ(TakeKeys(), "<" + std::string(40, 'p') + ">");
  paste(std::string(2000, 'q'));
  EXPECT_EQ(ReadRawKey(), 'q');
  ConsoleTextInput(false);
  EXPECT_TRUE(ConsoleKeysEmpty()) << "what a paste leaves does not act as commands";
  ConsoleTextInput(true);
  paste(std::string(2000, 'q'));
  EXPECT_EQ(TakeKeys().size(), 1024u) << "a field gets at most what it could use";
  EXPECT_EQ(console.bells(), 2);
}

}  // namespace

namespace {

// What a question that guards data sees: nothing typed before it showed (in the
// buffer or still unread), nothing in its first guardMs, and keys again from then on.
TEST(Keyboard, DroppedTypeaheadIsEverythingBeforeAndDuringTheGuard) {
  ScriptedConsole console;
  console.Text("x").Wait(699).Text("y").Wait(1).Text("z");
  AttachScripted(console);
  ConsoleDeliver(InputEvent::Key('a'));
  ConsoleDeliver(InputEvent::Key(0, ScanDown));
  EXPECT_EQ(ReadRawKey(), 'a');
  EXPECT_EQ(ReadRawKey(), 0);  // the scan code of Down waits
  ConsoleDropTypeahead(700);
  EXPECT_EQ(ReadRawKey(), 'z') << "a, Down's scan code, x (unread) and y (at 699 ms) dropped";
  EXPECT_EQ(console.NowMs(), 700u);
}

}  // namespace
