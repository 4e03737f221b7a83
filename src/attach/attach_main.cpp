// attach.exe: adds a file to a node's flow file in a Binkley-style outbound (binkd's), the
// companion that Zelkor's send runs once per marked file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attach/binkd_node.h"
#include "attach/flow_line.h"
#include "attach/layout.h"
#include "attach/privilege.h"
#include "attach/queue_commands.h"
#include "base/catalogue.h"
#include "base/version.h"
#include "fido/attach_ini.h"
#include "fido/fido_address.h"
#include "fido/flow_name.h"
#include "fido/outbound.h"
#include "fido/queue.h"
#include "fido/queue_plan.h"
#include "platform/directory.h"
#include "platform/errors.h"
#include "platform/locale_charset.h"
#include "platform/message_catalogue.h"
#include "platform/process.h"
#include "platform/user_dirs.h"

// LeakSanitizer (the sanitizer build only) stops the world through ptrace, which a set-user-id or
// set-group-id run refuses (it is not dumpable): the check would end every such run in error.
extern "C" int __lsan_is_turned_off() { return geteuid() != getuid() || getegid() != getgid() ? 1 : 0; }

using zelkor::AttachError;

namespace {

// The usage and what attach.exe does (a text of the catalogue: the Russian form here).
constexpr const char* kHelp = zelkor::TrId(
    "Запуск: attach.exe [-i] [-h] [--copy] [--] ПУТЬ АДРЕС [ОТ КОМУ]\n"
    "        attach.exe --where    (действующие attach.ini, настройки binkd и outbound)\n"
    "        attach.exe --list [АДРЕС]      attach.exe --remove АДРЕС СТРОКА\n"
    "        attach.exe --binkd-node [АДРЕС...]   (node, listed, defnode или none для каждого адреса;\n"
    "                   без АДРЕСА - по одному в строке со стандартного ввода)\n"
    "        attach.exe --version\n"
    "Добавляет ПУТЬ в файл потока АДРЕСА (зона:сеть/узел[.поинт][@домен]) в outbound, чтобы\n"
    "мейлер (binkd) его отправил. ОТ и КОМУ принимаются и не используются. Параметры идут\n"
    "первыми: всё начиная с ПУТИ - операнды, --help тоже.\n"
    "  -i  immediate (.ilo)    -h  hold (.hlo)    ни того, ни другого: обычная почта (.flo)\n"
    "  -i и -h вместе: hold; придержать важнее.\n"
    "attach.ini читается рядом с этой программой, иначе из $XDG_CONFIG_HOME/zelkor/ (по умолчанию\n"
    "~/.config/zelkor/), иначе из системного каталога настроек (zelkor/ в нём).\n"
    "attach.ini, который есть, но непригоден (нечитаемый, плохая строка), - ошибка (код 4).\n"
    "Outbound: OUTBOUND и ZONE в attach.ini, иначе настройки binkd\n"
    "(файл, названный в BINKD в attach.ini, иначе /etc/binkd/binkd.cfg), прочитанные так, как их\n"
    "читает binkd, с include (каждый файл один раз; петля называется и не проходится): домен\n"
    "после '@' (в любом регистре, с псевдонимами), иначе домен зоны адреса.\n"
    "Занятый узел (стоит его флаг .bsy) ждут BUSY_WAIT секунд (attach.ini; 10). Флаг\n"
    "забирается, когда процесса, который его поставил, уже нет, когда attach.exe поставил его больше\n"
    "FLAG_LIMIT секунд назад (60) или когда он старше KILL_OLD_BSY (attach.ini), иначе\n"
    "kill-old-bsy binkd (ни того, ни другого: никогда, как в binkd).\n"
    "ПУТЬ открывается с вашими правами: в очередь попадает только то, что вы можете прочитать.\n"
    "Строка - ПУТЬ, сделанный абсолютным, символьная ссылка не раскрывается (файл уходит под\n"
    "данным именем). На месте мейлер читает файл сам; копией (SPOOL КАТАЛОГ в attach.ini или\n"
    "--copy) делается целая копия открытого файла в КАТАЛОГ/UID/ЗОНА.СЕТЬ.УЗЕЛ.ПОИНТ/ (UID: ваш),\n"
    "получает имя, только когда записана целиком, и ставится в очередь как ^КОПИЯ: мейлер удаляет\n"
    "её после отправки. Копия делается там, где мейлер не смог бы прочитать файл, где служба binkd\n"
    "его не видит (/home, /root, /run/user, /tmp, /var/tmp) или где его имя значит для binkd другое\n"
    "(/proc, /dev).\n"
    "Спул держит свободным SPOOL_KEEP_FREE своей файловой системы (меньшее из 5%% и 256M) и\n"
    "принимает SPOOL_USER_LIMIT копий каждого пользователя (1G); сверх того копия отвергается (код 6).\n"
    "Файл, уже поставленный вами для узла, второй раз не добавляется (код 0, \"уже в очереди\");\n"
    "другой ваш файл с тем же именем в очереди узла отвергается (код 3).\n"
    "То, что создаётся (файлы потока, .bsy, каталоги), получает режимы каталога, в котором\n"
    "создаётся (outbound или спула), какой бы ни была umask. Ничего под outbound и спулом не\n"
    "открывается через символьную ссылку.\n"
    "Установленный set-user-id на владельца outbound, он очищает окружение, читает только\n"
    "системный attach.ini, ставит каждый ваш файл копией (спул, если SPOOL не говорит иного, -\n"
    "zelkor/ рядом с outbound), отдаёт ваши идентификаторы, как только ваш файл открыт, и\n"
    "показывает и убирает только строки, поставленные вами; мейлер и root ставят на месте.\n"
    "Строка входит в файл потока целиком или никак, и только в обычный файл.\n"
    "Отвергаются (код 3), потому что binkd не доставил бы их под их именем: имя, которое\n"
    "начинается или кончается пробельным символом или содержит '\"', '\\', ':' или управляющий\n"
    "символ, расширение из цифры 0-6 и '#', имя длиннее, чем отправляет binkd, путь длиннее\n"
    "строки файла потока.\n"
    "Коды возврата: 0 поставлен, 1 неверный вызов, 2 плохой адрес или неизвестный домен, 3 ПУТЬ не\n"
    "обычный файл, не читается или имя, которое binkd не доставит, 4 outbound неизвестен или\n"
    "attach.ini нельзя использовать, 5 узел занят, 6 файл потока или копия в спуле не записаны.\n"
    "--list печатает, что ждёт для АДРЕСА (для всех узлов, если он не дан), по строке на файл, как\n"
    "binkd читает файлы потока (отправленные строки '~' не показываются): адрес, флаг, размер или\n"
    "\"нет файла\", чей он (ваш, чужой, чей?) и строку, через табуляции, управляющие символы в ней\n"
    "экранированы (\\t, \\n, \\r, \\\\, \\xHH). Где чужие строки - их дело (set-user-id), они идут\n"
    "одной строкой на узел: адрес, \"-\", \"-\", \"чужих\" и сколько их.\n"
    "--remove помечает СТРОКУ (как её печатает --list, её путь или имя вашей копии) отправленной в\n"
    "файлах потока АДРЕСА под .bsy узла и удаляет её копию в спуле (код 3, если её нет в очереди\n"
    "для него или она не ваша).\n"
    "Каждая неудача называет свою причину одной строкой в стандартном потоке ошибок.\n");

const char kDefaultBinkdConfig[] = "/etc/binkd/binkd.cfg";

int Fail(AttachError code, const std::string& message) {
  std::fprintf(stderr, "attach.exe: %s\n", message.c_str());
  return static_cast<int>(code);
}

void Say(const std::string& lines) {
  size_t at = 0;
  while (at < lines.size()) {
    const size_t end = lines.find('\n', at);
    std::fprintf(stderr, "attach.exe: %s\n", lines.substr(at, end - at).c_str());
    at = end == std::string::npos ? lines.size() : end + 1;
  }
}

// The attach.ini, binkd configuration, outbound and spool a file would go through, one line each
// (zelkor --help shows these lines, so the two programs never disagree). The outbound is the one
// of an address without zone or domain.
void PrintWhere(const zelkor::Privilege& privilege, const std::string& ini) {
  // The names of the things (attach.ini, binkd, outbound, spool) are the same in every language.
  const auto say = [](const char* what, const std::string& text) {
    std::printf("  %-10s %s\n", what, text.c_str());
  };
  const auto line = [&](const char* what, const std::string& text, bool there) {
    say(what, there ? text : zelkor::TrLocal("%s (нет)", {text}));
  };
  line("attach.ini", ini, zelkor::PathExists(ini));
  zelkor::AttachIni settings;
  std::string message;
  if (!zelkor::ReadAttachIni(ini, settings, message)) {
    say("outbound", zelkor::TrLocal("нет: %s", {message}));
    return;
  }
  const std::string binkd = settings.binkd.empty() ? kDefaultBinkdConfig : settings.binkd;
  if (settings.outbound.empty())
    line("binkd", binkd, zelkor::PathExists(binkd));
  else
    say("binkd", zelkor::TrLocal("не читается: в attach.ini задан OUTBOUND"));
  zelkor::Outbound outbound;
  zelkor::FidoAddress address;
  std::vector<std::string> warnings;
  if (zelkor::FindOutbound(privilege, ini, "1/1", outbound, address, message, warnings) != AttachError::kNone)
    say("outbound", zelkor::TrLocal("нет: %s", {message}));
  else
    line("outbound", zelkor::TrLocal("%s (зона %s)", {outbound.dir, std::to_string(outbound.defaultZone)}),
         zelkor::PathExists(outbound.dir));
  if (!outbound.spool.empty()) line("spool", outbound.spool, zelkor::PathExists(outbound.spool));
}

// The attach.ini in effect: with the mailer's identity only the system's (the caller's own
// settings or a file beside a copy of the program must never choose where the mailer writes).
std::string AttachIniInEffect(const zelkor::Privilege& privilege) {
  const zelkor::UserDirs dirs = zelkor::UserDirsFromEnvironment();
  if (privilege.active) return dirs.system + "attach.ini";
  const std::string self = zelkor::ExecutablePath();
  return zelkor::PlaceAttachIni(self.substr(0, self.find_last_of('/') + 1), dirs);
}

// Queues path for the address: the file opened with the caller's rights, the caller's ids given
// up, then the one judgement of how, and the queueing.
int Queue(zelkor::Privilege& privilege, const std::string& path, const std::string& addressText,
          zelkor::Flavour flavour, bool copy) {
  if (path.find_first_of("\r\n") != std::string::npos)
    return Fail(AttachError::kBadPath, zelkor::WhyBinkdCannotSend(path));
  // Opened with the caller's own rights: only what the caller may read is ever queued, and a copy
  // is made of this very file.
  const int fd = zelkor::OpenAsCaller(privilege, path);
  if (fd < 0)
    return Fail(AttachError::kBadPath,
                errno == ENOENT ? zelkor::TrLocal("%s - не существующий обычный файл", {path})
                                : zelkor::TrLocal("%s: вам его не прочитать: %s",
                                                  {path, zelkor::ErrorText(zelkor::LastSystemError())}));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(AttachError::kBadPath, zelkor::TrLocal("%s - не существующий обычный файл", {path}));
  const std::string line = zelkor::AsCaller(privilege, [&] { return zelkor::FlowLineOf(path); });
  if (line.empty())
    return Fail(AttachError::kBadPath, zelkor::TrLocal("не удалось найти полный путь %s", {path}));
  if (const std::string why = zelkor::WhyBinkdCannotSend(line); !why.empty())
    return Fail(AttachError::kBadPath, line + ": " + why);
  // From here on nothing is done with the caller's rights, and he can no longer signal the process.
  if (const std::string why = zelkor::DropCallerIds(privilege); !why.empty())
    return Fail(AttachError::kWriteFailed, why);

  zelkor::Outbound outbound;
  zelkor::FidoAddress address;
  std::string message;
  if (addressText.empty()) return Fail(AttachError::kBadAddress, zelkor::TrLocal("не адрес: \"%s\"", {""}));
  std::vector<std::string> warnings;
  const AttachError found = zelkor::FindOutbound(privilege, AttachIniInEffect(privilege), addressText,
                                                 outbound, address, message, warnings);
  for (const std::string& w : warnings) Say(w);
  if (found != AttachError::kNone) return Fail(found, message);
  // Binkd's outbound, and an attach.exe with only the caller's rights: binkd came after attach.exe
  // was installed, or its set-user-id bit was taken away. Said before anything is taken.
  if (!outbound.mailersIdentity && access(outbound.dir.c_str(), W_OK) != 0 && errno == EACCES)
    return Fail(AttachError::kWriteFailed,
                zelkor::TrLocal("вам нельзя писать в outbound %s, а attach.exe работает с вашими правами: "
                                "установите его set-user-id и set-group-id на владельца outbound (от root, с "
                                "пакетом Debian: dpkg-reconfigure zelkor; подробнее в README.Debian)",
                                {outbound.dir}));
  const zelkor::Mailer mailer = zelkor::MailerFor(outbound, privilege.caller, zelkor::SetuidOwner());
  const zelkor::QueuePlan plan = zelkor::PlanQueue({.line = line,
                                                    .fd = fd,
                                                    .caller = privilege.caller,
                                                    .mailersIdentity = outbound.mailersIdentity,
                                                    .copyAsked = copy},
                                                   mailer, outbound);
  if (plan.refusal != AttachError::kNone) return Fail(plan.refusal, plan.message);
  const zelkor::QueueRequest request{
      .line = line, .fd = fd, .copy = plan.copy, .owner = privilege.caller, .mailer = mailer.id.uid};
  std::string report;
  const AttachError e =
      zelkor::QueueFile(zelkor::FlowFileOf(outbound, address, flavour), request, outbound, message, report);
  close(fd);
  Say(report);
  return e == AttachError::kNone ? 0 : Fail(e, message);
}

// Makes the process plain and takes the caller's language and charset (before a set-user-id start
// clears the environment: the language only as Russian or English, the charset only as one this
// program knows); why it cannot go on, or empty.
std::string StartUp(zelkor::Privilege& privilege) {
  // A write past the file size limit fails with EFBIG (and the flow file is cut back) instead of
  // ending the process.
  signal(SIGXFSZ, SIG_IGN);
  const bool setId = geteuid() != getuid() || getegid() != getgid();
  const zelkor::Language language =
      zelkor::ChooseLanguage([](const char* name) -> const char* { return std::getenv(name); });
  const std::string codeset = setId ? zelkor::KnownCharset(zelkor::LocaleCodeset()) : zelkor::LocaleCodeset();
  const std::string self = zelkor::ExecutablePath();
  if (!setId)
    zelkor::UseCatalogue(language, zelkor::CatalogueDir(self.substr(0, self.find_last_of('/') + 1)), codeset);
  if (std::string why = zelkor::StartPrivileged(privilege); !why.empty()) return why;
  // With the mailer's identity only the catalogue the build installs (a message catalogue is code
  // to a program that trusts it), read in a clean environment: nothing the caller set reaches it.
  if (setId) zelkor::UseCatalogue(language, zelkor::InstalledCatalogueDir(), codeset);
  return zelkor::RaiseLimits();
}

}  // namespace

