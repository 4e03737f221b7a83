#include "fido/attach_ini.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "fido/binkd_config.h"
#include "platform/text_file.h"

namespace zelkor {
namespace {

// A whole number of decimal digits from low to high; false for anything else.
bool ParseNumber(const std::string& text, int low, int high, int& out) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return false;
  out = value;
  return true;
}

// Why a value does not do for key, or empty when it was taken into ini.
std::string TakeSetting(const std::string& key, const std::string& value, AttachIni& ini) {
  int number = 0;
  if (key == "BINKD" || key == "OUTBOUND" || key == "SPOOL") {
    if (value.empty() || value[0] != '/') return key + " needs an absolute path";
    (key == "BINKD" ? ini.binkd : key == "OUTBOUND" ? ini.outbound : ini.spool) = value;
  } else if (key == "ZONE") {
    if (!ParseNumber(value, 1, 4095, number)) return "ZONE needs a number from 1 to 4095";
    ini.zone = number;
  } else if (key == "BUSY_WAIT") {
    if (!ParseNumber(value, 0, kLongestBusyWait, number))
      return "BUSY_WAIT needs seconds from 0 to " + std::to_string(kLongestBusyWait);
    ini.busyWait = std::chrono::seconds(number);
  } else if (key == "KILL_OLD_BSY") {
    std::chrono::seconds age{0};
    if (!ParseBinkdTime(value, age))
      return "KILL_OLD_BSY needs a time as binkd writes it (0 for never, 12h, 1h30m)";
    ini.killOldBsy = age;
    ini.killOldBsySet = true;
  } else {
    return "unknown setting \"" + key + "\"";
  }
  return {};
}

}  // namespace

bool ReadAttachIni(const std::string& path, AttachIni& ini, std::string& message) {
  TextFileReader file;
  if (const std::error_code e = file.Open(path, kSettingsFileMostBytes)) {
    struct stat st;
    if (e == std::errc::no_such_file_or_directory) {
      if (lstat(path.c_str(), &st) != 0) return true;
      message = path + " cannot be used: it is a symbolic link to nothing";
      return false;
    }
    message = path + " cannot be used: " + e.message();
    return false;
  }
  unsigned number = 0;
  std::string key, value;
  while (ReadSettingLine(file, number, key, value)) {
    if (key.empty()) continue;  // a line that starts with a blank
    const std::string why = TakeSetting(key, value, ini);
    if (!why.empty()) {
      message = path + ", line " + std::to_string(number) + ": " + why + " (\"" + value + "\")";
      return false;
    }
  }
  if (file.Error()) {
    message = path + " cannot be read: " + file.Error().message();
    return false;
  }
  if (file.StoppedAtLimit()) {
    message = path + " is longer than a settings file may be (" + std::to_string(kSettingsFileMostBytes) +
              " bytes)";
    return false;
  }
  return true;
}

}  // namespace zelkor
