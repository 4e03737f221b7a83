#include "nodelist/list_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/catalogue.h"
#include "platform/errors.h"
#include "platform/text_file.h"

namespace zelkor {
namespace {

// The forms a list comes packed in. libarchive has no reader for ARC and ARJ (SEA's and Robert
// Jung's formats, both closed and out of use elsewhere): such a list is named and left to arc or
// arj to unpack.
// kCompressed is a stream packer (gzip, bzip2, xz), holding either an archive or the list alone.
enum class Packing { kPlain, kLibarchive, kCompressed, kArc, kArj };

// The packing the first bytes of a file show, and its name.
Packing PackingOf(std::string_view head, const char*& kind) {
  struct Magic {
    std::string_view bytes;
    Packing packing;
    const char* kind;
  };
  static const Magic kMagic[] = {
      {std::string_view("PK\x03\x04", 4), Packing::kLibarchive, "ZIP"},
      {std::string_view("PK\x05\x06", 4), Packing::kLibarchive, "ZIP"},  // an empty one
      {std::string_view("\x60\xEA", 2), Packing::kArj, "ARJ"},
      {"Rar!", Packing::kLibarchive, "RAR"},
      {std::string_view("7z\xBC\xAF", 4), Packing::kLibarchive, "7-Zip"},
      {std::string_view("\x1F\x8B", 2), Packing::kCompressed, "gzip"},
      {"BZh", Packing::kCompressed, "bzip2"},
      {std::string_view("\xFD"
                        "7zXZ",
                        5),
       Packing::kCompressed, "xz"},
  };
  kind = "";
  for (const Magic& m : kMagic)
    if (head.substr(0, m.bytes.size()) == m.bytes) {
      kind = m.kind;
      return m.packing;
    }
  if (head.size() > 6 && head.substr(2, 3) == "-lh") {
    kind = "LHA";
    return Packing::kLibarchive;
  }
  // ARC: a 1Ah mark, then a method byte from 1 to 20h (a nodelist's own Ctrl+Z comes at its end).
  if (head.size() > 2 && head[0] == '\x1A' && head[1] >= 1 && head[1] <= 0x20) {
    kind = "ARC";
    return Packing::kArc;
  }
  return Packing::kPlain;
}

std::string TooBig(uint64_t most) {
  return TrLocal("больше %s МБ, не нодлист", {std::to_string(most >> 20)});
}

bool ReadPlain(int fd, uint64_t size, uint64_t most, bool roomToGrow, std::string& text, std::string& why) {
  if (size > most) {
    why = TooBig(most);
    return false;
  }
  std::string out;
  if (roomToGrow) out.reserve(static_cast<size_t>(size + size / 16));
  out.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = ErrorText(LastSystemError());
      return false;
    }
    if (n == 0) break;  // shorter than it was: what is there is read
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  text = std::move(out);
  return true;
}

// libarchive and the dozen libraries it brings (ICU, libxml2, nettle, six packers) are loaded
// only when a packed list is opened: a start, and every run without a packed list, pays nothing
// for them. The functions are looked up once, by the names and types of libarchive's own header,
// and stay loaded for the rest of the run.
struct Libarchive {
// clang-format off
#define ZELKOR_ARCHIVE_FUNCTIONS(X) \
  X(archive_read_new) \
  X(archive_read_free) \
  X(archive_read_support_filter_all) \
  X(archive_read_support_format_all) \
  X(archive_read_support_format_raw) \
  X(archive_read_open_fd) \
  X(archive_read_next_header) \
  X(archive_read_data) \
  X(archive_error_string) \
  X(archive_entry_filetype) \
  X(archive_entry_size) \
  X(archive_entry_size_is_set) \
  X(archive_entry_pathname)
// clang-format on
#define ZELKOR_ARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
  ZELKOR_ARCHIVE_FUNCTIONS(ZELKOR_ARCHIVE_POINTER)
#undef ZELKOR_ARCHIVE_POINTER
  std::string why;  // why it could not be loaded; empty when it was
};

const Libarchive& LoadedLibarchive() {
  static const Libarchive kLoaded = [] {
    Libarchive l;
    void* handle = dlopen(ZELKOR_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = dlerror();
      l.why = TrLocal("%s не загружается", {ZELKOR_LIBARCHIVE_SONAME}) +
              (e != nullptr ? std::string(" (") + e + ")" : "");
      return l;
    }
#define ZELKOR_ARCHIVE_LOOK_UP(name)                                  \
  l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (l.name == nullptr && l.why.empty()) l.why = TrLocal("в %s нет %s", {ZELKOR_LIBARCHIVE_SONAME, #name});
    ZELKOR_ARCHIVE_FUNCTIONS(ZELKOR_ARCHIVE_LOOK_UP)
#undef ZELKOR_ARCHIVE_LOOK_UP
    return l;
  }();
  return kLoaded;
}
#undef ZELKOR_ARCHIVE_FUNCTIONS

// The reason is said after the file's name and ": ", so it holds no ": " of its own.
std::string WithoutColons(std::string said) {
  for (size_t at; (at = said.find(": ")) != std::string::npos;) said[at] = ',';
  return said;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// How well an entry's name fits the list an archive named NODELIST.Z45 (stem NODELIST) holds: the
// stem with a day number (NODELIST.345) best, then any name with a day number, then any file but
// the descriptions that archives in file echoes carry (FILE_ID.DIZ, DESCRIPT.ION), which never.
int EntryRank(std::string_view entryPath, std::string_view stem) {
  const std::string_view name = entryPath.substr(entryPath.find_last_of("/\\") + 1);
  const size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  const bool day = ext.size() == 3 && ext.find_first_not_of("0123456789") == std::string_view::npos;
  if (day && !stem.empty() && EqualNoCase(name.substr(0, dot), stem)) return 3;
  if (day) return 2;
  for (std::string_view description : {"FILE_ID.DIZ", "DESCRIPT.ION", "DESC.SDI"})
    if (EqualNoCase(name, description)) return 0;
  return 1;
}

// Why the archive a (of the kind named) cannot be read, with libarchive's own reason.
std::string Unreadable(const Libarchive& l, archive* a, const char* kind) {
  const char* said = a != nullptr ? l.archive_error_string(a) : nullptr;
  return TrLocal("архив %s не читается", {kind}) +
         (said != nullptr && *said != '\0' ? " (" + WithoutColons(said) + ")" : "");
}

// The archive at fd opened for reading from its start; nullptr with why set when it cannot be.
using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;
ArchivePtr OpenArchive(const Libarchive& l, int fd, const char* kind, bool compressed, std::string& why) {
  ArchivePtr a(l.archive_read_new(), l.archive_read_free);
  if (!a) {
    why = Unreadable(l, nullptr, kind);
    return a;
  }
  l.archive_read_support_filter_all(a.get());
  l.archive_read_support_format_all(a.get());
  // A list only compressed is no archive: read as it is. Only then, so that a damaged archive is
  // still said to be one rather than read as a list.
  if (compressed) l.archive_read_support_format_raw(a.get());
  if (lseek(fd, 0, SEEK_SET) != 0 || l.archive_read_open_fd(a.get(), fd, 65536) != ARCHIVE_OK) {
    why = Unreadable(l, a.get(), kind);
    a.reset();
  }
  return a;
}

// Reads the list packed at fd: the regular entry whose name fits stem best (EntryRank), the first
// of equals. An entry is unpacked when it fits better than any before it, so one pass finds the
// list wherever it lies, and stops at the first that fits best.
bool ReadPacked(int fd, const char* kind, bool compressed, std::string_view stem, uint64_t most,
                std::string& text, std::string& why) {
  const Libarchive& l = LoadedLibarchive();
  if (!l.why.empty()) {
    why = WithoutColons(l.why);
    return false;
  }
  ArchivePtr a = OpenArchive(l, fd, kind, compressed, why);
  if (!a) return false;
  std::string best;
  int bestRank = -1;
  archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  while (bestRank < 3 &&
         ((r = l.archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN)) {
    if (l.archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* name = l.archive_entry_pathname(entry);
    const int rank = EntryRank(name != nullptr ? name : "", stem);
    if (rank <= bestRank) continue;
    // The header says the size: an oversized list is refused before it is unpacked. A stream
    // that does not say is read up to the bound and refused when it would pass it.
    const bool sized = l.archive_entry_size_is_set(entry) != 0;
    const uint64_t size = sized ? static_cast<uint64_t>(l.archive_entry_size(entry)) : 0;
    if (size > most) {
      why = TooBig(most);
      return false;
    }
    std::string out;
    out.reserve(static_cast<size_t>(size));
    char buf[65536];
    while (true) {
      const la_ssize_t n = l.archive_read_data(a.get(), buf, sizeof buf);
      if (n < 0) {
        why = Unreadable(l, a.get(), kind);
        return false;
      }
      if (n == 0) break;
      if (out.size() + static_cast<size_t>(n) > most) {
        why = TooBig(most);
        return false;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    best = std::move(out);
    bestRank = rank;
  }
  if (bestRank < 0) {
    why = r == ARCHIVE_EOF ? TrLocal("в архиве нет файла") : Unreadable(l, a.get(), kind);
    return false;
  }
  text = std::move(best);
  return true;
}

// The stem of a packed list's name: NODELIST of NODELIST.Z45, the name itself when it has no dot.
std::string_view StemOf(std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace

bool ReadListFile(const std::string& path, uint64_t most, std::string& text, std::string& why, bool* packed,
                  bool roomToGrow) {
  int fd = -1;
  if (const std::error_code e = OpenRegularFile(path, O_RDONLY, fd)) {
    why = e == PlatformError::kNotRegularFile ? TrLocal("не файл") : ErrorText(e);
    return false;
  }
  struct stat st {};
  char head[8] = {};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0) {
    do n = pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
  }
  if (n < 0) {
    why = ErrorText(LastSystemError());
    close(fd);
    return false;
  }
  const char* kind = "";
  const Packing packing = PackingOf(std::string_view(head, static_cast<size_t>(n)), kind);
  if (packed != nullptr) *packed = packing != Packing::kPlain;
  bool ok = false;
  switch (packing) {
    case Packing::kPlain:
      ok = ReadPlain(fd, static_cast<uint64_t>(st.st_size), most, roomToGrow, text, why);
      break;
    case Packing::kLibarchive:
    case Packing::kCompressed:
      ok = ReadPacked(fd, kind, packing == Packing::kCompressed, StemOf(path), most, text, why);
      break;
    case Packing::kArc:
      why = TrLocal("упакован ARC: libarchive его не читает, распакуйте (arc, nomarch)");
      break;
    case Packing::kArj: why = TrLocal("упакован ARJ: libarchive его не читает, распакуйте (arj)"); break;
  }
  close(fd);
  return ok;
}

}  // namespace zelkor
