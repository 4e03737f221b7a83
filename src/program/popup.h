// The message pop-up that the program opens again and again: column 8, row 12 to column 72,
// row 16, one frame for the reports ("Ошибка", "Запись", "Считано", "Аттач") and the command and
// address prompts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkor {

struct Program;

// Opens the pop-up in colours (frame and inside), its header (UTF-8, may be empty) in headerAttr.
void OpenMessagePopup(Program& p, uint8_t colours, uint8_t headerAttr, std::string_view headerUtf8);
// Closes the pop-up; the cells beneath come back.
void CloseMessagePopup(Program& p);

// Shows one or two CP866 lines from column 4 of rows 2 and 3 in textAttr, waits for a key and
// closes. The second line is cut to the window.
void ShowMessagePopup(Program& p, uint8_t colours, std::string_view headerUtf8, const std::string& line1,
                      uint8_t textAttr, const std::string& line2 = {});

// The error form of the message pop-up ("Ошибка", red) with up to two UTF-8 lines; waits for a key.
void ShowErrorPopup(Program& p, std::string_view line1Utf8, std::string_view line2Utf8 = {});
// The same pop-up left open, for a caller that reads the key itself; the second line is CP866
// and cut to the window.
void OpenErrorPopup(Program& p, std::string_view line1Utf8, const std::string& line2Cp866);

// The cells the second line of a message pop-up has.
inline constexpr size_t kSecondLineCells = 58;

}  // namespace zelkor
