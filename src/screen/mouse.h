// Mouse events: what the terminal reports of the mouse, beside the keystrokes. They never enter
// the keyboard buffer; the picker, the pop-ups that wait for a key and the line editor take them
// from the screen kit (ScreenKit::TakeMouse, WaitInput, WaitKeyOrClick).
#pragma once

#include <cstdint>

namespace zelkor {

struct MouseEvent {
  enum class Action : uint8_t {
    kPress,      // a button went down
    kRelease,    // a button went up (which one, the old report form does not say)
    kDrag,       // the pointer moved with a button held
    kWheelUp,    // the wheel turned away from the user
    kWheelDown,  // the wheel turned towards the user
  };
  enum class Button : uint8_t { kLeft, kMiddle, kRight, kNone };

  Action action = Action::kPress;
  Button button = Button::kLeft;
  int row = 1, col = 1;  // the screen cell under the pointer, 1-based
  bool shift = false, alt = false, ctrl = false;
  int64_t timeMs = 0;  // when it came, on a clock that only runs forward
  // Set by the screen kit: this press is the second of a double click (same button, same cell,
  // soon after the first).
  bool doubleClick = false;

  // A button pressed: what a pop-up waiting for a key takes as a key.
  bool IsClick() const { return action == Action::kPress && button != Button::kNone; }
};

// The longest pause between the two presses of a double click.
inline constexpr int64_t kDoubleClickMs = 400;

}  // namespace zelkor
