// What a key does on a screen. Every screen that reacts to keys keeps its keys in one
// table of bindings and hands each key it reads to DispatchKey; a key its table does
// not name does nothing there. Which keys end a screen, and how a question reads its
// answer, is in the table too.
#pragma once

#include <cstdint>
#include <span>

#include "platform/key_codes.h"

// What becomes of the screen once the key's action has run.
enum class KeyOutcome : uint8_t {
  Stay,   // the screen reads the next key
  Leave,  // the screen ends
  Yes,    // a question's answers
  No,
};

struct KeyBinding {
  KeyCode key;
  // Called with the screen's subject (the area in hand, where a screen has one).
  void (*action)(int subject);
  KeyOutcome outcome;

  constexpr KeyBinding(KeyCode code, void (*run)(int))
      : key(code), action(run), outcome(KeyOutcome::Stay) {}
  constexpr KeyBinding(KeyCode code, KeyOutcome end) : key(code), action(nullptr), outcome(end) {}
};

using KeyTable = std::span<const KeyBinding>;

// Runs the action that table binds key to, with subject, and returns the binding's
// outcome; Stay, having done nothing, for a key the table does not name.
KeyOutcome DispatchKey(KeyTable table, KeyCode key, int subject = 0);

// Reads keys (GetKeyEvent), dispatching each, until one ends the screen or answers;
// returns that outcome. At least one key is always read.
KeyOutcome AwaitOutcome(KeyTable table, int subject = 0);
