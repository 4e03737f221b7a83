// Holding back the signals that end the program while a step must finish.
#pragma once

namespace zelkor {

// While it lives, a hang-up, TERM, INT or QUIT waits instead of ending the program, so a step that
// must finish (an attach command and its log record) is not cut short. When it ends, a signal
// that came meanwhile acts (the terminal's handler ends the program as it always does). Programs
// started meanwhile get every signal as usual (platform/process.h).
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  // Whether one of them came and waits.
  bool Pending() const;
};

}  // namespace zelkor
