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

void OpenReport(Program& p, uint8_t colours, std::string_view headerUtf8, const Cp866Text& line1,
                uint8_t textAttr, const DrawnText& line2) {
  OpenMessagePopup(p, colours, kReportHeaderAttr, headerUtf8);
  p.kit.PutTextInWindow(line1.bytes(), 2, 4, textAttr);
  DrawnText second;
  for (const DrawnChar& c : line2) {
    if (CellsOf(second) + c.width > kSecondLineCells) break;
    second.push_back(c);
  }
  p.kit.PutDrawnInWindow(second, 3, 4, textAttr);
}

}  // namespace

void ShowMessagePopup(Program& p, uint8_t colours, std::string_view headerUtf8, const Cp866Text& line1,
                      uint8_t textAttr, const Cp866Text& line2) {
  OpenReport(p, colours, headerUtf8, line1, textAttr, SpellCp866(line2.bytes()));
  p.kit.WaitKey();
  CloseMessagePopup(p);
}

void OpenErrorPopup(Program& p, std::string_view line1Utf8, const DrawnText& line2) {
  OpenReport(p, 0x4B, "Ошибка", Cp866Text::FromUtf8(line1Utf8), 0x4F, line2);
}

void ShowErrorPopup(Program& p, std::string_view line1Utf8, std::string_view line2) {
  OpenErrorPopup(p, line1Utf8, p.kit.Spell(line2));
  p.kit.WaitKey();
  CloseMessagePopup(p);
}

}  // namespace zelkor
