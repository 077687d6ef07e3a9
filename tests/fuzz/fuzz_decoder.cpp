// The terminal input decoder on arbitrary bytes arriving at arbitrary times: it
// never crashes, never yields a key the PC keyboard could not give, never makes more
// events than it was given bytes (the console's bound on what it reads rests on
// that), and never keeps more than a bounded tail of an unfinished sequence.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/terminal/input_decoder.h"

namespace {

// Scan codes of keys without a character that a PC keyboard gives.
bool ExtendedScanExists(uint8_t scan) {
  return scan == 3 || scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
         (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) ||
         (scan >= 71 && scan <= 73) || scan == 75 || scan == 77 ||
         (scan >= 79 && scan <= 141) || (scan >= 145 && scan <= 147) ||
         (scan >= 151 && scan <= 163);
}

void Check(const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::Kind::Key) {
      if (e.key.character == 0 && !ExtendedScanExists(e.key.scanCode)) std::abort();
      if (e.key.character != 0 && e.key.scanCode > 53) std::abort();
    } else {
      const MouseEvent& m = e.mouse;
      if (m.column < 0 || m.row < 0 || m.button > 2) std::abort();
    }
  }
}

}  // namespace

// The input is a series of reads: a byte of milliseconds since the last read, a byte
// of length, then that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecoderState state;
  // Both ways of reading text: UTF-8, and UTF-8 or Latin-1 as the bytes say.
  if (size > 0 && (data[0] & 0x80)) state.charset = InputCharset::Guess;
  // And as at start, with the answers to the start-up questions awaited.
  if (size > 0 && (data[0] & 0x40)) {
    state.awaitingReports = true;
    state.awaitedPositions.push_back({PositionQuestion::Utf8Probe, 2});
  }
  // With st's forms and a terminfo entry's.
  if (size > 0 && (data[0] & 0x20)) {
    state.keyForms = KeyFormsForTerminal("st-256color", {{"\x1b\t", {0, 15}}, {"\x1bO2P", {0, 61}}});
  }
  size_t given = 0, made = 0;
  uint64_t now = 1000;
  std::vector<InputEvent> events;
  size_t i = 0;
  while (i + 2 <= size) {
    now += data[i];
    const size_t length = std::min<size_t>(data[i + 1] % 64, size - i - 2);
    const char* bytes = reinterpret_cast<const char*>(data + i + 2);
    i += 2 + length;
    events.clear();
    const int64_t deadline = DecoderDeadline(state);
    if (deadline >= 0 && uint64_t(deadline) <= now) DecodeTimeout(now, state, events);
    DecodeInput(std::string_view(bytes, length), now, state, events);
    Check(events);
    given += length;
    made += events.size();
    if (made > given) std::abort();
    if (state.pending.size() > kMaxPendingBytes) std::abort();
  }
  events.clear();
  DecodeTimeout(now + 10000, state, events);
  Check(events);
  if (made + events.size() > given) std::abort();
  if (!state.pending.empty()) std::abort();
  return 0;
}
