// Quoting for the command interpreter.
#pragma once

#include <string>
#include <string_view>

namespace zelkor {

// The text as one shell word: unchanged when it holds only letters, digits and ._/:+@%,=-
// (and is not empty), else in single quotes with every ' written as '\''.
std::string ShellQuote(std::string_view text);

}  // namespace zelkor
