// Test seams: an in-memory console (display, scripted keys, injected clock), temporary
// directory trees, and a program built on them.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "base/catalogue.h"
#include "base/cp866.h"
#include "platform/directory.h"
#include "platform/directory_watch.h"
#include "program/program.h"
#include "screen/keystrokes.h"
#include "screen/screen_kit.h"
#include "send/run_command.h"

namespace zelkor::test {

namespace fs = std::filesystem;

// Keystrokes the tests type come from screen/keystrokes.h; these build the rest.
inline constexpr uint16_t Ch(unsigned char c) { return c; }
inline constexpr uint16_t Ctrl(char letter) { return static_cast<uint16_t>(letter & 0x1F); }

// A pause in a script: the console's clock moves on by ms before the next input.
struct Pause {
  int ms;
};
// A typed character with the keystroke it comes as (kKeyTypedOnly when no key stands for it).
struct Typed {
  char32_t ch;
  uint16_t key;
};
// One scripted input: a keystroke, a typed character, a mouse event or a pause.
using ScriptInput = std::variant<uint16_t, MouseEvent, Pause, Typed>;

// Mouse events the tests make. Positions are screen rows and columns.
inline MouseEvent Mouse(MouseEvent::Action action, MouseEvent::Button button, int row, int col) {
  MouseEvent e;
  e.action = action, e.button = button, e.row = row, e.col = col;
  return e;
}
inline MouseEvent Press(int row, int col, MouseEvent::Button b = MouseEvent::Button::kLeft) {
  return Mouse(MouseEvent::Action::kPress, b, row, col);
}
inline MouseEvent Release(int row, int col) {
  return Mouse(MouseEvent::Action::kRelease, MouseEvent::Button::kNone, row, col);
}
inline MouseEvent CtrlPress(int row, int col) {
  MouseEvent e = Press(row, col);
  e.ctrl = true;
  return e;
}

// A console whose keys come from a script, typed one at a time as the program waits for them,
// and whose clock moves only when the program waits. Keys given to TypeAhead count as typed
// already (waiting in the terminal): they enter the keyboard buffer one at a time, each when the
// program finds the buffer empty, as the real terminal's keys do.
// Mouse events in the script arrive, like keys, when the program waits; each is stamped with
// the console's clock.
class FakeConsole : public Display, public KeySource, public Clock {
 public:
  void Type(std::initializer_list<uint16_t> keys) { script.insert(script.end(), keys.begin(), keys.end()); }
  void Type(std::initializer_list<ScriptInput> inputs) { script.insert(script.end(), inputs); }
  void TypeAhead(std::initializer_list<uint16_t> keys) { typedAhead.insert(typedAhead.end(), keys); }
  // Types key (as the next scripted key) with more keys right behind it, arriving together.
  void TypeBurst(uint16_t key, std::initializer_list<uint16_t> behind) {
    script.push_back(key);
    burstKey = key;
    burst.assign(behind);
  }
  // Text typed as the terminal's decoder delivers it: ASCII as keys, the rest as characters with
  // their CP866 key, or with none when code page 866 lacks them.
  void TypeText(const std::string& utf8) {
    for (size_t pos = 0; pos < utf8.size();) {
      char32_t ch;
      pos += std::max<size_t>(DecodeUtf8(utf8, pos, ch), 1);
      const uint8_t byte = Cp866FromUnicode(ch);
      if (ch < 0x80)
        script.push_back(static_cast<uint16_t>(ch));
      else
        script.push_back(Typed{ch, byte != '?' ? uint16_t{byte} : kKeyTypedOnly});
    }
  }
  // A click: the button pressed and released on one cell.
  void Click(int row, int col, MouseEvent::Button b = MouseEvent::Button::kLeft) {
    Type({Press(row, col, b), Release(row, col)});
  }
  void DoubleClick(int row, int col) {
    Click(row, col);
    Click(row, col);
  }
  void Wheel(bool down, int row = 10, int col = 10, int notches = 1) {
    for (int i = 0; i < notches; ++i)
      Type({Mouse(down ? MouseEvent::Action::kWheelDown : MouseEvent::Action::kWheelUp,
                  MouseEvent::Button::kNone, row, col)});
  }

