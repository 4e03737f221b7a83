#include "picker/outbound_view.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "base/catalogue.h"
#include "base/cp866.h"
#include "base/escaped.h"
#include "outbound/queue.h"
#include "picker/selection.h"
#include "picker/status_line.h"
#include "platform/errors.h"
#include "platform/user_dirs.h"
#include "program/list_popup.h"
#include "program/popup.h"
#include "program/program.h"
#include "screen/keystrokes.h"
#include "send/run_command.h"
#include "send/send.h"
#include "send/shell_quote.h"

namespace zelkor {
namespace {

std::string Padded(std::string text, size_t width) {
  text.resize(std::max(text.size() + 1, width), ' ');
  return text;
}

// A size in the column's ten cells, as the status line gives it, so a larger file never
// pushes the path aside.
std::string SizeText(uint64_t size) { return size == 0 ? "0" : FormatEntrySize(size); }

// Why a flow file was not read, in the screen's words: "path: reason" with the system's reason
// (as attach.exe says it, in the same language) put shortly where it is one the reading gives;
// an unknown reason is left out.
DrawnText UnreadFlowFile(const ScreenKit& kit, const std::string& problem, int cells) {
  const size_t colon = problem.rfind(": ");
  const std::string path = colon == std::string::npos ? problem : problem.substr(0, colon);
  const std::string reason = colon == std::string::npos ? std::string() : problem.substr(colon + 2);
  struct Known {
    std::error_code said;
    const char* shortly;
  } const kKnown[] = {
      {std::make_error_code(std::errc::permission_denied), TrId("нет прав на чтение")},
      {std::make_error_code(std::errc::no_such_file_or_directory), TrId("его уже нет")},
      {std::make_error_code(std::errc::io_error), TrId("ошибка чтения с диска")},
      {std::make_error_code(std::errc::too_many_symbolic_link_levels), TrId("петля ссылок")},
      {make_error_code(PlatformError::kNotRegularFile), TrId("не обычный файл")},
      {make_error_code(PlatformError::kForeignLink), TrId("ссылка чужого пользователя")},
  };
  std::string why;
  for (const Known& k : kKnown)
    if (reason == ErrorText(k.said)) why = ": " + Tr(k.shortly).bytes();
  const DrawnText head = SpellCp866(Tr("  Не прочитан: ").bytes());
  const DrawnText tail = SpellCp866(why);
  DrawnText line = head;
  const DrawnText fitted = FitPathFront(kit.Spell(path), cells - CellsOf(head) - CellsOf(tail));
  line.insert(line.end(), fitted.begin(), fitted.end());
  line.insert(line.end(), tail.begin(), tail.end());
  return FitDrawn(line, cells);
}

// One queued file in cells: [address] flavour, size (or "нет файла", or "?" where this user may
// not look), whose it is when not the user's ("чужой": another's; "чей?": nothing tells), the
// flow line's path with its action, cut at the front when long.
DrawnText QueueLine(const ScreenKit& kit, const QueuedFile& f, bool withAddress, size_t cells,
                    unsigned user) {
  std::string head;
  if (withAddress) head += Padded(FidoAddressText(f.address), 17);
  head += Padded(FlavourName(f.flavour), 10);
  head += Padded(f.exists ? SizeText(f.size) : f.hidden ? "?" : Tr("нет файла").bytes(), 11);
  if (f.owner != std::to_string(user)) head += (f.owner.empty() ? Tr("(чей?) ") : Tr("(чужой) ")).bytes();
  DrawnText line = SpellCp866(head);
  DrawnText path = kit.Spell((f.action != 0 ? std::string(1, f.action) : std::string()) + f.path);
  const int room = static_cast<int>(cells) - CellsOf(line);
  if (CellsOf(path) > room) path = FitPathEnd(path, room);
  line.insert(line.end(), path.begin(), path.end());
  return line;
}

// The flavour letter of a name --list gives ("hold": 'h').
char FlavourLetter(std::string_view name) {
  for (const char f : {'i', 'c', 'd', 'f', 'h'})
    if (name == FlavourName(f)) return f;
  return 'f';
}

// The queue as attach.exe --list gives it (one reader, which may have the mailer's identity and
// decides what of it is this user's to see): its lines, the others' counts, and the flow files it
// could not read (its standard error). False with message when it could not list.
bool ListThroughAttach(Program& p, const std::string& address, QueueListing& queue, std::string& message) {
  const RunResult r = p.runner.Run(ShellQuote(p.frame.homeDir + "attach.exe") + " --list" +
                                       (address.empty() ? std::string() : " " + ShellQuote(address)),
                                   ChildScreen::kKeepOutput);
  if (r.error || r.status != 0) {
    message = FailureReason(r);
    return false;
  }
  queue = QueueListing{};
  const std::string mine = std::to_string(p.frame.userId);
  for (size_t at = 0; at < r.output.size();) {
    const size_t end = std::min(r.output.find('\n', at), r.output.size());
    std::vector<std::string> field;
    for (size_t from = at; from <= end && field.size() < 5;) {
      const size_t tab = field.size() == 4 ? end : std::min(r.output.find('\t', from), end);
      field.push_back(r.output.substr(from, tab - from));
      from = tab + 1;
    }
    at = end + 1;
    FidoAddress a;
    if (field.size() != 5 || !ParseFidoAddress(field[0], 1, a)) continue;
    if (IsListWord(field[3], kOthersLines)) {
      queue.others.push_back({a, static_cast<size_t>(std::strtoull(field[4].c_str(), nullptr, 10))});
      continue;
    }
    QueuedFile f;
    f.address = a;
    f.flavour = FlavourLetter(field[1]);
    f.exists = !field[2].empty() && field[2].find_first_not_of("0123456789") == std::string::npos;
    f.size = f.exists ? std::strtoull(field[2].c_str(), nullptr, 10) : 0;
    f.hidden = field[2] == "?";
    f.owner = IsListWord(field[3], kWhoseYours) ? mine : IsListWord(field[3], kWhoseOther) ? "other" : "";
    f.line = UnescapeControls(field[4]);
    f.action = f.line[0] == '^' || f.line[0] == '#' ? f.line[0] : 0;
    f.path = f.action != 0 ? f.line.substr(1) : f.line;
    queue.files.push_back(std::move(f));
  }
  // What it could not read, one "attach.exe: PATH: reason" line each.
  constexpr std::string_view kSaid = "attach.exe: ";
  for (size_t at = 0; at < r.errorOutput.size();) {
    const size_t end = std::min(r.errorOutput.find('\n', at), r.errorOutput.size());
    const std::string_view line = std::string_view(r.errorOutput).substr(at, end - at);
    if (line.substr(0, kSaid.size()) == kSaid)
      queue.problems.push_back(UnescapeControls(line.substr(kSaid.size())));
    at = end + 1;
  }
  return true;
}

// The destination's queue as attach.exe finds it, read in this process (Zelkor's own rights):
// false (out untouched) when there is none to read.
bool DestinationQueue(Program& p, Outbound& outbound, FidoAddress& address) {
  const std::string attachIni = PlaceAttachIni(p.frame.homeDir, p.frame.userDirs);
  std::vector<std::string> warnings;
  std::string message;
  if (ResolveQueue(attachIni, p.frame.destAddress, outbound, address, message, warnings,
                   p.send.defaultBinkdConfig) != AttachError::kNone)
    return false;
  ApplyLayout(outbound, false, SetuidOwnerOf(p.frame.homeDir + "attach.exe"));
  return true;
}

void ReadQueued(Program& p) {
  p.send.queueRead = true;
  p.send.queuedPaths.clear();
  Outbound outbound;
  FidoAddress address;
  if (p.frame.destAddress.empty() || !DestinationQueue(p, outbound, address)) return;
  const QueueViewer viewer = ViewerOf(outbound, p.frame.userId);
  // A copy of the user's own is his file under its name: a marked path of that name is queued.
  for (const QueuedFile& f : ListQueue(outbound, &address, viewer).files)
    p.send.queuedPaths.push_back(f.action == '^' && f.owner == std::to_string(p.frame.userId)
                                     ? f.path.substr(f.path.find_last_of('/'))
                                     : f.path);
  std::sort(p.send.queuedPaths.begin(), p.send.queuedPaths.end());
}

}  // namespace

bool IsQueued(Program& p, std::string_view path) {
  if (!p.send.queueRead) ReadQueued(p);
  const std::string name = path.find('/') == std::string_view::npos
                               ? "/" + std::string(path)
                               : std::string(path.substr(path.find_last_of('/')));
  return std::binary_search(p.send.queuedPaths.begin(), p.send.queuedPaths.end(), path) ||
         std::binary_search(p.send.queuedPaths.begin(), p.send.queuedPaths.end(), name);
}

// GCC 12 at -O3 takes the window's header, a string built inside the aggregate below, for
// uninitialised where the lambdas are inlined; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Next ShowOutbound(Program& p) {
  std::string message;
  const std::string& wanted = p.frame.destAddress;
  QueueListing queue;
  if (!ListThroughAttach(p, wanted, queue, message)) {
    ShowErrorPopup(p, TrUtf8("  Очередь не прочитана:"), "  " + message);
    return Next::kAfterKey;
  }
  // The rows: each node's lines of the user's, then a row with how many others' it has.
  struct Row {
    bool others;
    size_t index;
  };
  std::vector<Row> rows;
  const auto layOut = [&] {
    rows.clear();
    const auto key = [](const FidoAddress& a) { return std::make_tuple(a.zone, a.net, a.node, a.point); };
    size_t other = 0;
    for (size_t i = 0; i < queue.files.size(); ++i) {
      for (; other < queue.others.size() && key(queue.others[other].address) < key(queue.files[i].address);
           ++other)
        rows.push_back({true, other});
      rows.push_back({false, i});
    }
    for (; other < queue.others.size(); ++other) rows.push_back({true, other});
  };
  layOut();
  const bool all = wanted.empty();
  ScreenKit& kit = p.kit;
  const std::string header = Tr("Очередь: %s", {all ? TrUtf8("все узлы") : wanted}).bytes();
  ListPopup list{
      .shape = ListPopupShape(2, 4, 79, 23, header),
      .footerRows = 2,
      .count = [&rows] { return static_cast<int>(rows.size()); },
      .line =
          [&kit, &queue, &rows, all, user = p.frame.userId](int i, size_t cells) {
            const Row& row = rows[static_cast<size_t>(i)];
            if (!row.others) return QueueLine(kit, queue.files[row.index], all, cells, user);
            const OthersLines& o = queue.others[row.index];
            // TRANSLATORS: a row of the queue in place of other users' lines: how many there are.
            return FitDrawn(
                SpellCp866((all ? Padded(FidoAddressText(o.address), 17) : std::string()) +
                           Tr("(файлов других пользователей: %s)", {std::to_string(o.count)}).bytes()),
                static_cast<int>(cells));
          },
      .footer =
          [&kit, &queue](int row) {
            std::string line = queue.files.empty() && queue.others.empty()
                                   ? Tr("  Очередь пуста").bytes()
                                   : Tr("  Файлов: %s, байт: %s", {std::to_string(queue.files.size()),
                                                                   std::to_string(queue.TotalBytes())})
                                         .bytes();
            if (queue.problems.size() > 1)
              line += Tr("; не прочитано: %s", {std::to_string(queue.problems.size())}).bytes();
            // TRANSLATORS: the footer's count of other users' lines, after "Files: N, bytes: M".
            if (!queue.others.empty())
              line += Tr("; чужих: %s", {std::to_string(queue.OthersCount())}).bytes();
            const std::string keys = Tr("Del - убрать из очереди  Esc - закрыть ").bytes();
            // A blank always stands before the keys; a total that would meet them is cut with '~'.
            const size_t room = 74 - keys.size();
            if (line.size() >= room) line = line.substr(0, room - 2) + "~";
            line.resize(room, ' ');
            // The first flow file that could not be read, on the row above.
            DrawnText unread;
            if (!queue.problems.empty()) unread = UnreadFlowFile(kit, queue.problems.front(), 76);
            PadDrawn(unread, 76);
            kit.PutDrawnInWindow(unread, row, 1, 0x1E);
            kit.PutTextInWindow(line + keys, row + 1, 1, 0x1B);
          },
      .key =
          [&](uint16_t key, int index) {
            if (key != kKeyDel || index < 0 || rows[static_cast<size_t>(index)].others) return;
            // Taken out by attach.exe, which may have the mailer's identity and decides whose
            // line it is; Zelkor never writes a flow file itself.
            const QueuedFile& f = queue.files[rows[static_cast<size_t>(index)].index];
            const RunResult r = p.runner.Run(ShellQuote(p.frame.homeDir + "attach.exe") + " --remove " +
                                                 ShellQuote(FidoAddressText(f.address)) + " " +
                                                 ShellQuote(EscapeControls(f.line)) + " >/dev/null",
                                             ChildScreen::kKeep);
            if (!r.error && r.status == kAttachBusy)
              ShowErrorPopup(p, TrUtf8("  Узел занят: очередь не изменена"), "  " + FailureReason(r));
            else if (r.error || r.status != 0)
              ShowErrorPopup(p, TrUtf8("  Файл не убран из очереди:"), "  " + FailureReason(r));
            std::string again;
            if (!ListThroughAttach(p, wanted, queue, again)) queue = QueueListing{};
            layOut();
          },
  };
  Window w = 0;
  RunListPopup(kit, w, list);
  ReadQueued(p);  // the marks of "Выбранные файлы" follow what Del took out
  DrawSelection(p);
  return Next::kAfterKey;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace zelkor
