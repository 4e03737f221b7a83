// Text files: the settings file and the list file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zelkor {

// Reads path as text lines. A line ends at CR LF, CR, or LF alone; Ctrl+Z ends the file. A final
// line without an end counts; nothing after the last line end makes no further line. Stops after
// maxLines lines. Returns false when the file cannot be opened or read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines, size_t maxLines);

// Writes data to a temporary file beside path and renames it into place, so a failure leaves
// the old file whole. Returns false and the reason in error when it fails.
bool WriteFileReplacing(const std::string& path, const std::string& data, std::string& error);

// Creates an empty file, or cuts an existing one to length 0.
bool CreateEmptyFile(const std::string& path);

}  // namespace zelkor
