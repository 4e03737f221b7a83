// WriteAll: the one loop that writes a whole buffer to a descriptor. The terminal layer uses it
// too, which is why it stands alone: it needs nothing but POSIX write.
#pragma once

#include <cstddef>

namespace zelkor {

// Writes all of data to fd, going on after interruptions; false when the descriptor fails.
bool WriteAll(int fd, const char* data, size_t size);

}  // namespace zelkor