  void Show(const ScreenKit& kit) override {
    ++shows;
    if (onShow) onShow(kit);
    if (recordScreens) {
      std::string screen;
      for (int row = 1; row <= kScreenRows; ++row) screen += kit.TextAt(row, 1, kScreenCols) + "\n";
      screens.push_back(screen);
    }
  }
  // Whether any screen shown so far held text.
  bool Showed(const std::string& utf8) const {
    for (const std::string& s : screens)
      if (s.find(utf8) != std::string::npos) return true;
    return false;
  }
  // Whether any screen shown so far held text in the message pop-up (columns 8 to 72 from row
  // 12 down), its rows read as one line: each row trimmed, joined by one blank, so text wrapped
  // over rows reads as written.
  bool ShowedInPopup(const std::string& utf8) const {
    for (const std::string& s : screens) {
      std::string joined;
      size_t at = 0;
      for (int row = 1; row <= kScreenRows; ++row) {
        const size_t end = s.find('\n', at);
        if (row >= 13) {
          const std::u32string line = TextCodec::Utf8().Decode(s.substr(at, end - at));
          std::u32string inside = line.size() >= 71 ? line.substr(8, 63) : std::u32string();
          while (!inside.empty() && inside.back() == U' ') inside.pop_back();
          size_t lead = 0;
          while (lead < inside.size() && inside[lead] == U' ') ++lead;
          if (lead < inside.size())
            joined += (joined.empty() ? "" : " ") + TextCodec::Utf8().Encode(inside.substr(lead));
        }
        at = end + 1;
      }
      if (joined.find(utf8) != std::string::npos) return true;
    }
    return false;
  }
  void Fetch(KeyQueue& queue, int timeoutMs) override {
    if (!queue.Empty()) throw std::logic_error("typed keys are fetched only into an empty buffer");
    if (!typedAhead.empty()) {
      queue.Push(typedAhead.front());
      typedAhead.pop_front();
      return;
    }
    if (timeoutMs == 0 || arrivedMouse) return;
    while (!script.empty() && std::holds_alternative<Pause>(script.front())) {
      Advance(std::get<Pause>(script.front()).ms);
      script.pop_front();
    }
    if (!script.empty()) {
      if (const MouseEvent* m = std::get_if<MouseEvent>(&script.front())) {
        arrivedMouse = *m;
        arrivedMouse->timeMs = nowMs;
        script.pop_front();
        return;
      }
      if (const Typed* t = std::get_if<Typed>(&script.front())) {
        queue.Push(t->key, t->ch);
        script.pop_front();
        return;
      }
      const uint16_t key = std::get<uint16_t>(script.front());
      queue.Push(key);
      script.pop_front();
      if (!burst.empty() && key == burstKey) {
        typedAhead.insert(typedAhead.end(), burst.begin(), burst.end());
        burst.clear();
      }
      return;
    }
    if (timeoutMs < 0 || ++idleWaits > 100) throw std::runtime_error("the test ran out of keys");
    Advance(timeoutMs);
  }
  bool InputWaiting() const override { return !typedAhead.empty(); }
  bool TakeMouse(MouseEvent& e) override {
    if (!arrivedMouse) return false;
    e = *arrivedMouse;
    arrivedMouse.reset();
    return true;
  }
  void ReportMouse(bool on) override { mouseReports = on; }
  int SecondsSinceMidnight() override { return static_cast<int>(nowMs / 1000 % 86400); }
  int MsToNextSecond() override { return 1000 - static_cast<int>(nowMs % 1000); }
  void SleepMs(int ms) override {
    slept += ms;
    Advance(ms);
  }
  void Advance(int ms) { nowMs += ms; }

