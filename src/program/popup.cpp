#include "program/popup.h"

#include "base/cp866.h"
#include "program/program.h"

namespace zelkor {
namespace {

constexpr int kLeft = 8, kTop = 12, kRight = 72, kBottom = 16;
constexpr uint8_t kReportHeaderAttr = 0x1E;

}  // namespace

void OpenMessagePopup(Program& p, uint8_t colours, uint8_t headerAttr, std::string_view headerUtf8) {
  p.kit.NewWindow(p.picker.popupWindow, {.left = kLeft,
                                         .top = kTop,
                                         .right = kRight,
                                         .bottom = kBottom,
                                         .windowAttr = colours,
                                         .frameAttr = colours,
                                         .headerAttr = headerAttr,
                                         .header = Utf8ToCp866(headerUtf8)});
  p.kit.OpenWindow(p.picker.popupWindow);
}

void CloseMessagePopup(Program& p) { p.kit.CloseWindow(p.picker.popupWindow); }

namespace {

void OpenReport(Program& p, uint8_t colours, std::string_view headerUtf8, const std::string& line1,
                uint8_t textAttr, const std::string& line2) {
  OpenMessagePopup(p, colours, kReportHeaderAttr, headerUtf8);
  p.kit.PutTextInWindow(line1, 2, 4, textAttr);
  if (!line2.empty()) p.kit.PutTextInWindow(line2.substr(0, kSecondLineCells), 3, 4, textAttr);
}

}  // namespace

void ShowMessagePopup(Program& p, uint8_t colours, std::string_view headerUtf8, const std::string& line1,
                      uint8_t textAttr, const std::string& line2) {
  OpenReport(p, colours, headerUtf8, line1, textAttr, line2);
  p.kit.WaitKey();
  CloseMessagePopup(p);
}

void OpenErrorPopup(Program& p, std::string_view line1Utf8, const std::string& line2Cp866) {
  OpenReport(p, 0x4B, "Ошибка", Utf8ToCp866(line1Utf8), 0x4F, line2Cp866);
}

void ShowErrorPopup(Program& p, std::string_view line1Utf8, std::string_view line2Utf8) {
  OpenErrorPopup(p, line1Utf8, Utf8ToCp866(line2Utf8));
  p.kit.WaitKey();
  CloseMessagePopup(p);
}

}  // namespace zelkor
