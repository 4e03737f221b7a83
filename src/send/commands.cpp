#include "send/commands.h"

#include "base/catalogue.h"
#include "base/cp866.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "program/popup.h"
#include "program/program.h"
#include "screen/keystrokes.h"
#include "screen/line_editor.h"
#include "send/run_command.h"
#include "send/shell_quote.h"

namespace zelkor {

Next ViewEntry(Program& p) {
  if (p.listing.Count() == 0) return Next::kAfterKey;
  const DirEntry& e = p.listing.Entry(p.picker.cursorIndex);
  if (e.isDirectory) return Next::kAfterKey;
  const std::string viewer = ViewerCommand(p);
  const RunResult r = p.runner.Run(viewer + " " + ShellQuoteName(e.name), ChildScreen::kHandOver);
  // What the shell wrote about it went with the normal screen: say it here. 127 and 126 are the
  // shell's own words for a command it did not find and one it could not start.
  if (r.error)
    ShowErrorPopup(p, TrUtf8("  Программа просмотра (VIEWER) не запустилась:"),
                   "  " + CommandInterpreter() + ": " + ErrorText(r.error),
                   TrUtf8("  Командный интерпретатор не запускается: проверьте COMSPEC."));
  else if (r.status == 127 || r.status == 126)
    ShowErrorPopup(p, TrUtf8("  Программа просмотра (VIEWER) не запустилась:"), "  " + viewer,
                   r.status == 127
                       ? TrUtf8("  Команда не найдена (код 127). Укажите в VIEWER программу, которая "
                                "есть, в файле настроек (его называет zelkor --help).")
                       : TrUtf8("  Команда не запускается (код 126): нет права на запуск? Исправьте "
                                "VIEWER в файле настроек (его называет zelkor --help)."));
  return Next::kRedraw;
}

Next CommandPrompt(Program& p, std::string& lastDir) {
  lastDir.clear();
  ScreenKit& kit = p.kit;
  OpenMessagePopup(p, 0x1B, 0x1E, "");
  std::u32string text = std::move(p.commandLine.buffer);
  p.commandLine.buffer.clear();
  const EditLineField field{.prompt = ShortString(Tr("Команда : ").bytes()),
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
  // The system takes a command only up to a NUL: what it would run is not what was typed.
  if (text.find(U'\0') != std::u32string::npos) {
    ShowErrorPopup(p, TrUtf8("  Команда содержит нулевой символ (^P ^@): не выполнена"));
    return Next::kAfterKey;
  }
  // As typed, in the locale's charset (a name put in with Ctrl+Enter keeps its own bytes): a
  // full-screen program gets the terminal, and the command's own redirections hold.
  lastDir = p.runner.Run(kit.Codec().Encode(text), ChildScreen::kHandOverThenWait, true).lastDir;
  p.listing.RememberEntry(p.picker.cursorIndex);
  return Next::kReload;
}

Next CommandWithEntry(Program& p) {
  if (p.listing.Count() == 0) return Next::kAfterKey;
  std::u32string word = p.kit.Codec().Decode(ShellQuoteName(p.listing.Entry(p.picker.cursorIndex).name));
  // A name that would not fit the prompt whole would run a command on some other name.
  if (word.size() > kShortStringMax) {
    ShowErrorPopup(p, TrUtf8("  Имя длиннее строки команды (255 символов)"));
    return Next::kAfterKey;
  }
  p.commandLine.buffer = std::move(word);
  // The character EDh has F9's KeyCode: the picker's next key opens the command prompt with the name.
  p.kit.StuffKey(Keystroke(0, KeyCodeOf(kKeyF9)));
  return Next::kAfterKey;
}

}  // namespace zelkor
