// The real terminal: its set-up and restoration, the display and the key source on it, and the
// hand-over to child programs.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "screen/seams.h"
#include "terminal/key_decoder.h"
#include "terminal/presenter.h"

namespace zelkor {

class TerminalSession : public Display, public KeySource {
 public:
  // Takes the terminal on the given descriptors. Check IsTerminal first.
  TerminalSession(int inFd, int outFd);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  static bool IsTerminal(int fd);

  // Raw mode, the alternate screen, the keyboard protocols; signal handlers that restore the
  // terminal on SIGINT, SIGTERM, SIGHUP, SIGQUIT and fatal signals.
  void Start();
  // Everything back as it was found. Safe to call more than once.
  void Restore();
  // Hands the terminal to a child program, and takes it back with a full repaint to follow.
  void Suspend();
  void Resume();
  // Writes text on the normal screen (after Restore).
  void WriteNormal(const std::string& text);

  void Show(const ScreenKit& kit) override;
  void Fetch(KeyQueue& queue, int timeoutMs) override;

 private:
  void Write(const std::string& bytes);
  void EnterModes();
  void LeaveModes();
  std::string LeaveSequence() const;  // modes off, normal screen, cursor shown
  void UpdateSize();
  void Repaint();
  void ReadKeys(int timeoutMs);

  int in_, out_;
  bool started_ = false;
  bool suspended_ = false;
  bool linuxConsole_ = false;
  int rows_ = 25, cols_ = 80;
  bool tooSmall_ = false;
  Presenter presenter_;
  KeyDecoder decoder_;
  int escDelayMs_ = 100;
  const ScreenKit* lastKit_ = nullptr;
  std::deque<uint16_t> decoded_;  // typed keys waiting for the keyboard buffer to be empty
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// The colour mode the environment asks for: COLORTERM truecolor/24bit or terminfo RGB/Tc give
// 24-bit; 256 colours; 16; else 8.
ColourMode DetectColourMode();

}  // namespace zelkor