  std::deque<ScriptInput> script;
  std::optional<MouseEvent> arrivedMouse;
  bool mouseReports = false;
  std::deque<uint16_t> typedAhead;
  uint16_t burstKey = 0;
  std::vector<uint16_t> burst;
  long long nowMs = 9LL * 3600 * 1000;
  int shows = 0;
  int idleWaits = 0;
  int slept = 0;
  bool recordScreens = true;
  std::vector<std::string> screens;
  std::function<void(const ScreenKit&)> onShow;  // looks at each screen shown, cells and all
};

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  void Set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The build's catalogues (locale/ beside the programs).
inline constexpr char kBuildCatalogues[] = CATALOGUE_DIR;

// The program's texts in English for one test (the build's catalogue, whatever the machine's
// locales), Russian again after it. dir: another directory of catalogues.
class InLanguage {
 public:
  explicit InLanguage(Language language, const std::string& dir = kBuildCatalogues);
  ~InLanguage();

 private:
  EnvironmentGuard env_;
};

// Where a test's files lie for a mailer run as Debian's binkd.service runs it, which cannot see
// the temporary directories and the homes (root only: tests that need another user as the
// mailer run as root).
inline const fs::path kSeenByTheService = "/var/lib";

// A directory tree made for one test and removed after it: in the temporary directory, or in base.
class TempTree {
 public:
  explicit TempTree(const fs::path& base = fs::temp_directory_path()) {
    std::string tmpl = (base / "zelkor-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = fs::canonical(tmpl);
  }
  ~TempTree() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
    chmod(root_.c_str(), 0755);
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  std::string Path(const std::string& rel = "") const {
    return rel.empty() ? root_.string() : (root_ / rel).string();
  }
  std::string Dir(const std::string& rel = "") const { return Path(rel) + "/"; }
  void File(const std::string& rel, const std::string& content = "") const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  void Mkdir(const std::string& rel) const { fs::create_directories(root_ / rel); }
  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool Exists(const std::string& rel) const { return fs::exists(root_ / rel); }

 private:
  fs::path root_;
};

// Files that are not what a reader expects, made at a path to stand where a file should.
enum class Hostile {
  kFifo,        // a FIFO with no writer: opening it for reading blocks unless told not to
  kSocket,      // a Unix socket
  kDirectory,   // a directory
  kDevZero,     // a symbolic link to /dev/zero, which never ends
  kLongLine,    // a regular file of one 10 MiB line without a line end
  kNulBytes,    // a regular file with NUL bytes inside its lines
  kHugeSparse,  // a regular file of 1 GiB, sparse (NUL bytes, no line end)
};
struct HostileCase {
  const char* name;
  Hostile kind;
};
inline constexpr HostileCase kHostileFiles[] = {{"FIFO", Hostile::kFifo},
                                                {"socket", Hostile::kSocket},
                                                {"directory", Hostile::kDirectory},
                                                {"/dev/zero through a link", Hostile::kDevZero},
                                                {"10 MiB line", Hostile::kLongLine},
                                                {"NUL bytes", Hostile::kNulBytes},
                                                {"1 GiB file", Hostile::kHugeSparse}};
// Makes one at path (its directory must exist); nulContent is what kNulBytes holds.
void MakeHostile(Hostile kind, const std::string& path, const std::string& nulContent);

// The names the listing holds, in its order.
inline std::vector<std::string> Names(const Program& p) {
  std::vector<std::string> names;
  for (const DirEntry& e : p.listing.entries) names.push_back(e.name);
  return names;
}

// A whole program on a fake console, with its home in a temporary tree and the tree's "disk"
// as drive C. Runs from the test's own current directory, which it restores. With watched
// false, no directory is watched, as on a file system that never tells of changes (NFS).
struct TestProgram {
  explicit TestProgram(std::vector<std::string> roots = {}, bool watched = true)
      : saved(fs::current_path()),
        dirs(roots.empty() ? std::vector<std::string>{tree.Path("disk")} : roots),
        watch(watched),
        p(kit, dirs, watch, runner) {
    kit.SetTextCodec(TextCodec::Utf8());
    tree.Mkdir("home");
    tree.Mkdir("disk");
    p.frame.homeDir = tree.Dir("home");
    p.frame.userDirs = UserDirs{tree.Dir("config") + "zelkor/", tree.Dir("state") + "zelkor/",
                                tree.Dir("etc") + "zelkor/", tree.Dir("disk/home")};
    p.frame.files = PortablePlaces(p.frame.homeDir);
    p.settings.outDir = tree.Dir("disk");
    p.send.defaultBinkdConfig = tree.Path("etc/binkd.cfg");  // none: the machine's own stays out
  }
  ~TestProgram() { fs::current_path(saved); }

