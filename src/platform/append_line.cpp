#include "platform/append_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

namespace zelkor {

std::error_code AppendLine(const std::string& path, std::string_view line) {
  return AppendLineAt(AT_FDCWD, path, line);
}

std::error_code AppendLineAt(int dir, const std::string& name, std::string_view line) {
  const int fd =
      openat(dir, name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return LastSystemError();
  std::error_code error;
  struct stat st;
  std::string data;
  if (fstat(fd, &st) != 0) {
    error = LastSystemError();
  } else if (!S_ISREG(st.st_mode)) {
    error = PlatformError::kNotRegularFile;
  } else {
    char last = '\n';
    if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1) error = LastSystemError();
    if (last != '\n') data += '\n';
    data.append(line);
    data += '\n';
  }
  if (!error) {
    // One write, so that a reader sees the old file or the old file with the whole line; a
    // regular file's write is not cut short by a signal.
    const ssize_t n = write(fd, data.data(), data.size());
    if (n == static_cast<ssize_t>(data.size())) {
      if (fdatasync(fd) != 0) error = LastSystemError();
    } else if (n < 0) {
      error = LastSystemError();
    } else {
      // A short write says nothing of why; writing the rest tells (no space, quota, size limit).
      const ssize_t rest = write(fd, data.data() + n, data.size() - static_cast<size_t>(n));
      error = rest < 0 ? LastSystemError() : std::make_error_code(std::errc::no_space_on_device);
    }
    if (error && ftruncate(fd, st.st_size) != 0) error = LastSystemError();
  }
  if (close(fd) != 0 && !error) error = LastSystemError();
  return error;
}

}  // namespace zelkor
