#include "fido/list_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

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

std::string TooBig(uint64_t most) { return "больше " + std::to_string(most >> 20) + " МБ, не нодлист"; }

bool ReadPlain(int fd, uint64_t size, uint64_t most, std::string& text, std::string& why) {
  if (size > most) {
    why = TooBig(most);
    return false;
  }
  std::string out;
  out.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) break;  // shorter than it was: what is there is read
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  text = std::move(out);
  return true;
}

bool ReadPacked(int fd, const char* kind, bool compressed, uint64_t most, std::string& text,
                std::string& why) {
  // The reason is said after the file's name and ": ", so it holds no ": " of its own.
  const auto unreadable = [kind](archive* a) {
    std::string said = archive_error_string(a) != nullptr ? archive_error_string(a) : "";
    for (size_t at; (at = said.find(": ")) != std::string::npos;) said[at] = ',';
    return std::string("архив ") + kind + " не читается" + (said.empty() ? "" : " (" + said + ")");
  };
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  // A list only compressed is no archive: read as it is. Only then, so that a damaged archive is
  // still said to be one rather than read as a list.
  if (compressed) archive_read_support_format_raw(a.get());
  if (archive_read_open_fd(a.get(), fd, 65536) != ARCHIVE_OK) {
    why = unreadable(a.get());
    return false;
  }
  archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    // The header says the size: an oversized list is refused before it is unpacked. A stream
    // that does not say is read up to the bound and refused when it would pass it.
    const bool sized = archive_entry_size_is_set(entry) != 0;
    const uint64_t size = sized ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
    if (size > most) {
      why = TooBig(most);
      return false;
    }
    std::string out;
    out.reserve(static_cast<size_t>(size));
    char buf[65536];
    while (true) {
      const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n < 0) {
        why = unreadable(a.get());
        return false;
      }
      if (n == 0) break;
      if (out.size() + static_cast<size_t>(n) > most) {
        why = TooBig(most);
        return false;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    text = std::move(out);
    return true;
  }
  why = r == ARCHIVE_EOF ? "в архиве нет файла" : unreadable(a.get());
  return false;
}

}  // namespace

bool ReadListFile(const std::string& path, uint64_t most, std::string& text, std::string& why, bool* packed) {
  int fd = -1;
  if (const std::error_code e = OpenRegularFile(path, O_RDONLY, fd)) {
    why = e == PlatformError::kNotRegularFile ? "не файл" : e.message();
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
    why = std::strerror(errno);
    close(fd);
    return false;
  }
  const char* kind = "";
  const Packing packing = PackingOf(std::string_view(head, static_cast<size_t>(n)), kind);
  if (packed != nullptr) *packed = packing != Packing::kPlain;
  bool ok = false;
  switch (packing) {
    case Packing::kPlain: ok = ReadPlain(fd, static_cast<uint64_t>(st.st_size), most, text, why); break;
    case Packing::kLibarchive:
    case Packing::kCompressed:
      ok = ReadPacked(fd, kind, packing == Packing::kCompressed, most, text, why);
      break;
    case Packing::kArc: why = "упакован ARC: libarchive его не читает, распакуйте (arc, nomarch)"; break;
    case Packing::kArj: why = "упакован ARJ: libarchive его не читает, распакуйте (arj)"; break;
  }
  close(fd);
  return ok;
}

}  // namespace zelkor
