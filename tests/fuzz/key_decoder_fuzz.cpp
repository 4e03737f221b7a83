// The key decoder on any bytes, in every terminal family and in UTF-8 or an 8-bit charset. The
// keys and mouse events of the whole input are those of the same input cut anywhere into two
// reads, as a slow link or a full buffer delivers it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "terminal/charset.h"
#include "terminal/key_decoder.h"

namespace zelkor {
namespace {

bool Same(const TerminalInput& a, const TerminalInput& b) {
  if (a.index() != b.index()) return false;
  if (const uint16_t* key = std::get_if<uint16_t>(&a)) return *key == std::get<uint16_t>(b);
  if (const TypedCharacter* typed = std::get_if<TypedCharacter>(&a))
    return *typed == std::get<TypedCharacter>(b);
  const MouseEvent& m = std::get<MouseEvent>(a);
  const MouseEvent& n = std::get<MouseEvent>(b);
  return m.action == n.action && m.button == n.button && m.row == n.row && m.col == n.col &&
         m.shift == n.shift && m.alt == n.alt && m.ctrl == n.ctrl;
}

const char* const kCharsets[] = {"UTF-8", "KOI8-R", "CP1251", "CP866", "ISO-8859-5"};

KeyDecoder Decoder(uint8_t setup) {
  KeyDecoder decoder(static_cast<TerminalFamily>(setup % 4));
  const char* codeset = kCharsets[(setup / 4) % std::size(kCharsets)];
  if (!IsUtf8Codeset(codeset)) {
    static TerminalCharset charsets[std::size(kCharsets)];
    static bool made[std::size(kCharsets)] = {};
    const size_t i = (setup / 4) % std::size(kCharsets);
    if (!made[i]) charsets[i] = TerminalCharset::For(codeset, LineDrawing{}, false), made[i] = true;
    decoder.SetEightBitCharset(charsets[i].TypedHigh());
  }
  return decoder;
}

std::vector<TerminalInput> Decode(KeyDecoder decoder, std::string_view first, std::string_view second) {
  std::vector<TerminalInput> inputs;
  decoder.Feed(first, inputs);
  decoder.Feed(second, inputs);
  decoder.Flush(inputs);
  FUZZ_CHECK(!decoder.Pending());
  return inputs;
}

}  // namespace
}  // namespace zelkor

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  if (size < 2) return 0;
  const KeyDecoder decoder = Decoder(data[0]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = data[1] % (bytes.size() + 1);
  const std::vector<TerminalInput> whole = Decode(decoder, bytes, {});
  const std::vector<TerminalInput> pieces = Decode(decoder, bytes.substr(0, cut), bytes.substr(cut));
  FUZZ_CHECK(whole.size() == pieces.size());
  for (size_t i = 0; i < whole.size(); ++i) FUZZ_CHECK(Same(whole[i], pieces[i]));
  return 0;
}
