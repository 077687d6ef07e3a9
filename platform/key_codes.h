// The key vocabulary, named once: the PC keyboard's scan codes (what the BIOS gives
// after a 0 character), the characters of the control keys, and the one-byte key
// codes that the event reader makes of them (an extended key is its scan code +
// 128, or + 6 above 127; the mouse has 128 to 133). The input decoder, the toolkit,
// every screen and the tests use these names.
#pragma once

#include <cstdint>

using KeyCode = uint8_t;

// --- scan codes (enhanced keyboard BIOS) ---------------------------------------

constexpr uint8_t ScanEsc = 1;
constexpr uint8_t ScanCtrl2 = 3, ScanCtrl6 = 7, ScanCtrlMinus = 12, ScanBackspace = 14;
constexpr uint8_t ScanTab = 15;  // also Shift-Tab, after a 0 character
constexpr uint8_t ScanAltQ = 16, ScanAltW = 17, ScanAltE = 18, ScanAltR = 19, ScanAltP = 25;
constexpr uint8_t ScanCtrlBracket = 27, ScanEnter = 28;
constexpr uint8_t ScanAltA = 30, ScanAltD = 32, ScanAltF = 33;
constexpr uint8_t ScanCtrlBackslash = 43;
constexpr uint8_t ScanF1 = 59, ScanF3 = 61, ScanF10 = 68;  // F2..F9 lie between
constexpr uint8_t ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75, ScanRight = 77;
constexpr uint8_t ScanEnd = 79, ScanDown = 80, ScanPgDn = 81, ScanIns = 82, ScanDel = 83;
constexpr uint8_t ScanShiftF1 = 84, ScanCtrlF1 = 94, ScanAltF1 = 104;  // + 0..9 up to F10
constexpr uint8_t ScanCtrlLeft = 115, ScanCtrlRight = 116, ScanCtrlEnd = 117;
constexpr uint8_t ScanCtrlPgDn = 118, ScanCtrlHome = 119;
constexpr uint8_t ScanAlt1 = 120, ScanAlt9 = 128, ScanAlt0 = 129;  // Alt-1..Alt-8 from 120
constexpr uint8_t ScanAltMinus = 130, ScanAltEquals = 131, ScanCtrlPgUp = 132;
constexpr uint8_t ScanF11 = 133, ScanF12 = 134, ScanShiftF11 = 135, ScanShiftF12 = 136;
constexpr uint8_t ScanCtrlF11 = 137, ScanCtrlF12 = 138, ScanAltF11 = 139, ScanAltF12 = 140;
constexpr uint8_t ScanCtrlUp = 141, ScanCtrlDown = 145, ScanCtrlIns = 146, ScanCtrlDel = 147;
constexpr uint8_t ScanAltHome = 151, ScanAltUp = 152, ScanAltPgUp = 153, ScanAltLeft = 155;
constexpr uint8_t ScanAltRight = 157, ScanAltEnd = 159, ScanAltDown = 160, ScanAltPgDn = 161;
constexpr uint8_t ScanAltIns = 162, ScanAltDel = 163;

// --- characters of the control keys ----------------------------------------------

constexpr uint8_t CharBackspace = 8, CharTab = 9, CharEnter = 13, CharEsc = 27;
// Ctrl with a letter: 1 for A to 26 for Z.
constexpr uint8_t CtrlChar(char letter) { return uint8_t(letter & 0x1F); }

// --- key codes (what GetKeyEvent returns) ------------------------------------------

constexpr KeyCode KeyMouseUp = 128;
constexpr KeyCode KeyMouseDown = 129;
constexpr KeyCode KeyMouseLeft = 130;
constexpr KeyCode KeyMouseRight = 131;
constexpr KeyCode KeyMouseRightButton = 132;
constexpr KeyCode KeyMouseLeftButton = 133;

constexpr KeyCode KeyCtrlA = CtrlChar('A'), KeyCtrlE = CtrlChar('E'), KeyCtrlG = CtrlChar('G');
constexpr KeyCode KeyCtrlO = CtrlChar('O'), KeyCtrlT = CtrlChar('T'), KeyCtrlX = CtrlChar('X');
constexpr KeyCode KeyCtrlY = CtrlChar('Y');
constexpr KeyCode KeyBackspace = CharBackspace, KeyTab = CharTab, KeyEnter = CharEnter;
constexpr KeyCode KeyEsc = CharEsc;

// An extended key's code below scan code 128.
constexpr KeyCode ExtendedKey(uint8_t scan) { return KeyCode(scan + 128); }

constexpr KeyCode KeyShiftTab = ExtendedKey(ScanTab);
constexpr KeyCode KeyAltR = ExtendedKey(ScanAltR);
constexpr KeyCode KeyAltA = ExtendedKey(ScanAltA);
constexpr KeyCode KeyAltD = ExtendedKey(ScanAltD);
constexpr KeyCode KeyAltF = ExtendedKey(ScanAltF);
constexpr KeyCode KeyF1 = ExtendedKey(ScanF1);
constexpr KeyCode KeyF10 = ExtendedKey(ScanF10);
constexpr KeyCode KeyHome = ExtendedKey(ScanHome);
constexpr KeyCode KeyUp = ExtendedKey(ScanUp);
constexpr KeyCode KeyPgUp = ExtendedKey(ScanPgUp);
constexpr KeyCode KeyLeft = ExtendedKey(ScanLeft);
constexpr KeyCode KeyRight = ExtendedKey(ScanRight);
constexpr KeyCode KeyEnd = ExtendedKey(ScanEnd);
constexpr KeyCode KeyDown = ExtendedKey(ScanDown);
constexpr KeyCode KeyPgDn = ExtendedKey(ScanPgDn);
constexpr KeyCode KeyIns = ExtendedKey(ScanIns);
constexpr KeyCode KeyDel = ExtendedKey(ScanDel);

static_assert(KeyAltA == 158 && KeyAltD == 160 && KeyAltF == 161 && KeyAltR == 147);
static_assert(KeyF1 == 187 && KeyF10 == 196 && KeyUp == 200 && KeyDel == 211);
