// Quoting for the command interpreter.
#pragma once

#include <string>
#include <string_view>

namespace zelkor {

// The text as one shell word: unchanged when it holds only letters, digits and ._/:+@%,=-
// (and is not empty), else in single quotes with every ' written as '\''.
std::string ShellQuote(std::string_view text);

// A bare file name as one shell word that no command reads as an option: a name that starts
// with '-' is handed over as ./name.
std::string ShellQuoteName(std::string_view name);

}  // namespace zelkor
