#include "fido/known_nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/setting_line.h"
#include "fido/binkd_config.h"
#include "platform/errors.h"
#include "platform/text_file.h"

namespace zelkor {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "nodelist." in any letter case, and what follows it.
bool NodelistName(const std::string& name, std::string& extension) {
  if (name.size() < 9 || strncasecmp(name.c_str(), "nodelist.", 9) != 0) return false;
  extension = name.substr(9);
  return true;
}

bool PlainExtension(const std::string& e) {
  return e.size() == 3 && Digit(e[0]) && Digit(e[1]) && Digit(e[2]);
}

// The day-number extension with its first digit replaced by the archiver's letter (Z23, A23,
// R23, J23), or an archive's own extension.
bool PackedExtension(const std::string& e) {
  if (e.size() == 3 && Letter(e[0]) && Digit(e[1]) && Digit(e[2])) return true;
  for (const char* x : {"zip", "arj", "rar", "7z", "gz", "bz2", "xz", "lzh", "ha"})
    if (strcasecmp(e.c_str(), x) == 0) return true;
  return false;
}

// What the first bytes of a file say of an archive, or nullptr.
const char* ArchiveKind(std::string_view head) {
  struct Magic {
    std::string_view bytes;
    const char* kind;
  };
  static const Magic kMagic[] = {
      {std::string_view("PK\x03\x04", 4), "ZIP"},
      {std::string_view("\x60\xEA", 2), "ARJ"},
      {"Rar!", "RAR"},
      {std::string_view("7z\xBC\xAF", 4), "7-Zip"},
      {std::string_view("\x1F\x8B", 2), "gzip"},
      {"BZh", "bzip2"},
      {std::string_view("\xFD"
                        "7zXZ",
                        5),
       "xz"},
  };
  for (const Magic& m : kMagic)
    if (head.substr(0, m.bytes.size()) == m.bytes) return m.kind;
  if (head.size() > 7 && head.substr(2, 3) == "-lh") return "LHA";
  return nullptr;
}

// The newest plain NODELIST.nnn in dir, or the reason there is none.
bool NewestInDirectory(const std::string& dir, std::string& path, std::string& problem) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    problem = dir + ": " + std::strerror(errno);
    return false;
  }
  std::string packed;
  time_t newest = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    std::string ext;
    if (!NodelistName(name, ext)) continue;
    const std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (PlainExtension(ext)) {
      // Newest by time: a day number starts again at 001 in January.
      if (path.empty() || st.st_mtime > newest || (st.st_mtime == newest && full > path)) {
        path = full;
        newest = st.st_mtime;
      }
    } else if (PackedExtension(ext) && packed.empty()) {
      packed = name;
    }
  }
  closedir(d);
  if (!path.empty()) return true;
  problem = packed.empty() ? dir + ": нет файла NODELIST.nnn"
                           : dir + ": только упакованный " + packed + " (распакуйте его)";
  return false;
}

}  // namespace

bool ReadNodelistFile(const std::string& setting, Nodelist& out, std::string& problem) {
  std::string path = setting;
  struct stat st {};
  if (stat(setting.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    path.clear();
    if (!NewestInDirectory(setting, path, problem)) return false;
  }
  int fd = -1;
  if (const std::error_code e = OpenRegularFile(path, O_RDONLY, fd)) {
    problem = path + ": " + (e == PlatformError::kNotRegularFile ? "не файл" : e.message());
    return false;
  }
  std::string text;
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && opened.st_size > 0)  // read into place: no copies as it grows
    text.reserve(
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(opened.st_size), kNodelistMostBytes)));
  char buf[65536];
  bool tooBig = false;
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kNodelistMostBytes) {
      tooBig = true;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (tooBig) {
    problem = path + ": больше " + std::to_string(kNodelistMostBytes >> 20) + " МБ, не нодлист";
    return false;
  }
  if (const char* kind = ArchiveKind(std::string_view(text).substr(0, 8))) {
    problem = path + ": упакован (" + kind + "), распакуйте его";
    return false;
  }
  out = Nodelist::Parse(std::move(text));
  if (out.Size() == 0) {
    problem = path + (out.BadLines() > 0 ? ": не нодлист" : ": в нодлисте нет узлов");
    return false;
  }
  return true;
}

std::string BinkdConfigOf(const std::string& attachIni, const std::string& defaultBinkdConfig) {
  std::string binkd = defaultBinkdConfig;
  TextFileReader ini;
  if (ini.Open(attachIni, kSettingsFileMostBytes)) return binkd;
  TextLine whole;
  while (ini.ReadLine(whole)) {
    const std::string line = SettingLineUsed(whole.text, whole.tooLong);
    if (!IsSettingLine(line)) continue;
    std::string key, value;
    SplitSettingLine(line, key, value);
    if (SettingKey(key) == "BINKD") binkd = value;
  }
  return binkd;
}

KnownNodes LoadKnownNodes(const std::string& nodelistPath, const std::string& binkdConfig) {
  KnownNodes known;
  if (!nodelistPath.empty()) ReadNodelistFile(nodelistPath, known.nodelist, known.problem);
  if (binkdConfig.empty()) return known;
  const BinkdConfig config = ReadBinkdConfig(binkdConfig);
  // binkd completes a node line's address from its first own address.
  const int zone = config.addresses.empty() ? 0 : config.addresses.front().zone;
  for (const BinkdNode& n : config.nodes) {
    FidoAddress a;
    if (!ParseFidoAddress(n.address, zone, a)) continue;
    (n.calls ? known.binkdCalls : known.binkdListed).push_back(a);
  }
  return known;
}

NodeInfo LookUpNode(const KnownNodes& nodes, const FidoAddress& a) {
  NodeInfo info;
  const auto same = [&a](const FidoAddress& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
  };
  for (const FidoAddress& b : nodes.binkdCalls) info.binkdCalls |= same(b);
  for (const FidoAddress& b : nodes.binkdListed) info.binkdListed |= same(b);
  info.point = a.point != 0;
  info.listed = nodes.nodelist.Find(a.zone, a.net, a.node);
  if (info.listed != nullptr) info.words = nodes.nodelist.Words(*info.listed);
  return info;
}

}  // namespace zelkor