  // Runs the program to its end with the keys typed so far; returns the exit code.
  int Run(const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args{tree.Path("home/zelkor")};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    WriteIni();
    try {
      return RunZelkorForTest(args);
    } catch (const ProgramExit& e) {
      return e.code;
    }
  }
  // Start-up, then the first picker call; keys typed before are handled by later Step calls.
  void Start(const std::vector<std::string>& extraArgs = {});
  // One more picker call.
  void Step();
  // Picker calls until the script is used up and the program idles, or the picker ends.
  void Drain();
  // Types keys, then Drain.
  void Keys(std::initializer_list<uint16_t> keys) {
    console.Type(keys);
    Drain();
  }

  std::string Row(int row) const { return kit.TextAt(row, 1, 80); }
  std::string Text(int row, int col, int len) const { return kit.TextAt(row, col, len); }
  uint8_t Attr(int row, int col) const { return kit.At(row, col).attr; }

  std::string ini;  // written to home/zelkor.ini before the run when not empty

  fs::path saved;
  TempTree tree;
  FakeConsole console;
  ScreenKit kit{console, console, console};
  DirectoryServices dirs;
  DirectoryWatch watch;
  DirectRunner runner;
  Program p;

 private:
  void WriteIni() {
    std::string text = ini;
    if (text.find("OUTDIR") == std::string::npos) text = "OUTDIR " + tree.Dir("disk") + "\n" + text;
    tree.File("home/zelkor.ini", text);
  }
  int RunZelkorForTest(const std::vector<std::string>& args);
};

// Runs body as an ordinary user (root reads every directory): in a child process dropped to
// nobody when the tests run as root. Returns what body returned. The checkout and the temporary
// directory may lie where nobody cannot go (under a fresh `mktemp -d`): the child starts in "/"
// and makes its trees in /tmp when the temporary directory is closed to it.
inline bool AsOrdinaryUser(const std::function<bool()>& body) {
  if (geteuid() != 0) return body();
  const pid_t pid = fork();
  if (pid == 0) {
    const bool dropped =
        chdir("/") == 0 && setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    if (dropped && access(fs::temp_directory_path().c_str(), W_OK | X_OK) != 0) setenv("TMPDIR", "/tmp", 1);
    _exit(dropped && body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A call the kernel answers without making it (a seccomp filter): syscall with these first three
// arguments (low 32 bits; -1 as uid_t; kAnyArgument: whatever it is) returns error, or 0 for a
// success that changes nothing.
inline constexpr uint64_t kAnyArgument = ~uint64_t{0};
struct Refused {
  long syscall;
  uint64_t a0 = kAnyArgument, a1 = kAnyArgument, a2 = kAnyArgument;
  int error = 0;
};

// Installs a filter that refuses each of rules in this process and what it starts, for good; false
// when the kernel will not take it. Root's own needs no "no new privileges", and so keeps the
// set-user-id bit working; anyone else's sets it.
bool RefuseCalls(const std::vector<Refused>& rules);

}  // namespace zelkor::test
