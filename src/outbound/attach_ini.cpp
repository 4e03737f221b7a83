/*
 * Turns the text of attach.ini into an AttachIni and answers two narrower questions about the same
 * file. ReadAttachIni takes the file line by line and hands each key and value to TakeSetting,
 * which checks the value with the number and size parsers and stores it, or returns the reason for
 * refusal. The reader adds path, line number and value to that reason and stops. BinkdConfigOf
 * scans the lines by itself without those checks, while AttachIniTakesAnyDomain relies on the full
 * strict read.
 */
#include "outbound/attach_ini.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/catalogue.h"
#include "base/setting_line.h"
#include "fido/binkd_config.h"
#include "platform/errors.h"
#include "platform/text_file.h"

namespace zelkor {
namespace {

// A whole number of decimal digits from low to high; false for anything else.
bool ParseNumber(const std::string& text, int low, int high, int& out) {
  // Nine digits at most keep value below 1000000000, so the int cannot overflow in the loop.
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

// A size: bytes, or a number with K, M, G or T (1024 each; a trailing B or iB allowed). False for
// anything else or past 2^62.
bool ParseSize(std::string text, uint64_t& out) {
  // The B goes only when a unit letter stands before it: "256MiB" becomes "256M", but "256B" keeps
  // its B and fails the digit check below.
  for (const char* tail : {"iB", "ib", "B", "b"})
    if (text.size() > 1 && text.size() > std::strlen(tail) && text.ends_with(tail) &&
        std::strchr("KkMmGgTt", text[text.size() - std::strlen(tail) - 1]) != nullptr) {
      text.resize(text.size() - std::strlen(tail));
      break;
    }
  int shift = 0;
  if (!text.empty() && std::strchr("KkMmGgTt", text.back()) != nullptr) {
    // The letter's place in "kmgt" gives the power of 1024: k is at 0 and shifts by 10, t is at 3
    // and shifts by 40.
    shift =
        10 * (1 + static_cast<int>(
                      std::strchr("kmgt", std::tolower(static_cast<unsigned char>(text.back()))) - "kmgt"));
    text.pop_back();
  }
  // Digits only and 15 at most, so stoull can neither throw nor overflow.
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const uint64_t value = std::stoull(text);
  // The limit is shifted down instead of the value up, so nothing is lost before the comparison:
  // with M the number may be up to 2^42.
  if (value > (uint64_t{1} << (62 - shift))) return false;
  out = value << shift;
  return true;
}

// Why a value does not do for key, or empty when it was taken into ini.
std::string TakeSetting(const std::string& key, const std::string& value, AttachIni& ini) {
  int number = 0;
  if (key == "BINKD" || key == "OUTBOUND" || key == "SPOOL") {
    if (value.empty() || value[0] != '/') return TrLocal("%s нужен абсолютный путь", {key});
    (key == "BINKD" ? ini.binkd : key == "OUTBOUND" ? ini.outbound : ini.spool) = value;
  } else if (key == "ZONE") {
    if (!ParseNumber(value, 1, 4095, number)) return TrLocal("ZONE нужно число от 1 до 4095");
    ini.zone = number;
  } else if (key == "BUSY_WAIT") {
    if (!ParseNumber(value, 0, kLongestBusyWait, number))
      return TrLocal("BUSY_WAIT нужны секунды от 0 до %s", {std::to_string(kLongestBusyWait)});
    ini.busyWait = std::chrono::seconds(number);
  } else if (key == "KILL_OLD_BSY") {
    std::chrono::seconds age{0};
    if (!ParseBinkdTime(value, age))
      return TrLocal("KILL_OLD_BSY нужно время, как его пишет binkd (0 - никогда, 12h, 1h30m)");
    ini.killOldBsy = age;
    // Tells a written 0 from the default 0, which killOldBsy alone cannot.
    ini.killOldBsySet = true;
  } else if (key == "FLAG_LIMIT") {
    if (!ParseNumber(value, 1, kLongestBusyWait, number))
      return TrLocal("FLAG_LIMIT нужны секунды от 1 до %s", {std::to_string(kLongestBusyWait)});
    ini.flagLimit = std::chrono::seconds(number);
  } else if (key == "SPOOL_KEEP_FREE") {
    uint64_t bytes = 0;
    // Share and size exclude each other, so each branch clears the other's field and the later
    // line wins. "100%" fails here, then fails as a size too, and is refused.
    if (!value.empty() && value.back() == '%' &&
        ParseNumber(value.substr(0, value.size() - 1), 0, 99, number)) {
      ini.limits.keepFreePercent = static_cast<unsigned>(number);
      ini.limits.keepFreeBytes = 0;
    } else if (ParseSize(value, bytes)) {
      ini.limits.keepFreeBytes = bytes;
      ini.limits.keepFreePercent = 0;
    } else {
      return TrLocal("SPOOL_KEEP_FREE нужен размер (256M, 1G) или доля файловой системы (5%%)");
    }
  } else if (key == "SPOOL_USER_LIMIT") {
    if (!ParseSize(value, ini.limits.userBytes))
      return TrLocal("SPOOL_USER_LIMIT нужен размер (1G, 500M; 0 - без него)");
  } else {
    return TrLocal("неизвестная настройка \"%s\"", {key});
  }
  return {};
}

}  // namespace

bool ReadAttachIni(const std::string& path, AttachIni& ini, std::string& message) {
  TextFileReader file;
  if (const std::error_code e = file.Open(path, kSettingsFileMostBytes)) {
    struct stat st;
    if (e == std::errc::no_such_file_or_directory) {
      // lstat looks at the name itself: if it finds something although the open found no file, a
      // link leads nowhere. Otherwise nothing is there and ini stays as the caller passed it.
      if (lstat(path.c_str(), &st) != 0) return true;
      message = TrLocal("%s нельзя использовать: это символьная ссылка в никуда", {path});
      return false;
    }
    message = TrLocal("%s нельзя использовать: %s", {path, ErrorText(e)});
    return false;
  }
  unsigned number = 0;
  std::string key, value;
  while (ReadSettingLine(file, number, key, value)) {
    if (key.empty()) continue;  // a line that starts with a blank
    // Settings from earlier lines stay in ini when a later one is refused, so after false its
    // contents are only partly read.
    const std::string why = TakeSetting(key, value, ini);
    if (!why.empty()) {
      message = TrLocal("%s, строка %s: %s (\"%s\")", {path, std::to_string(number), why, value});
      return false;
    }
  }
  // The loop may also have ended early, so a read error or a cut at the size limit must be ruled
  // out before success is reported.
  if (file.Error()) {
    message = TrLocal("%s не читается: %s", {path, ErrorText(file.Error())});
    return false;
  }
  if (file.StoppedAtLimit()) {
    message = TrLocal("%s длиннее, чем может быть файл настроек (%s байт)",
                      {path, std::to_string(kSettingsFileMostBytes)});
    return false;
  }
  return true;
}

// Bad values or unknown keys on other lines do not matter here, and the last BINKD line wins. A
// file that cannot be opened gives the default.
std::string BinkdConfigOf(const std::string& attachIni, const std::string& defaultBinkdConfig) {
  std::string binkd = defaultBinkdConfig;
  TextFileReader ini;
  if (ini.Open(attachIni, kSettingsFileMostBytes)) return binkd;
  TextLine whole;
  while (ini.ReadLine(whole)) {
    const std::string line = SettingLineUsed(whole.text, whole.tooLong);
    if (!IsSettingLine(line)) continue;
    std::string key, value;
    SplitSettingLine(line, key, value);
    if (SettingKey(key) == "BINKD") binkd = value;
  }
  return binkd;
}

// An error on any line gives false, even when OUTBOUND was already read. So does a missing file,
// since outbound is then empty.
bool AttachIniTakesAnyDomain(const std::string& attachIni) {
  AttachIni ini;
  std::string message;
  return ReadAttachIni(attachIni, ini, message) && !ini.outbound.empty();
}

}  // namespace zelkor
