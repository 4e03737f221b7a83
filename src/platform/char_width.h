// The cells a character takes, by the C library's rules for UTF-8.
#pragma once

namespace zelkor {

// wcwidth under a UTF-8 locale, whatever locale the process runs in: 0 for a combining mark, 2
// for a double-width character, negative for one that cannot be printed.
int CharWidth(char32_t ch);

}  // namespace zelkor
