// zelkor: the program's entry. Wires the real terminal, clock, drives and command runner into
// the program and maps its ways out onto exit codes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/startup.h"
#include "base/catalogue.h"
#include "base/cp866.h"
#include "base/unicode_text.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/directory_watch.h"
#include "platform/locale_charset.h"
#include "platform/message_catalogue.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "program/program.h"
#include "send/run_command.h"
#include "send/shell_quote.h"
#include "terminal/terminal.h"

namespace {

// Runs commands with the terminal handed over to them when they need it.
class TerminalRunner : public zelkor::CommandRunner {
 public:
  explicit TerminalRunner(zelkor::TerminalSession& terminal) : terminal_(terminal) {}
  zelkor::RunResult Run(const std::string& text, zelkor::ChildScreen mode, bool reportDir = false) override {
    if (mode == zelkor::ChildScreen::kKeep || mode == zelkor::ChildScreen::kKeepOutput)
      return zelkor::RunInterpreter(zelkor::CommandInterpreter(), text, true, reportDir,
                                    mode == zelkor::ChildScreen::kKeepOutput);
    terminal_.Suspend();
    const zelkor::RunResult r = zelkor::RunInterpreter(zelkor::CommandInterpreter(), text, false, reportDir);
    if (mode == zelkor::ChildScreen::kHandOverThenWait)
      terminal_.WaitKeyOnNormalScreen(zelkor::Tr("Нажмите любую клавишу..."));
    terminal_.Resume();
    return r;
  }

 private:
  zelkor::TerminalSession& terminal_;
};

// The usage, then the files in effect for this user and whether each is there; the words in the
// locale's charset (TrLocal), the paths as they are.
void PrintHelp(const std::string& homeDir) {
  using zelkor::TrLocal;
  std::fputs(TrLocal("Использование: zelkor [АДРЕС]\n"
                     "Полноэкранная отправка файлов для узла FidoNet: отметьте файлы, и F5 отдаст\n"
                     "каждый из них attach.exe (он лежит рядом с zelkor) с АДРЕСОМ и выбранным флагом.\n"
                     "Клавиши: их показывает F1 в программе. Подробнее: man zelkor.\n")
                 .c_str(),
             stdout);
  const zelkor::FilePlaces files = zelkor::PlaceFiles(homeDir, zelkor::UserDirsFromEnvironment());
  std::fputs(
      TrLocal("\nФайлы (%s):\n", {files.portable ? TrLocal("переносная копия: zelkor.ini рядом с программой")
                                                 : TrLocal("установленная копия")})
          .c_str(),
      stdout);
  // The words in a column as wide as attach.exe's below (ten characters).
  const auto line = [](const char* what, const std::string& path, const char* missing) {
    std::string label = zelkor::TrUtf8(what);
    label.append(std::max<size_t>(10, zelkor::TextCodec::Utf8().Decode(label).size()) + 1 -
                     zelkor::TextCodec::Utf8().Decode(label).size(),
                 ' ');
    std::fputs(("  " + zelkor::Utf8ToCharset(label, zelkor::TextCharset()) + path +
                (zelkor::PathExists(path) ? std::string() : TrLocal(missing)) + "\n")
                   .c_str(),
               stdout);
  };
  line(zelkor::TrId("настройки"), files.settings, zelkor::TrId(" (нет: настройки по умолчанию)"));
  line(zelkor::TrId("отметки"), files.list, zelkor::TrId(" (ещё нет: его пишет F2)"));
  line(zelkor::TrId("журнал"), files.log, zelkor::TrId(" (ещё нет)"));
  line(zelkor::TrId("каталоги"), files.hotlist, zelkor::TrId(" (ещё нет: его пишет Ins в списке Ctrl+\\)"));
  line(zelkor::TrId("attach"), homeDir + "attach.exe", zelkor::TrId(" (нет: F5 не сможет отправить)"));
  if (!zelkor::PathExists(homeDir + "attach.exe")) return;
  // Where a send would go, as attach.exe itself finds it, so the two never disagree.
  const zelkor::RunResult where =
      zelkor::RunInterpreter("/bin/sh", zelkor::ShellQuote(homeDir + "attach.exe") + " --where 1>&2", true);
  std::fputs((TrLocal("\nОтправка (attach.exe --where):\n") + where.errorOutput).c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.empty()) args.emplace_back();
  const std::string self = zelkor::ExecutablePath();
  if (!self.empty()) args[0] = self;
  // The version holds no text: it is said before anything is set up (scripts ask for it often).
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zelkor %s\n", zelkor::kVersion);
    return 0;
  }
  // The language first: every text from here on, --help's too, is in it.
  // What goes to the streams is in the locale's charset, as the screen is and names are.
  const auto env = [](const char* name) -> const char* { return std::getenv(name); };
  const std::string codeset = zelkor::LocaleCodeset();  // once: the C library reads the locale for it
  zelkor::UseCatalogue(zelkor::ChooseLanguage(env), zelkor::CatalogueDir(zelkor::HomeDirFromArg0(args[0])),
                       codeset);

  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintHelp(zelkor::HomeDirFromArg0(args[0]));
    return 0;
  }
  // An address never starts with '-': such a word is an option this program does not have.
  if (argc > 1 && argv[1][0] == '-') {
    std::fputs(zelkor::TrLocal("zelkor: нет такого параметра: %s\n"
                               "Использование: zelkor [АДРЕС]   (подробнее: zelkor --help)\n",
                               {argv[1]})
                   .c_str(),
               stderr);
    return 2;
  }
  if (!zelkor::TerminalSession::IsTerminal(STDIN_FILENO) ||
      !zelkor::TerminalSession::IsTerminal(STDOUT_FILENO)) {
    std::fputs(zelkor::TrLocal("zelkor: нужен терминал (стандартный ввод и вывод должны быть им)\n").c_str(),
               stderr);
    return 1;
  }

  zelkor::TerminalSession terminal(STDIN_FILENO, STDOUT_FILENO, codeset);
  zelkor::SystemClock clock;
  zelkor::DirectoryServices dirs(zelkor::DirectoryServices::SystemRoots());
  TerminalRunner runner(terminal);
  zelkor::ScreenKit kit(terminal, terminal, clock);
  kit.SetTextCodec(terminal.Codec());
  zelkor::DirectoryWatch watch;
  zelkor::Program program(kit, dirs, watch, runner);
  program.frame.userDirs = zelkor::UserDirsFromEnvironment();
  program.frame.defaultViewer = [] {
    return zelkor::DefaultViewer(std::getenv("PAGER"), zelkor::OnPath("sensible-pager", std::getenv("PATH")));
  };

  try {
    terminal.Start();
  } catch (const zelkor::ProgramExit& e) {
    std::fprintf(stderr, "%s\n", e.message.c_str());  // in the locale's charset already
    return e.code;
  }
  int code = 0;
  std::string message;
  try {
    code = zelkor::RunZelkor(program, args);
    kit.Present();
  } catch (const zelkor::ProgramExit& e) {
    code = e.code;
    message = e.message;
  }
  terminal.Restore();
  if (code == 255) terminal.WriteNormal("^C\r\n");
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  return code;
}
