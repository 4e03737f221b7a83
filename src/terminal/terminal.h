// The real terminal: its set-up and restoration, the display and the key source on it, and the
// hand-over to child programs.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "screen/seams.h"
#include "terminal/key_decoder.h"
#include "terminal/presenter.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminfo.h"

namespace zelkor {

class TerminalSession : public Display, public KeySource {
 public:
  // Takes the terminal on the given descriptors, speaking the locale's charset (codeset, as
  // LocaleCodeset gives it; main has asked for it already). Check IsTerminal first.
  TerminalSession(int inFd, int outFd, const std::string& codeset);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  static bool IsTerminal(int fd);

  // Raw mode, the alternate screen, the keypad and keyboard modes; signal handlers that give the
  // terminal back on every signal whose default ends the process, on SIGTSTP (and take it again
  // on SIGCONT); SIGPIPE ignored. Throws ProgramExit (code 1, a message naming the failed step)
  // on the first set-up call that fails, with everything done so far undone.
  void Start();
  // Everything back as it was found. Safe to call more than once.
  void Restore();
  // Hands the terminal to a child program, and takes it back with a full repaint to follow.
  void Suspend();
  void Resume();
  // Between Suspend and Resume: writes a line of CP866 text on the normal screen, below what the
  // child left there, and waits for one key press, which is consumed.
  void WaitKeyOnNormalScreen(const Cp866Text& line);
  // Writes text on the normal screen (after Restore).
  void WriteNormal(const std::string& text);

  // The locale's charset for names and typed text, with the cells a character takes.
  TextCodec Codec() const {
    TextCodec codec = traits_.charset.Codec();
    codec.SetModifiersJoin(traits_.modifiersJoin);
    return codec;
  }

  void Show(const ScreenKit& kit) override;
  void Fetch(KeyQueue& queue, int timeoutMs) override { FetchOrWake(queue, timeoutMs, -1); }
  void FetchOrWake(KeyQueue& queue, int timeoutMs, int wakeFd) override;
  bool TakeMouse(MouseEvent& event) override;
  bool InputWaiting() const override { return !decoded_.empty() || leaving_ > 0; }
  // Mouse reports on with the other modes, off with them (around child programs, at every
  // exit); off until asked.
  void ReportMouse(bool on) override;

 private:
  void Write(const std::string& bytes);
  void EnterModes();
  void LeaveModes();
  std::string EnterSequence() const;  // alternate screen, modes on, cursor hidden
  std::string LeaveSequence() const;  // modes off, screen cleared, normal screen, cursor shown
  void KeepSequencesForHandlers();    // the signal handlers' copies of both
  void UpdateSize();
  void Repaint();
  // What a terminal too small for the screen shows instead (in its charset).
  std::string TooSmallNotice() const;
  // Reads what was typed, waiting up to timeoutMs for the first key, or until wakeFd (when not
  // -1) is readable.
  void ReadKeys(int timeoutMs, int wakeFd);
  // Whether the terminal is too small for the screen, which is then not shown.
  bool TooSmall() const { return rows_ < kScreenRows || cols_ < kScreenCols; }
  // While the screen is not shown: drops what was typed up to an Esc (which starts leaving_) or
  // a Ctrl+C.
  void SwallowUnseenKeys();
  // Under GNU screen: takes out of keys an Esc that comes within kScreenEscPairMs after an Esc.
  void DropSecondEscOfAPair(std::vector<TerminalInput>& keys, int64_t nowMs);
  // Takes Ctrl+Z out of keys, stopping the program for each.
  void StopOnSuspendKey(std::vector<TerminalInput>& keys);

  int in_, out_;
  bool started_ = false;
  bool suspended_ = false;
  bool linuxConsole_ = false;
  bool mouse_ = false;
  int rows_ = 25, cols_ = 80;
  bool tooSmall_ = false;
  int noticeRows_ = 0, noticeCols_ = 0;  // the size the notice on the screen names
  // The Escs still to hand the program after an Esc pressed while it was too small: more than
  // any way out of the program takes.
  static constexpr int kMostLeavingEscs = 16;
  int leaving_ = 0;
  // Running in a GNU screen window (STY set), and when the last Esc came there (-1: another key
  // came after it).
  bool underScreen_ = false;
  static constexpr int64_t kScreenEscPairMs = 500;
  int64_t lastEscMs_ = -1;
  TerminalTraits traits_;
  Presenter presenter_;
  KeyDecoder decoder_;
  int escDelayMs_ = 100;
  std::string keypadOn_, keypadOff_;  // terminfo smkx, rmkx
  const ScreenKit* lastKit_ = nullptr;
  // Typed keys waiting for the keyboard buffer to be empty, and mouse events among them.
  std::deque<TerminalInput> decoded_;
  struct Saved;
  std::unique_ptr<Saved> saved_;
  TerminalSignals signals_;
};

}  // namespace zelkor
