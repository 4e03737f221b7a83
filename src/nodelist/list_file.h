// A nodelist, point list or nodediff file read whole as it arrives: plain text, or packed in an
// archive that libarchive reads (ZIP, 7-Zip, RAR, LHA, tar and their compressions). The size is
// known before a byte is read: a plain file's from the file system, a packed one's from the
// archive's header, so an oversized list is refused at open and the memory held is the list's
// own size, packed or not.
#pragma once

#include <cstdint>
#include <string>

namespace zelkor {

// Reads the list at path into text: a plain file as it is, an archive's first regular entry
// unpacked. False, with why set (a short UTF-8 reason without the path), when the path is no
// regular file, cannot be read, is larger than most bytes (plain or unpacked), or is packed in a
// form libarchive has no reader for (ARC, ARJ: why names it). packed says whether it was an
// archive. With roomToGrow, a plain text has room for a sixteenth more than it holds: the nodediffs
// applied to it then make the next list but one in the memory it leaves, rather than in memory
// the system must first give (a list's worth of pages costs as much as reading it).
bool ReadListFile(const std::string& path, uint64_t most, std::string& text, std::string& why,
                  bool* packed = nullptr, bool roomToGrow = false);

}  // namespace zelkor
