// The list file zelkor.dlo (F4) on any bytes: every line that is short enough and holds no NUL
// becomes one mark, in order, up to 200; a mark never holds a line end. The lines are those of
// the plain model (line_model.h), and those the reader gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "line_model.h"
#include "picker/selection.h"
#include "platform/text_file.h"
#include "program/files.h"
#include "screen/keystrokes.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  static test::TestProgram* t = [] {
    auto* made = new test::TestProgram;
    made->console.recordScreens = false;
    made->Start();
    std::filesystem::current_path(made->saved);  // libFuzzer reads its corpus by relative paths
    std::atexit([] { delete t; });               // its directory tree goes with it
    return made;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteScratch("zelkor.dlo", bytes);
  t->p.frame.files.list = fuzz::ScratchDir() + "zelkor.dlo";

  // What the reader gives, as the marks should hold it.
  std::vector<std::string> wanted;
  TextFileReader file;
  FUZZ_CHECK(!file.Open(ListFilePath(t->p), kListFileMostBytes));
  TextLine line;
  while (wanted.size() < SelectionList::kSlots && file.ReadLine(line))
    if (!line.tooLong && line.text.find('\0') == std::string::npos) wanted.push_back(line.text);

  // The same from the plain model of lines, in a file within the reader's limit.
  if (size <= kListFileMostBytes) {
    std::vector<std::string> model;
    for (const std::string& text : fuzz::ModelLines(bytes))
      if (model.size() < SelectionList::kSlots && text.size() <= kTextLineKept &&
          text.find('\0') == std::string::npos)
        model.push_back(text);
    FUZZ_CHECK(model == wanted);
  }

  // Each pop-up the load shows waits for a key: an Escape apiece.
  t->console.script.assign(4, test::ScriptInput{kKeyEsc});
  t->console.idleWaits = 0;
  LoadList(t->p);
  t->console.script.clear();
  t->p.kit.Queue().Clear();

  const SelectionList& marks = t->p.selection.list;
  FUZZ_CHECK(marks.Count() == static_cast<int>(wanted.size()));
  for (int k = 1; k <= marks.Count(); ++k) {  // marks count from 1
    FUZZ_CHECK(marks.Path(k) == wanted[static_cast<size_t>(k - 1)]);
    FUZZ_CHECK(marks.Path(k).find_first_of(std::string_view("\r\n\0\x1a", 4)) == std::string_view::npos);
  }
  return 0;
}