int main(int argc, char** argv) {
  zelkor::Privilege privilege;
  if (const std::string why = StartUp(privilege); !why.empty()) return Fail(AttachError::kWriteFailed, why);
  bool immediate = false, hold = false, copy = false;
  std::vector<std::string> words;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--help") {
      std::fputs((zelkor::TrLocal(kHelp) + zelkor::TrLocal("\nДействует:\n")).c_str(), stdout);
      PrintWhere(privilege, AttachIniInEffect(privilege));
      return 0;
    } else if (options && a == "--version") {
      std::printf("attach.exe %s\n", zelkor::kVersion);
      return 0;
    } else if (options && a == "--where") {
      PrintWhere(privilege, AttachIniInEffect(privilege));
      return 0;
    } else if (options && (a == "--list" || a == "--remove")) {
      return zelkor::QueueCommand(a, std::vector<std::string>(argv + i + 1, argv + argc),
                                  AttachIniInEffect(privilege), privilege);
    } else if (options && a == "--binkd-node") {
      return zelkor::BinkdNodeCommand(std::vector<std::string>(argv + i + 1, argv + argc),
                                      AttachIniInEffect(privilege), kDefaultBinkdConfig, privilege);
    } else if (options && a == "-i") {
      immediate = true;
    } else if (options && a == "-h") {
      hold = true;
    } else if (options && a == "--copy") {
      copy = true;
    } else {
      options = false;  // the first operand ends the options
      words.push_back(a);
    }
  }
  if (words.size() != 2 && words.size() != 4)
    return Fail(AttachError::kUsage,
                zelkor::TrLocal("запуск: attach.exe [-i] [-h] [--copy] ПУТЬ АДРЕС [ОТ КОМУ]"));
  const zelkor::Flavour flavour = hold        ? zelkor::Flavour::kHold
                                  : immediate ? zelkor::Flavour::kImmediate
                                              : zelkor::Flavour::kNormal;
  return Queue(privilege, words[0], words[1], flavour, copy);
}
