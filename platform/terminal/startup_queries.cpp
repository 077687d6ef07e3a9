#include "platform/terminal/startup_queries.h"

namespace {

// The row the probe is written on: not row 1, where a position report would read
// like modified F3 (CSI 1 ; m R).
constexpr int kProbeRow = 2;

}  // namespace

void AppendUtf8Probe(std::string& out, DecoderState& state) {
  out += "\x1b[" + std::to_string(kProbeRow) + "H";  // CUP: column 1 of the probe row
  out += "\xc3\xa9";                                 // é in UTF-8
  out += "\x1b[6n";                                  // DSR: report the cursor position
  state.awaitedPositions.push_back({PositionQuestion::Utf8Probe, kProbeRow});
}

bool ProbeAnswered(const TerminalReports& reports) { return reports.utf8ProbeColumn > 0; }

// One glyph from column 1: column 2 for one character, 3 for two bytes shown apart.
bool ProbeSaysUtf8(const TerminalReports& reports) { return reports.utf8ProbeColumn == 2; }

void AppendRepeatProbe(std::string& out, DecoderState& state) {
  out += "\x1b[" + std::to_string(kProbeRow) + "H";  // CUP: column 1 of the probe row
  out += "\xe2\x96\x91";                             // the light shade in UTF-8
  out += "\x1b[1b";                                  // REP: once more
  out += "\x1b[6n";                                  // DSR: report the cursor position
  state.awaitedPositions.push_back({PositionQuestion::RepeatProbe, kProbeRow});
}

bool RepeatProbeAnswered(const TerminalReports& reports) { return reports.repeatProbeColumn > 0; }

// The glyph and its repeat from column 1.
bool RepeatProbeSaysRepeats(const TerminalReports& reports) {
  return reports.repeatProbeColumn == 3;
}

void AppendTerminalTypeQuery(std::string& out, DecoderState& state) {
  out += "\x1b[>c";
  state.awaitingReports = true;
}

void AppendCursorShapeQuery(std::string& out, DecoderState& state) {
  // DECRQSS for DECSCUSR (which cursor shape is set), then DA1, which every terminal
  // answers: its reply ends the wait (GNU screen, rxvt-unicode and the Linux console
  // leave DECRQSS unanswered).
  out += "\x1bP$q q\x1b\\\x1b[c";
  state.awaitingReports = true;
}
