#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/setting_line.h"
#include "platform/errors.h"
#include "platform/write_all.h"

namespace zelkor {
namespace {

std::error_code CloseChecked(int fd) { return close(fd) == 0 ? std::error_code() : LastSystemError(); }

// The file a path finally names, its symbolic links followed (relative targets against the
// link's own directory). A path that names nothing yet is returned as it is.
std::error_code FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? std::error_code() : LastSystemError();
    if (!S_ISLNK(st.st_mode)) return {};
    std::string link(4096, '\0');
    const ssize_t n = readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return LastSystemError();
    link.resize(static_cast<size_t>(n));
    if (link[0] != '/') {
      const size_t slash = target.find_last_of('/');
      link = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
    target = link;
  }
  return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

// Overwrites the file from its start with data and cuts it to that length. Writing before
// cutting means a list that does not grow needs no new space.
std::error_code RewriteInPlace(const std::string& path, const std::string& data) {
  int fd = -1;
  if (std::error_code e = OpenRegularFile(path, O_WRONLY, fd)) return e;
  std::error_code e;
  if (!WriteAll(fd, data.data(), data.size()) || ftruncate(fd, static_cast<off_t>(data.size())) != 0 ||
      fsync(fd) != 0)
    e = LastSystemError();
  const std::error_code closed = CloseChecked(fd);
  return e ? e : closed;
}

}  // namespace

bool ReadSettingLine(TextFileReader& file, unsigned& number, std::string& key, std::string& value) {
  TextLine whole;
  while (file.ReadLine(whole)) {
    ++number;
    const std::string line = SettingLineUsed(whole.text, whole.tooLong);
    if (!IsSettingLine(line)) continue;
    SplitSettingLine(line, key, value);
    key = SettingKey(key);
    return true;
  }
  return false;
}

std::error_code OpenRegularFile(const std::string& path, int flags, int& fd) {
  fd = -1;
  // Looked at before opening, so a socket (which cannot be opened) is refused as what it is.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return PlatformError::kNotRegularFile;
  const int f = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (f < 0) return LastSystemError();
  // Looked at again on what was opened: the name may have changed hands in between.
  if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::error_code e = S_ISREG(st.st_mode) ? LastSystemError() : PlatformError::kNotRegularFile;
    close(f);
    return e;
  }
  const int fl = fcntl(f, F_GETFL);
  if (fl < 0 || fcntl(f, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    const std::error_code e = LastSystemError();
    close(f);
    return e;
  }
  fd = f;
  return {};
}

TextFileReader::~TextFileReader() {
  if (fd_ >= 0) close(fd_);
}

std::error_code TextFileReader::Open(const std::string& path, uint64_t mostBytes) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;
  left_ = mostBytes;
  done_ = stoppedAtLimit_ = skipLf_ = false;
  error_.clear();
  return OpenRegularFile(path, O_RDONLY, fd_);
}

bool TextFileReader::Fill() {
  if (fd_ < 0) return false;
  if (left_ == 0) {
    char probe;
    ssize_t n;
    while ((n = read(fd_, &probe, 1)) < 0 && errno == EINTR) {
    }
    stoppedAtLimit_ = n > 0;
    return false;
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf_, left_));
  ssize_t n;
  while ((n = read(fd_, buf_, want)) < 0 && errno == EINTR) {
  }
  if (n < 0) error_ = LastSystemError();
  if (n <= 0) return false;
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  left_ -= static_cast<uint64_t>(n);
  return true;
}

bool TextFileReader::ReadLine(TextLine& line) {
  line.text.clear();
  line.tooLong = false;
  if (done_ || fd_ < 0) return false;
  bool any = false;  // bytes seen since the last line end
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      done_ = true;
      if (error_) return false;
      return stoppedAtLimit_ ? line.tooLong : any;
    }
    const char c = buf_[pos_++];
    if (skipLf_) {
      skipLf_ = false;
      if (c == '\n') continue;
    }
    if (c == 0x1A) {
      done_ = true;
      return any;
    }
    if (c == '\r') {
      skipLf_ = true;
      return true;
    }
    if (c == '\n') return true;
    any = true;
    if (line.text.size() < kTextLineKept)
      line.text += c;
    else
      line.tooLong = true;
  }
}

std::error_code WriteFileReplacing(const std::string& path, const std::string& data) {
  std::string target;
  if (std::error_code e = FollowLinks(path, target)) return e;
  struct stat old {};
  const bool existed = stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return PlatformError::kNotRegularFile;
  std::string tmp = target + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    const std::error_code e = LastSystemError();
    // A directory closed to us may still hold a file we may write: then that file is rewritten.
    if (!existed || (e != std::errc::permission_denied && e != std::errc::operation_not_permitted)) return e;
    const std::error_code inPlace = RewriteInPlace(target, data);
    return inPlace == std::errc::permission_denied ? e : inPlace;
  }
  fchmod(fd, existed ? (old.st_mode & 07777) : 0644);
  std::error_code e;
  if (!WriteAll(fd, data.data(), data.size()) || fsync(fd) != 0) e = LastSystemError();
  const std::error_code closed = CloseChecked(fd);
  if (!e) e = closed;
  if (!e && std::rename(tmp.c_str(), target.c_str()) != 0) e = LastSystemError();
  if (e) unlink(tmp.c_str());
  return e;
}

std::error_code CreateEmptyFile(const std::string& path) {
  int fd = -1;
  if (std::error_code e = OpenRegularFile(path, O_WRONLY | O_CREAT, fd)) return e;
  const std::error_code e = ftruncate(fd, 0) == 0 ? std::error_code() : LastSystemError();
  const std::error_code closed = CloseChecked(fd);
  return e ? e : closed;
}

}  // namespace zelkor
