#include "app/settings.h"

#include <limits>
#include <vector>

#include "app/program.h"
#include "base/cp866.h"
#include "platform/text_file.h"

namespace zelkor {
namespace {

constexpr size_t kLineUsed = 255;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(UpperChar(static_cast<uint8_t>(c)));
  return s;
}

void CompleteDirectory(std::string& dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
}

}  // namespace

void SplitSettingLine(const std::string& line, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  size_t i = 0;
  for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i)
    if (static_cast<uint8_t>(line[i]) >= 0x20) key += line[i];
  if (i == line.size()) return;
  for (++i; i < line.size() && line[i] != ';'; ++i) {
    const auto c = static_cast<uint8_t>(line[i]);
    if (c >= 0x20 || c == '\t') value += static_cast<char>(c);
  }
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) {
    value.clear();
    return;
  }
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

void ReportBadSetting(Program& p, unsigned lineNumber) {
  ScreenKit& kit = p.kit;
  kit.WriteStandardOutput(Utf8ToCp866("Неверный параметр в " + std::to_string(lineNumber) + " строке zelkor.ini\r\n"));
  kit.WaitMs(1000);
  kit.SetForeground(7);
  kit.ClearWindowArea();
}

void LoadSettings(Program& p) {
  Settings& s = p.settings;
  std::vector<std::string> lines;
  ReadTextLines(p.frame.homeDir + "zelkor.ini", lines, std::numeric_limits<size_t>::max());
  unsigned number = 0;
  for (const std::string& whole : lines) {
    ++number;
    const std::string line = whole.substr(0, kLineUsed);
    if (line.empty() || line[0] == ';') continue;
    std::string key, value;
    SplitSettingLine(line, key, value);
    key = Upper(key);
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
      const std::string flag = Upper(value);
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
      ReportBadSetting(p, number);
      break;
    }
  }
  CompleteDirectory(s.outDir);
  CompleteDirectory(s.temp);
  CompleteDirectory(s.flagDir);
}

}  // namespace zelkor
