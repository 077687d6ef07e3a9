// Console services of the emulated PC: video memory, BIOS video (int 10h), the
// colour adapter's status port, the console writer, the keyboard buffer, the mouse
// driver (int 33h), the timer delay and the speaker.
//
// All of it is plain module state; a ConsoleBackend attached with ConsoleAttach
// presents it and feeds it. Every operation here is usable before a backend is
// attached (input then never arrives).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_backend.h"

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kStatusPort = 0x3DA;

// An x86 register record for BiosVideoCall and MouseDriverCall.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  void setAx(uint8_t h, uint8_t l) { ax = uint16_t(h << 8 | l); }
  void setBx(uint8_t h, uint8_t l) { bx = uint16_t(h << 8 | l); }
  void setCx(uint8_t h, uint8_t l) { cx = uint16_t(h << 8 | l); }
  void setDx(uint8_t h, uint8_t l) { dx = uint16_t(h << 8 | l); }
};

// Resets every piece of console state to a freshly booted colour PC (mode 3, grey
// on black blank screen, cursor 6..7 at the top left, empty buffers) and attaches
// backend, which may be null. The backend decides mono/colour and mouse presence.
void ConsoleAttach(ConsoleBackend* backend);
ConsoleBackend* AttachedBackend();

// --- video memory and BIOS ---------------------------------------------------

// The 80 x 25 cell array (kVideoBytes) at segment B800h or B000h; both name the
// one adapter's memory. Never null.
uint8_t* VideoMemory(uint16_t segment);

// int 10h: 01h cursor lines, 02h set cursor, 03h read cursor, 0Fh mode and page,
// 12h and 1Ch the EGA/VGA questions (answered as a VGA). Other functions do nothing.
void BiosVideoCall(Registers& regs);

// Reads an I/O port. 3DAh answers alternately "in retrace" and "drawing" so that
// code waiting for a retrace never hangs; every other port reads FFh.
uint8_t ReadPort(uint16_t port);
// How often the status port was read since ConsoleAttach (for tests of the retrace wait).
int StatusPortReads();

// Which adapter the BIOS answers for: a VGA answers the EGA/VGA questions, a CGA
// none of them (so the toolkit then times its accesses to the retrace).
enum class EmulatedAdapter : uint8_t { Vga, Cga };
void SetEmulatedAdapter(EmulatedAdapter adapter);
void DisableInterrupts();
void EnableInterrupts();

// Lets a moment of the emulated display pass: a burst of screen copies (a slide
// step) is then seen on the real screen as one picture of an animation instead of
// all at once. Presents at a bounded frame rate.
void PaceVideoStep();

// Presents the screen now (the backend skips unchanged cells).
void ConsolePresent();
// Presents the screen the program ends on (see VideoView::lastFrame).
void ConsolePresentLast();

// --- console writer -----------------------------------------------------------

uint8_t TextAttribute();
void SetTextAttribute(uint8_t attribute);
int ConsoleWindowRows();
// Whole screen blank in TextAttribute, cursor to (1, 1).
void ConsoleClear();
// Bytes at the cursor in TextAttribute: 7 rings the bell, 13 goes to column 1,
// 10 goes down a row (scrolling at row 25), everything else is a glyph.
void ConsoleWrite(std::string_view bytes);
void ConsoleWriteLine(std::string_view bytes);
// Bytes at the cursor as glyphs only, control codes included, advancing like
// ConsoleWrite: for text from a file, which must not ring or move the cursor.
void ConsoleWriteGlyphs(std::string_view bytes);
// 1-based column and row.
void ConsoleSetCursor(int column, int row);
// What the console writer wrote since the last ConsoleClear (for the shell after exit).
const std::string& ConsoleTranscript();

// --- keyboard, timer, speaker -------------------------------------------------

// True while a keystroke waits; does not take it. The first question after some
// input only looks; asked again with nothing come, it blocks until input (or a lone
// Esc's deadline, or a signal) arrives, so a polling loop costs no CPU.
bool KeyAvailable();
// Whether the keystroke ReadRawKey took last came from a paste.
bool ConsoleKeyWasPasted();
// True when no keystroke waits, without asking the backend for more (tests).
bool ConsoleKeysEmpty();
// Takes one keystroke, waiting for it: its character, or 0 and then on the next
// call the scan code.
uint8_t ReadRawKey();
// A line input is on (true) or over (false). While it is on, pasted text goes into
// the keyboard buffer for it (up to 1 KB, beside the 15 typed keys the buffer holds);
// at any other time a paste is thrown away with one beep, since its characters
// would act as commands. When it is over, pasted text it did not take is dropped.
// Whether a paste is taken is decided once the keys typed before it are taken.
void ConsoleTextInput(bool on);
// Typed keys beyond the buffer's 15 wait behind it, in order with the pointer
// reports sent between them, and move up as the program takes keys; none is dropped.
// A terminal hands over a burst at once (a lagging link, an auto-typer, tmux
// send-keys), far more than 15 keys. While this many events wait, the terminal is not
// read at all, so the kernel and the terminal hold the rest and memory stays bounded.
constexpr size_t kArrivedRoom = 4096;
// How many events wait behind the keyboard buffer (tests).
size_t ConsoleArrivedEvents();

// For a question that guards data, once it shows: drops the keys and clicks waiting
// in the buffer and behind it, reads and decodes everything the terminal has sent so
// far and drops the keys and clicks among it (the terminal's answers to its queries
// are taken as usual, the pointer's moves kept), then drops every key and click that
// arrives in the next guardMs: only a key pressed after the question shows answers.
void ConsoleDropTypeahead(int guardMs);

void DelayMs(int ms);
void SoundOn(int hz);
void SoundOff();

// --- mouse driver ---------------------------------------------------------------

// The word at an absolute low-memory address; 00CCh/00CEh hold the int 33h vector,
// which is non-zero only when a mouse driver is installed.
uint16_t ReadLowMemoryWord(uint16_t address);
// int 33h: 0 reset (AX FFFFh and BX 2 when installed), 3 buttons and position,
// 4 set position, 5 press counter of button BX.
void MouseDriverCall(Registers& regs);

// Delivers input that arrived from the backend behind what arrived before it (tests
// may call it directly, beyond the room the backend is held to).
void ConsoleDeliver(const InputEvent& event);
