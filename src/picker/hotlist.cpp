#include "picker/hotlist.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/cp866.h"
#include "base/setting_line.h"
#include "base/unicode_text.h"
#include "nodelist/known_nodes.h"
#include "picker/navigation.h"
#include "platform/directory.h"
#include "platform/errors.h"
#include "platform/text_file.h"
#include "platform/user_dirs.h"
#include "program/list_popup.h"
#include "program/popup.h"
#include "screen/keystrokes.h"
#include "send/run_command.h"
#include "send/shell_quote.h"

namespace zelkor {
namespace {

std::string AsDirectory(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// What `attach.exe --where` writes after a path ("not there", the zone), as attach.exe writes it
// in the language this program speaks, or in Russian where it answers so.
std::vector<std::string> WhereTails() {
  std::vector<std::string> tails;
  for (const char* id : {TrId("%s (нет)"), TrId("%s (зона %s)")}) {
    const std::string own = TrLocal(id, {"", "\x01"}), russian = Utf8ToCharset(id + 2, TextCharset());
    for (const std::string& form : {own, russian})
      tails.push_back(form.substr(0, form.find_first_of("\x01%")));
  }
  return tails;
}

// The outbound of `attach.exe --where`'s report: its "outbound" line's path, without what
// follows it in brackets (the zone, "not there"); empty when it names none.
std::string OutboundOfReport(const std::string& report) {
  for (size_t at = 0; at < report.size();) {
    const size_t end = std::min(report.find('\n', at), report.size());
    std::string line = report.substr(at, end - at);
    at = end + 1;
    const size_t word = line.find_first_not_of(' ');
    if (word == std::string::npos || line.compare(word, 9, "outbound ") != 0) continue;
    const size_t path = line.find_first_not_of(' ', word + 9);
    if (path == std::string::npos || line[path] != '/') return {};
    line = line.substr(path);
    for (const std::string& tail : WhereTails())
      if (const size_t cut = line.rfind(tail); cut != std::string::npos) line.resize(cut);
    return line;
  }
  return {};
}

// Saves places; false (and said) when they could not be.
bool SavePlaces(Program& p, const std::vector<std::string>& places) {
  const OwnFileFailure f = WriteOwnFile(p.frame.files.hotlist, PlacesText(places), !p.frame.files.portable);
  if (!f.Failed()) return true;
  ShowErrorPopup(p, TrUtf8("  Список каталогов не сохранён:"), "  " + f.path + ": " + f.reason,
                 TrUtf8("  Список остался прежним: устраните причину и попробуйте снова."));
  return false;
}

// The listed directory added at the list's end, unless it is there already; false when it is
// not added.
bool AddListedDirectory(Program& p, std::vector<std::string>& places) {
  const std::string& dir = p.listing.currentDir;
  if (std::find(places.begin(), places.end(), dir) != places.end()) return false;
  if (places.size() >= kMostPlaces) {
    ShowErrorPopup(
        p, TrUtf8("  В списке уже %s каталогов: уберите лишний (Del)", {std::to_string(kMostPlaces)}));
    return false;
  }
  // A line end in the path would make it two lines of the file.
  if (dir.find('\n') != std::string::npos || dir.find('\r') != std::string::npos) {
    ShowErrorPopup(p, TrUtf8("  Путь с переводом строки не сохранить в списке"));
    return false;
  }
  places.push_back(dir);
  if (SavePlaces(p, places)) return true;
  places.pop_back();
  return false;
}

}  // namespace

std::error_code ReadPlaces(const std::string& path, std::vector<std::string>& places, bool& kept) {
  places.clear();
  kept = PathExists(path);
  if (!kept) return {};
  TextFileReader file;
  // The limit fits 50 paths of the longest kind, each with a line end.
  if (std::error_code e = file.Open(path, kMostPlaces * (kMostPathBytes + 1), kMostPathBytes - 1)) return e;
  TextLine line;
  while (places.size() < kMostPlaces && file.ReadLine(line)) {
    if (line.tooLong || line.text.empty() || line.text[0] != '/' || line.text.find('\0') != std::string::npos)
      continue;
    std::string place = AsDirectory(line.text);
    if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(std::move(place));
  }
  return file.Error();
}

std::string PlacesText(const std::vector<std::string>& places) {
  std::string text;
  for (const std::string& place : places) text.append(place).append("\n");
  return text;
}

std::vector<std::string> FirstPlaces(Program& p) {
  std::vector<std::string> places;
  const auto offer = [&places](std::string dir) {
    if (dir.empty() || dir[0] != '/' || !IsDirectoryPath(dir)) return;
    dir = AsDirectory(dir);
    if (std::find(places.begin(), places.end(), dir) == places.end()) places.push_back(dir);
  };
  // A list named by its file lies in that file's directory; a directory of lists is one itself.
  for (const std::string& list : SplitSettingList(p.settings.nodelist, kNodelistSeparator))
    offer(IsDirectoryPath(list) ? list : list.substr(0, list.find_last_of('/') + 1));
  const std::string attach = p.frame.homeDir + "attach.exe";
  if (PathExists(attach)) {
    const RunResult where = p.runner.Run(ShellQuote(attach) + " --where 1>&2", ChildScreen::kKeep);
    if (!where.error && where.status == 0) offer(OutboundOfReport(where.errorOutput));
  }
  return places;
}

Next ShowPlaces(Program& p) {
  std::vector<std::string> places;
  bool kept = false;
  if (const std::error_code e = ReadPlaces(p.frame.files.hotlist, places, kept)) {
    ShowErrorPopup(p, TrUtf8("  Список каталогов не прочитан:"),
                   "  " + p.frame.files.hotlist + ": " + ErrorText(e));
    return Next::kAfterKey;
  }
  if (!kept) places = FirstPlaces(p);
  // Looked at once, as the list opens: a place on a disk that is gone is not asked again at
  // every line drawn.
  std::vector<bool> gone;
  for (const std::string& place : places) gone.push_back(!IsDirectoryPath(place));
  ScreenKit& kit = p.kit;
  const DrawnText goneMark = SpellCp866(Tr("  (нет такого каталога)").bytes());
  ListPopup list{
      .shape = ListPopupShape(6, 5, 75, 21, Tr("Избранные каталоги").bytes()),
      .footerRows = 1,
      .count = [&places] { return static_cast<int>(places.size()); },
      .line =
          [&](int i, size_t cells) {
            const auto at = static_cast<size_t>(i);
            const int mark = gone[at] ? CellsOf(goneMark) : 0;
            DrawnText line = FitPathFront(kit.Spell(places[at]), static_cast<int>(cells) - mark);
            if (gone[at]) line.insert(line.end(), goneMark.begin(), goneMark.end());
            return line;
          },
      .footer =
          [&](int row) {
            std::string keys =
                (places.empty() ? Tr(" Ins - добавить текущий каталог   Esc - выход")
                                : Tr(" Enter - перейти  Ins - добавить текущий  Del - убрать  Esc - выход"))
                    .bytes();
            keys.resize(68, ' ');
            kit.PutTextInWindow(keys, row, 1, 0x1B);
          },
      .key =
          [&](uint16_t key, int index) {
            if (key == kKeyIns && AddListedDirectory(p, places)) gone.push_back(false);
            if (key != kKeyDel || index < 0) return;
            std::vector<std::string> fewer = places;
            fewer.erase(fewer.begin() + index);
            if (!SavePlaces(p, fewer)) return;
            places = std::move(fewer);
            gone.erase(gone.begin() + index);
          },
  };
  Window w = 0;
  for (int bar = 0;;) {
    const int chosen = RunListPopup(kit, w, list, bar);
    if (chosen < 0) return Next::kAfterKey;
    // A place that cannot be listed is said, and the list comes back on it, where Del takes it out.
    const std::string& place = places[static_cast<size_t>(chosen)];
    const Next next = GoToDirectory(p, place, {}, TrId("Del уберёт его из списка."));
    if (next == Next::kReload) return next;
    gone[static_cast<size_t>(chosen)] = !IsDirectoryPath(place);
    bar = chosen;
  }
}

}  // namespace zelkor
