#include "app/settings.h"

#include "base/catalogue.h"
#include "base/cp866.h"
#include "base/setting_line.h"
#include "platform/text_file.h"
#include "program/program.h"

namespace zelkor {
namespace {

void CompleteDirectory(std::string& dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
}

// What every reading ends with, whole or not: the directories end in '/'.
void Complete(Program& p) {
  Settings& s = p.settings;
  CompleteDirectory(s.outDir);
  CompleteDirectory(s.temp);
  CompleteDirectory(s.flagDir);
}

}  // namespace

std::string DefaultViewer(const char* pager, bool sensiblePagerOnPath) {
  if (pager != nullptr && *pager != '\0') return pager;
  return sensiblePagerOnPath ? "sensible-pager" : "less";
}

void ReportBadSetting(Program& p, unsigned lineNumber, const std::string& fileName) {
  ScreenKit& kit = p.kit;
  kit.WriteStandardOutput(
      Tr("Неверный параметр в %s строке %s", {std::to_string(lineNumber), fileName}).bytes() + "\r\n");
  kit.WaitMs(1000);
  kit.SetForeground(7);
  kit.ClearWindowArea();
}

void LoadSettings(Program& p) {
  Settings& s = p.settings;
  TextFileReader file;
  // A settings file that cannot be read, or is no file at all, leaves every default.
  const FilePlaces& files = p.frame.files;
  if (file.Open(files.settings, kSettingsFileMostBytes)) return Complete(p);
  unsigned number = 0;
  std::string key, value;
  while (ReadSettingLine(file, number, key, value)) {
    bool bad = false;
    if (key == "OUTDIR") {
      s.outDir = value;
    } else if (key == "VIEWER") {
      s.viewer = value;
    } else if (key == "TEMP") {
      s.temp = value;
    } else if (key == "ADDRESS") {
      s.address = value;
    } else if (key == "NODELIST") {
      s.nodelist = value;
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
    } else if (key == "MOUSE") {
      const std::string onOff = SettingKey(value);
      if (onOff == "ON" || onOff == "OFF")
        s.mouse = onOff == "ON";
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
  Complete(p);
}

}  // namespace zelkor
