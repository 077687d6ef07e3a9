// The questions zelo asks the terminal at start. Each piece appends its bytes and
// tells the decoder what answer to expect, so that the answer is taken as a report
// and never as keys. Terminals answer in the order asked, and the cursor-shape
// piece ends with DA1, which every terminal answers: it goes last, and its reply
// ends the wait for all the others.
#pragma once

#include <string>

#include "platform/terminal/input_decoder.h"

// Where the locale is not UTF-8: é (C3 A9, no byte 80h-9Fh that an 8-bit terminal
// would read as a control) at the start of row 2, then a cursor position report. A
// terminal that decodes UTF-8 moves one column, an 8-bit one two (Ã©). Sent before
// the first frame, whose clear wipes it.
void AppendUtf8Probe(std::string& out, DecoderState& state);
// Whether the probe's answer came and says that the terminal decodes UTF-8.
bool ProbeAnswered(const TerminalReports& reports);
bool ProbeSaysUtf8(const TerminalReports& reports);

// Where zelo writes UTF-8: whether the terminal repeats a glyph beyond ASCII (REP).
// The light shade, the backdrop's glyph, at the start of the probe row, CSI 1 b, then
// a cursor position report: a terminal that repeated it reports column 3; one that
// knows no REP, or repeats only ASCII (tmux 3.3a), column 2. Wiped by the first
// frame's clear like the UTF-8 probe.
void AppendRepeatProbe(std::string& out, DecoderState& state);
// Whether the probe's answer came, and whether it says that the glyph was repeated.
bool RepeatProbeAnswered(const TerminalReports& reports);
bool RepeatProbeSaysRepeats(const TerminalReports& reports);

// The secondary device attributes (DA2): which terminal it is. GNU screen answers
// 83 first ('S'), tmux 84, xterm 41.
void AppendTerminalTypeQuery(std::string& out, DecoderState& state);
constexpr int kGnuScreenType = 83;

// DECRQSS for the cursor shape (DECSCUSR), then DA1. Always the last piece.
void AppendCursorShapeQuery(std::string& out, DecoderState& state);
