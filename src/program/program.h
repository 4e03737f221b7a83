// The program's state: one object owned by main, grouped by the part that owns each piece.
// Handlers take it by reference; there are no mutable globals, so a test builds a fresh program
// in a few lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/file_places.h"
#include "base/short_string.h"
#include "program/selection_list.h"
#include "screen/screen_kit.h"

namespace zelkor {

class DirectoryServices;
class DirectoryWatch;
class CommandRunner;
struct KnownNodes;

// Words used throughout: a "name" is an entry's base name, a "path" a full path; both are kept
// in the file system's bytes (UTF-8) and converted to CP866 only where they are drawn.

struct Settings {
  std::string outDir;                   // OUTDIR: the picker's first directory, ends in '/'
  std::string viewer;                   // VIEWER: the program F3 runs; empty: the frame's default
  std::string temp;                     // TEMP: stored, unused
  std::string address = "2:5020/XX.X";  // ADDRESS: the address prompt's initial text
  std::string flagDir;                  // FLAG_DIR: where repack.t-m goes, ends in '/'
  bool mouse = true;                    // MOUSE: ON asks the terminal for mouse reports, OFF not
  std::string nodelist;                 // NODELIST: a nodelist file, or a directory of them; may be empty
};

// One listed entry.
struct DirEntry {
  std::string name;
  bool isDirectory = false;
  uint64_t size = 0;
  int64_t mtime = 0;
};

inline constexpr size_t kListingCapacity = 1300;

struct ListingState {
  std::vector<DirEntry> entries;  // entry k (1-based) is entries[k - 1]; never more than 1300
  std::string currentDir;         // the listed directory, ending in '/'
  std::string rememberedName;     // where the next reload puts the bar, which then forgets
                                  // it: the directory just left by Enter on "..", the entry
                                  // under the bar before a command or a change of the filter,
                                  // a marked file clicked on
  bool revealRemembered = false;  // that reload must show the remembered entry: past the 1300
                                  // kept, it filters the listing by the name
  std::string
      filter;  // the part of a name that picks the entries (the locale's charset, as names are); empty: all
  std::string filterDir;  // the directory the filter was set in: it holds only there
  int found = 0;          // the entries read (those the filter picks), of which the first 1300 are kept
  // Whether the kernel tells of changes in the listed directory (else it is read again at a key),
  // and the second of the day it was last read whole at.
  bool watched = false;
  int readSecond = -1;
  int Count() const { return static_cast<int>(entries.size()); }
  const DirEntry& Entry(int k) const { return entries[static_cast<size_t>(k - 1)]; }
  // The next reload puts the bar back on entry k, while the listing still holds its name.
  void RememberEntry(int k) {
    if (k >= 1 && k <= Count()) rememberedName = Entry(k).name;
  }
};

// The listing's page: two columns of 17 rows in the left window.
inline constexpr int kColumnRows = 17;
inline constexpr int kPageEntries = 2 * kColumnRows;

struct PickerState {
  bool active = false;
  int cursorIndex = 0;
  int topOffset = 0;
  int prevCursorIndex = 0;
  Window leftWindow = 0, rightWindow = 0, popupWindow = 0;
};

struct SelectionState {
  SelectionList list;
  uint64_t selectedBytes = 0;
};

struct SendState {
  bool holdFlag = false;
  bool immediateFlag = false;
  std::string attachOptions;
  int attachFailures = 0;  // attach commands of the last send that could not run or failed
  // binkd's configuration when attach.ini names none (tests point it at their own tree).
  std::string defaultBinkdConfig = "/etc/binkd/binkd.cfg";
  std::shared_ptr<const KnownNodes> knownNodes;  // read at the first address prompt
  bool queueRead = false;                        // queuedPaths holds the destination's queue
  std::vector<std::string> queuedPaths;          // what waits for it in the outbound, sorted
};

// A directory listed before, and the entry the bar was on there.
struct Place {
  std::string dir;  // ending in '/'
  std::string barName;
};

// The way back and forward through the directories listed in this run (Alt+Y, Alt+U).
inline constexpr size_t kMostHistory = 100;  // places kept each way
struct HistoryState {
  std::vector<Place> back, forward;  // the nearest last
  bool travelling = false;           // the next reload is Alt+Y's or Alt+U's own move
  // A place the listing has just left for another: the last step back; forward goes.
  void Left(Place place) { Keep(back, std::move(place)), forward.clear(); }
  static void Keep(std::vector<Place>& way, Place place) {
    way.push_back(std::move(place));
    if (way.size() > kMostHistory) way.erase(way.begin());
  }
};

// The command prompt's memory between two F9s.
struct CommandLineState {
  std::u32string buffer;  // as the line editor gives it: characters, a byte that does not decode kept
};

struct FrameState {
  std::string homeDir;  // the executable's directory, ending in '/', or empty
  unsigned userId = 0;  // who runs the program (the real user id): Alt+O marks others' lines
  UserDirs userDirs;    // an installed copy's directories (main takes them from the environment)
  // What F3 runs without VIEWER, asked at F3 (main: DefaultViewer, which searches the PATH).
  std::function<std::string()> defaultViewer = [] { return std::string("less"); };
  FilePlaces files;         // settings, list file and log in effect, placed by start-up
  std::string destAddress;  // argument 1, or what the address prompt gave, in the locale's charset
  Window titleWindow = 0;
  SelectionList::Allocator allocate;  // where the selection storage comes from
};

struct Program {
  Program(ScreenKit& screen, DirectoryServices& directories, DirectoryWatch& directoryWatch,
          CommandRunner& commands)
      : kit(screen), dirs(directories), watch(directoryWatch), runner(commands) {}

  ScreenKit& kit;
  DirectoryServices& dirs;
  DirectoryWatch& watch;  // the listed directory's
  CommandRunner& runner;

  FrameState frame;
  Settings settings;
  ListingState listing;
  PickerState picker;
  SelectionState selection;
  HistoryState history;
  SendState send;
  CommandLineState commandLine;
};

// What F3 runs: VIEWER, else the frame's default, which is looked for only then (on the PATH: no
// start needs it).
inline std::string ViewerCommand(const Program& p) {
  return p.settings.viewer.empty() ? p.frame.defaultViewer() : p.settings.viewer;
}

}  // namespace zelkor
