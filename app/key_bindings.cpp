/*
 * Scans a screen's table in order for each key; the first match decides, so a later duplicate is
 * never reached.
 */
#include "app/key_bindings.h"

#include "screen/key_events.h"

KeyOutcome DispatchKey(KeyTable table, KeyCode key, int subject) {
  for (const KeyBinding& binding : table) {
    if (binding.key != key) continue;
    // Null in bindings built from an outcome alone, such as Esc's Leave.
    if (binding.action != nullptr) binding.action(subject);
    return binding.outcome;
  }
  return KeyOutcome::Stay;
}

KeyOutcome AwaitOutcome(KeyTable table, int subject) {
  for (;;) {
    const KeyOutcome outcome = DispatchKey(table, GetKeyEvent(), subject);
    if (outcome != KeyOutcome::Stay) return outcome;
  }
}
