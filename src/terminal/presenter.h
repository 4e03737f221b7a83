// The presenter: mirrors the screen model to a terminal, sending only what changed.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "screen/screen_kit.h"
#include "terminal/terminal_writer.h"

namespace zelkor {

class Presenter {
 public:
  // eraseKeepsColour: the terminal erases with the current colours (terminfo's bce), so a run of
  // blanks can be sent as an erase instead of one blank per cell.
  Presenter(ColourMode mode, bool cursorShapes, bool eraseKeepsColour = false, TerminalTraits traits = {})
      : speech_(std::make_unique<TerminalSpeech>(
            TerminalSpeech{mode, cursorShapes, eraseKeepsColour, std::move(traits)})),
        writer_(*speech_) {}

  // The bytes that bring the terminal from the last frame to this one: cell changes (glyphs in
  // the terminal's charset, colours as the mode allows), then the cursor. A shown cursor takes
  // the foreground colour of the cell under it, as a PC's cursor does, where the terminal allows.
  // What the terminal shows is remembered from frame to frame, so only what changed is sent: a
  // colour only the half of it (foreground or background) that changed, the cursor the shortest
  // way.
  std::string Frame(const ScreenKit& kit);
  // The next frame redraws everything (after a resize or a child program).
  void Invalidate() { valid_ = false; }
  // Whether the screen's bottom-right cell is the terminal's last one (a terminal of 80x25),
  // where writing it could scroll: only then is it drawn the way the traits say. In a larger
  // terminal it is written straight, so nothing is pushed past column 80.
  void SetCornerIsLast(bool last);

 private:
  TerminalPen PenOf(uint8_t attr, const Dac& dac) const;
  // This frame's cells as the terminal is to show them.
  void Want(const ScreenKit& kit);
  // Draws the cells that differ from want_, in the order that takes fewer bytes.
  void PaintChanges(std::string& out);
  // How the bottom-right cell is drawn now.
  BottomRight Corner() const { return cornerIsLast_ ? speech_->traits.bottomRight : BottomRight::kDirect; }

  std::unique_ptr<const TerminalSpeech> speech_;  // held apart: the writer and its trials point at it
  TerminalWriter writer_;
  bool cornerIsLast_ = true;
  bool valid_ = false;
  // The table the cells shown have their marks' numbers from, and how often it had renumbered
  // them then: when either changes, those numbers say nothing any more.
  const MarkTable* marks_ = nullptr;
  unsigned renumbered_ = 0;
  TerminalCells want_{};
};

// Where 24-bit colour is not to be had: the nearest of xterm's 256 colours (cube and greys).
int Nearest256(uint32_t rgb);

}  // namespace zelkor
