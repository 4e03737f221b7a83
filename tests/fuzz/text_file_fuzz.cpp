// The bounded line reader and the settings lines: any file is read as the plain model of lines
// (line_model.h) reads it: lines that end at CR LF, CR or LF, stop at Ctrl+Z, and hold at most
// 255 bytes; every line splits into a key without blanks or control bytes and a value without
// control bytes (a tab aside), ';' or blanks around it. zelkor.ini itself is read through
// LoadSettings, bad lines and all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/cp866.h"
#include "base/setting_line.h"
#include "fuzz_support.h"
#include "line_model.h"
#include "platform/text_file.h"
#include "test_support.h"

namespace zelkor {
namespace {

void CheckSettingLine(const TextLine& whole) {
  const std::string line = SettingLineUsed(whole.text, whole.tooLong);
  FUZZ_CHECK(line.size() <= kSettingLineUsed);
  FUZZ_CHECK(whole.text.compare(0, line.size(), line) == 0);
  std::string key, value;
  SplitSettingLine(line, key, value);
  for (unsigned char c : key) FUZZ_CHECK(c >= 0x20 && c != ' ');
  for (unsigned char c : value) FUZZ_CHECK((c >= 0x20 || c == '\t') && c != ';');
  if (!value.empty()) {
    FUZZ_CHECK(value.front() != ' ' && value.front() != '\t');
    FUZZ_CHECK(value.back() != ' ' && value.back() != '\t');
  }
  FUZZ_CHECK(SettingKey(key).size() == key.size());
}

}  // namespace
}  // namespace zelkor

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("zelkor.ini", bytes);

  const std::vector<std::string> expected = fuzz::ModelLines(bytes);
  TextFileReader file;
  FUZZ_CHECK(!file.Open(path, kSettingsFileMostBytes));
  TextLine line;
  size_t n = 0;
  while (file.ReadLine(line)) {
    FUZZ_CHECK(n < expected.size());
    const std::string& want = expected[n++];
    FUZZ_CHECK(line.tooLong == (want.size() > kTextLineKept));
    FUZZ_CHECK(line.text == want.substr(0, kTextLineKept));
    CheckSettingLine(line);
  }
  FUZZ_CHECK(n == expected.size());
  FUZZ_CHECK(!file.Error() && !file.StoppedAtLimit());

  // The whole settings reader on a program of its own, made once.
  static test::TestProgram* t = [] {
    auto* made = new test::TestProgram;
    made->console.recordScreens = false;
    std::atexit([] { delete t; });  // its directory tree goes with it
    return made;
  }();
  t->p.settings = Settings{};
  t->p.frame.files.settings = path;
  t->console.idleWaits = 0;
  LoadSettings(t->p);
  for (const std::string* dir : {&t->p.settings.outDir, &t->p.settings.temp, &t->p.settings.flagDir})
    FUZZ_CHECK(dir->empty() || dir->back() == '/');
  return 0;
}
