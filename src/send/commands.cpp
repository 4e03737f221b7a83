#include "send/commands.h"

#include "base/cp866.h"
#include "program/popup.h"
#include "program/program.h"
#include "screen/keystrokes.h"
#include "screen/line_editor.h"
#include "send/run_command.h"
#include "send/shell_quote.h"

namespace zelkor {
namespace {

// The command text as the system takes it: the editor's CP866 converted back, except that the
// name Ctrl+Enter put in keeps its own bytes, so a name with characters CP866 lacks still works.
std::string CommandText(const ShortString& edited, const std::string& nameUtf8) {
  const std::string& text = edited.str();
  if (!nameUtf8.empty()) {
    const std::string name866 = Utf8ToCp866(nameUtf8);
    const size_t at = text.find(name866);
    if (at != std::string::npos)
      return Cp866ToUtf8(text.substr(0, at)) + nameUtf8 + Cp866ToUtf8(text.substr(at + name866.size()));
  }
  return Cp866ToUtf8(text);
}

}  // namespace

Next ViewEntry(Program& p) {
  if (p.listing.Count() == 0) return Next::kAfterKey;
  const DirEntry& e = p.listing.Entry(p.picker.cursorIndex);
  if (e.isDirectory) return Next::kAfterKey;
  p.runner.Run(p.settings.viewer + " " + ShellQuoteName(e.name), ChildScreen::kHandOver);
  return Next::kRedraw;
}

Next CommandPrompt(Program& p) {
  ScreenKit& kit = p.kit;
  OpenMessagePopup(p, 0x1B, 0x1E, "");
  ShortString text = p.commandLine.buffer;
  const std::string name = p.commandLine.name;
  p.commandLine.buffer = ShortString();
  p.commandLine.name.clear();
  const EditLineField field{.prompt = ShortString(Utf8ToCp866("Команда : ")),
                            .row = 14,
                            .col = 10,
                            // 49 cells, as a 48-character field with its cursor cell; the
                            // text scrolls in them, so a long name from Ctrl+Enter goes in whole.
                            .maxLen = static_cast<int>(kShortStringMax),
                            .width = 49,
                            .promptAttr = 0x1B,
                            .textAttr = 0x0F,
                            .ctrlAttr = 0x0C};
  const bool escaped = EditLine(kit, field, text);
  CloseMessagePopup(p);
  if (escaped) return Next::kAfterKey;
  p.commandLine.buffer = text;
  const std::string command = CommandText(text, name);
  if (text.str().find(Utf8ToCp866(name)) != std::string::npos) p.commandLine.name = name;
  // As typed: a full-screen program gets the terminal, and the command's own redirections hold.
  p.runner.Run(command, ChildScreen::kHandOverThenWait);
  p.listing.RememberEntry(p.picker.cursorIndex);
  return Next::kReload;
}

Next CommandWithEntry(Program& p) {
  if (p.listing.Count() == 0) return Next::kAfterKey;
  const std::string word = ShellQuoteName(p.listing.Entry(p.picker.cursorIndex).name);
  const std::string shown = Utf8ToCp866(word);
  // A name that would not fit the prompt whole would run a command on some other name.
  if (shown.size() > kShortStringMax) {
    ShowErrorPopup(p, "  Имя длиннее строки команды (255 символов)");
    return Next::kAfterKey;
  }
  p.commandLine.name = word;
  p.commandLine.buffer = ShortString(shown);
  // The character EDh has F9's KeyCode: the picker's next key opens the command prompt with the name.
  p.kit.StuffKey(Keystroke(0, KeyCodeOf(kKeyF9)));
  return Next::kAfterKey;
}

}  // namespace zelkor
