// The nodelist reader on any text: every node it keeps is found again by its address, its words
// lie inside the text, and a search gives nodes in address order (a node listed twice comes
// twice), no more than asked for. The
// first line of the input is what the search is typed with; the rest is the nodelist.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "fido/nodelist.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  const std::string typed = input.substr(0, lineEnd);
  const Nodelist list = Nodelist::Parse(lineEnd == std::string::npos ? "" : input.substr(lineEnd + 1));
  FUZZ_CHECK(list.BadLines() >= 0);
  const std::vector<const NodelistEntry*> all = list.Matching("", list.Size() + 1);
  FUZZ_CHECK(all.size() == list.Size());
  for (const NodelistEntry* e : all) {
    const NodelistEntry* found = list.Find(e->zone, e->net, e->node);
    FUZZ_CHECK(found != nullptr && found->zone == e->zone && found->net == e->net && found->node == e->node);
    const NodeWords words = list.Words(*e);
    FUZZ_CHECK(words.name.size() + words.place.size() + words.sysop.size() <= e->length);
  }
  const size_t limit = size % 7;
  const std::vector<const NodelistEntry*> matching = list.Matching(typed, limit);
  FUZZ_CHECK(matching.size() <= limit);
  for (size_t i = 1; i < matching.size(); ++i)
    FUZZ_CHECK(std::tie(matching[i - 1]->zone, matching[i - 1]->net, matching[i - 1]->node) <=
               std::tie(matching[i]->zone, matching[i]->net, matching[i]->node));
  return 0;
}
