// Mouse reports in the terminal's input: the SGR and the old X10 form, beside keys, cut between
// reads at every byte boundary.
#include <gtest/gtest.h>

#include <sstream>

#include "decoded_keys.h"
#include "printable.h"
#include "screen/keystrokes.h"
#include "terminal/key_decoder.h"

namespace zelkor {
namespace {

// Inputs as text, so a failing case shows what came out.
std::string Describe(const TerminalInput& in) {
  if (const uint16_t* key = std::get_if<uint16_t>(&in)) {
    std::ostringstream out;
    out << "key " << std::hex << *key;
    return out.str();
  }
  const MouseEvent& m = std::get<MouseEvent>(in);
  static const char* const kActions[] = {"press", "release", "drag", "wheel-up", "wheel-down"};
  static const char* const kButtons[] = {"left", "middle", "right", "none"};
  std::string s = std::string(kActions[int(m.action)]) + " " + kButtons[int(m.button)] + " r" +
                  std::to_string(m.row) + " c" + std::to_string(m.col);
  if (m.shift) s += " shift";
  if (m.alt) s += " alt";
  if (m.ctrl) s += " ctrl";
  return s;
}

struct ReportCase {
  std::string bytes;
  std::vector<std::string> inputs;  // as Describe gives them
};

// Feeds the bytes in the pieces cut at the given offsets, then flushes.
std::vector<std::string> Decode(const std::string& bytes, const std::vector<size_t>& cuts) {
  KeyDecoder decoder;
  std::vector<TerminalInput> inputs;
  size_t from = 0;
  for (size_t cut : cuts) {
    decoder.Feed(bytes.substr(from, cut - from), inputs);
    from = cut;
  }
  decoder.Feed(bytes.substr(from), inputs);
  decoder.Flush(inputs);
  std::vector<std::string> out;
  for (const TerminalInput& in : inputs) out.push_back(Describe(in));
  return out;
}

const std::vector<ReportCase> kReports = {
    // SGR: ESC [ < button ; column ; row, M for a press, m for a release.
    {"\x1b[<0;3;9M", {"press left r9 c3"}},
    {"\x1b[<0;3;9m", {"release left r9 c3"}},
    {"\x1b[<1;10;7M", {"press middle r7 c10"}},
    {"\x1b[<2;10;7M", {"press right r7 c10"}},
    {"\x1b[<16;10;7M", {"press left r7 c10 ctrl"}},
    {"\x1b[<4;10;7M", {"press left r7 c10 shift"}},
    {"\x1b[<10;10;7M", {"press right r7 c10 alt"}},
    {"\x1b[<32;11;7M", {"drag left r7 c11"}},
    {"\x1b[<64;5;6M", {"wheel-up none r6 c5"}},
    {"\x1b[<65;5;6M", {"wheel-down none r6 c5"}},
    {"\x1b[<81;5;6M", {"wheel-down none r6 c5 ctrl"}},
    {"\x1b[<0;300;200M", {"press left r200 c300"}},  // past the screen: the program hit-tests
    {"\x1b[<35;11;7M", {}},                          // motion with no button
    {"\x1b[<66;5;6M", {}},                           // the horizontal wheel
    {"\x1b[<128;5;6M", {}},                          // button 8
    {"\x1b[<0;0;6M", {}},                            // no column 0
    {"\x1b[<0;3M", {}},                              // two numbers
    {"\x1b[<0;3;9;1M", {}},                          // four
    {"\x1b[<;3;9M", {}},                             // an empty one
    {"\x1b[<0;99999999999;9M", {}},                  // a number past what the report can hold
    {"a\x1b[<0;3;9Mb\x1b[<0;3;9m\x1b[A",
     {"key 1e61", "press left r9 c3", "key 3062", "release left r9 c3", "key 4800"}},
    // X10: ESC [ M and three bytes, each 32 more than button, column, row.
    {"\x1b[M #)", {"press left r9 c3"}},
    {"\x1b[M\"#)", {"press right r9 c3"}},
    {"\x1b[M##)", {"release none r9 c3"}},
    {"\x1b[M0#)", {"press left r9 c3 ctrl"}},
    {"\x1b[M@#)", {"drag left r9 c3"}},
    {"\x1b[M`%&", {"wheel-up none r6 c5"}},
    {"\x1b[Ma%&", {"wheel-down none r6 c5"}},
    {"\x1b[M \xff\xff", {"press left r223 c223"}},
    {"\x1b[M \xd1\x85", {"press left r101 c177"}},  // raw bytes, not the letter х
    {"\x1b[M\x1b\x1b\x1b", {}},                     // nothing usable, and no Escape keys either
    {"\x1b[M #)q\x1b[M##)\r", {"press left r9 c3", "key 1071", "release none r9 c3", "key 1c0d"}},
    // Cut off at the end of the input: dropped whole, no stray keys.
    {"\x1b[M #", {}},
    {"\x1b[<0;3;", {}},
};

TEST(MouseReports, DecodedBesideKeys) {
  for (const ReportCase& c : kReports) EXPECT_EQ(Decode(c.bytes, {}), c.inputs) << Printable(c.bytes);
}

TEST(MouseReports, CutBetweenReadsAtEveryByteTheSame) {
  for (const ReportCase& c : kReports) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(Decode(c.bytes, {cut}), c.inputs) << Printable(c.bytes) << " cut at " << cut;
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(Decode(c.bytes, everyByte), c.inputs) << Printable(c.bytes) << " a byte at a time";
  }
}

TEST(MouseReports, KeysAloneLeaveThemOut) {
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  FeedKeys(decoder, "a\x1b[M", keys);
  FeedKeys(decoder, " #)", keys);
  FeedKeys(decoder, "\x1b[<0;3;9Mb", keys);
  FlushKeys(decoder, keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x1E61, 0x3062}));
}

}  // namespace
}  // namespace zelkor

namespace zelkor {
namespace {

// st sends ESC [ M for Ctrl+Del and reports the mouse in SGR form only.
TEST(MouseReports, StsEscBracketMIsAKey) {
  KeyDecoder st(TerminalFamily::kSt);
  std::vector<TerminalInput> inputs;
  st.Feed("\x1b[M\x1b[<0;3;9M", inputs);
  st.Flush(inputs);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<uint16_t>(inputs[0]));
  EXPECT_EQ(Describe(inputs[1]), "press left r9 c3");
}

}  // namespace
}  // namespace zelkor
