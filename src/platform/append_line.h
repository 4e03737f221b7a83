// Appending one line to a text file that others read line by line (binkd's flow files, the log):
// all of the line lands, or nothing does.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace zelkor {

// Appends line and a LF to path (created with mode 0644 when absent) in one write with O_APPEND.
// A last line without its line end (left by a writer that died) gets one first, in the same
// write. Should the write fail or fall short (no space, quota, file size limit), the file is cut
// back to its old length, so no reader ever meets half a line. The file is opened without
// following a symbolic link (ELOOP) and without blocking, and must be a regular file; anything
// else (FIFO, device, directory) is refused with PlatformError::kNotRegularFile.
std::error_code AppendLine(const std::string& path, std::string_view line);

// The same for the file name in the directory open as dir.
std::error_code AppendLineAt(int dir, const std::string& name, std::string_view line);

}  // namespace zelkor
