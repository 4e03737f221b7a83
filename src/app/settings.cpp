#include "app/settings.h"

#include <limits>
#include <vector>

#include "base/cp866.h"
#include "base/setting_line.h"
#include "platform/text_file.h"
#include "program/program.h"

namespace zelkor {
namespace {

void CompleteDirectory(std::string& dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
}

}  // namespace

void ReportBadSetting(Program& p, unsigned lineNumber, const std::string& fileName) {
  ScreenKit& kit = p.kit;
  kit.WriteStandardOutput(
      Utf8ToCp866("Неверный параметр в " + std::to_string(lineNumber) + " строке " + fileName + "\r\n"));
  kit.WaitMs(1000);
  kit.SetForeground(7);
  kit.ClearWindowArea();
}

void LoadSettings(Program& p) {
  Settings& s = p.settings;
  std::vector<std::string> lines;
  const FilePlaces& files = p.frame.files;
  ReadTextLines(files.settings, lines, std::numeric_limits<size_t>::max());
  unsigned number = 0;
  for (const std::string& whole : lines) {
    ++number;
    const std::string line = whole.substr(0, kSettingLineUsed);
    if (!IsSettingLine(line)) continue;
    std::string key, value;
    SplitSettingLine(line, key, value);
    key = SettingKey(key);
    bool bad = false;
    if (key == "OUTDIR") {
      s.outDir = value;
    } else if (key == "VIEWER") {
      s.viewer = value;
    } else if (key == "TEMP") {
      s.temp = value;
    } else if (key == "ADDRESS") {
      s.address = value;
    } else if (key == "FLAG_DIR") {
      s.flagDir = value;
    } else if (key == "FLAGS") {
      const std::string flag = SettingKey(value);
      if (flag == "HLD")
        p.send.holdFlag = true;
      else if (flag == "IMM")
        p.send.immediateFlag = true;
      else
        bad = true;
    } else if (!key.empty()) {
      bad = true;
    }
    if (bad) {
      // A portable copy's file is the one beside the program; an installed copy names its own.
      ReportBadSetting(p, number, files.portable ? std::string("zelkor.ini") : files.settings);
      break;
    }
  }
  CompleteDirectory(s.outDir);
  CompleteDirectory(s.temp);
  CompleteDirectory(s.flagDir);
}

}  // namespace zelkor
