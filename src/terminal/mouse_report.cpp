#include "terminal/mouse_report.h"

#include <charconv>

namespace zelkor {
namespace {

// The SGR form's longest report: three numbers of up to five digits, two ';', the final byte.
constexpr size_t kLongestSgr = 3 + 5 * 3 + 2 + 1;

// The button byte's bits, the same in both forms.
constexpr int kButtonBits = 3, kShiftBit = 4, kAltBit = 8, kCtrlBit = 16, kMotionBit = 32, kWheelBit = 64;
constexpr int kExtraButtonBit = 128;

// The event a button code stands for; false when the program has none for it. release: the SGR
// form's final 'm'.
bool EventOf(int code, bool release, int col, int row, MouseEvent& e) {
  using Action = MouseEvent::Action;
  using Button = MouseEvent::Button;
  if (code < 0 || (code & kExtraButtonBit) != 0 || col < 1 || row < 1) return false;
  e = MouseEvent{};
  e.row = row, e.col = col;
  e.shift = (code & kShiftBit) != 0;
  e.alt = (code & kAltBit) != 0;
  e.ctrl = (code & kCtrlBit) != 0;
  const int low = code & kButtonBits;
  static constexpr Button kButtons[] = {Button::kLeft, Button::kMiddle, Button::kRight, Button::kNone};
  e.button = kButtons[low];
  if ((code & kWheelBit) != 0) {
    if (release || (code & kMotionBit) != 0 || low > 1) return false;  // the horizontal wheel
    e.action = low == 0 ? Action::kWheelUp : Action::kWheelDown;
    e.button = Button::kNone;
    return true;
  }
  if ((code & kMotionBit) != 0) {
    e.action = Action::kDrag;
    return low != 3;  // motion with no button held: not asked for
  }
  if (release || low == 3) {  // the X10 form tells no button on release
    e.action = Action::kRelease;
    if (!release) e.button = Button::kNone;
    return true;
  }
  e.action = Action::kPress;
  return true;
}

// ESC [ < b ; x ; y M/m
size_t DecodeSgr(std::string_view buf, bool final, MouseEvent& event, bool& has) {
  auto inside = [](char c) { return (c >= '0' && c <= '9') || c == ';'; };
  size_t i = 3;
  while (i < buf.size() && i < kLongestSgr && inside(buf[i])) ++i;
  if (i == buf.size()) return final ? buf.size() : 0;
  if (i == kLongestSgr) return i;                // far too long for a report: dropped
  if (buf[i] != 'M' && buf[i] != 'm') return i;  // broken: what came before the stray byte
  int numbers[3];
  std::string_view params = buf.substr(3, i - 3);
  for (int n = 0; n < 3; ++n) {
    const size_t semi = params.find(';');
    const std::string_view part = params.substr(0, semi);
    const auto r = std::from_chars(part.data(), part.data() + part.size(), numbers[n]);
    if (part.empty() || r.ec != std::errc() || (n < 2) == (semi == std::string_view::npos)) return i + 1;
    params.remove_prefix(semi == std::string_view::npos ? params.size() : semi + 1);
  }
  has = EventOf(numbers[0], buf[i] == 'm', numbers[1], numbers[2], event);
  return i + 1;
}

// ESC [ M b x y
size_t DecodeX10(std::string_view buf, bool final, MouseEvent& event, bool& has) {
  constexpr size_t kLength = 6;
  if (buf.size() < kLength) return final ? buf.size() : 0;
  auto value = [&](size_t at) { return static_cast<unsigned char>(buf[at]) - 32; };
  has = EventOf(value(3), false, value(4), value(5), event);
  return kLength;
}

}  // namespace

size_t DecodeMouseReport(std::string_view buf, bool final, bool x10, MouseEvent& event, bool& has) {
  has = false;
  if (buf.size() < 3 || buf[0] != '\x1b' || buf[1] != '[') return kNotMouseReport;
  if (buf[2] == '<') return DecodeSgr(buf, final, event, has);
  if (buf[2] == 'M' && x10) return DecodeX10(buf, final, event, has);
  return kNotMouseReport;
}

}  // namespace zelkor
