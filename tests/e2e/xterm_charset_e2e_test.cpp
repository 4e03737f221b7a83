// Zelkor in a real xterm under a virtual X server, with a KOI8-R locale: what it writes is read
// as KOI8-R and must give the screen it gives in UTF-8, names on disk in KOI8-R listed as the
// same names in UTF-8 are; the bottom-right cell is drawn; a command typed at F9 makes a name
// in KOI8-R.
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "base/cp866.h"
#include "base/unicode_text.h"
#include "harness.h"
#include "virtual_x.h"

namespace zelkor::e2e {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Koi8rToUtf8(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "KOI8-R");
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* to = out.data();
  size_t inLeft = bytes.size(), outLeft = out.size();
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// The rows a terminal shows for UTF-8 output (libvterm).
std::vector<std::string> Rows(const std::string& utf8) {
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(25, 80), vterm_free);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt.get(), utf8.data(), utf8.size());
  std::vector<std::string> rows;
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int col = 0; col < 80; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // the right half of a wide character
      AppendUtf8(text, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
      for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        AppendUtf8(text, static_cast<char32_t>(cell.chars[i]));
    }
    rows.push_back(text);
  }
  return rows;
}

// The clock in the title (row 1, columns 74-78) differs between two runs.
std::vector<std::string> WithoutClock(std::vector<std::string> rows) {
  std::u32string title;
  for (size_t i = 0; i < rows[0].size();) {
    char32_t ch;
    i += DecodeUtf8(rows[0], i, ch);
    title += ch;
  }
  for (size_t col = 73; col < 78 && col < title.size(); ++col) title[col] = U'#';
  rows[0].clear();
  for (char32_t ch : title) AppendUtf8(rows[0], ch);
  return rows;
}

// The pixel at the middle of a cell (row and column from 1); xterm's cells are laid out inside a
// two-pixel border.
uint32_t CellPixel(const WindowImage& image, int row, int col) {
  const int cellWidth = (image.width - 4) / 80, cellHeight = (image.height - 4) / 25;
  return image.At(2 + (col - 1) * cellWidth + cellWidth / 2, 2 + (row - 1) * cellHeight + cellHeight / 2);
}

TEST(XtermCharset, Koi8rLocaleGivesTheUtf8Screen) {
  for (const char* program : {"xterm", "luit", "script", "localedef", "xwd", "xdotool"})
    if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (tools/deps installs it)";
  VirtualX x;
  if (!x.Ready()) GTEST_SKIP() << "no X server: " << x.Why();
  Sandbox box;
  box.Mkdir("work");
  box.File("work/Отчёт за март.txt", "12345");
  box.File("work/plain.bin", "1");
  box.Mkdir("work/Письма");
  box.Mkdir("locale");
  const std::string locale = box.Path("locale/ru_RU.KOI8-R");
  if (std::system(("localedef -i ru_RU -f KOI8-R " + locale + " >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "cannot build the ru_RU.KOI8-R locale (localedef, package locales)";

  // The same program in a UTF-8 terminal.
  TerminalHarness utf8;
  utf8.Start(box.Zelkor(), {}, box.Path("work"), {"TERM=xterm"});
  ASSERT_TRUE(utf8.WaitForText("Мин. время"));
  ASSERT_TRUE(utf8.WaitForText("Отчёт за март.txt"));
  std::vector<std::string> want;
  for (int row = 1; row <= 25; ++row) want.push_back(utf8.Row(row));
  // The same names as a KOI8-R system spells them.
  std::filesystem::rename(box.Path("work/Отчёт за март.txt"),
                          box.Path("work/\xef\xd4\xde\xa3\xd4 \xda\xc1 \xcd\xc1\xd2\xd4.txt"));
  std::filesystem::rename(box.Path("work/Письма"), box.Path("work/\xf0\xc9\xd3\xd8\xcd\xc1"));

  // xterm running it under luit in KOI8-R; script keeps every byte it writes.
  const std::string typescript = box.Path("typescript");
  // The shell's pid is zelkor's after exec: script waits for its child however xterm ends, so
  // the test ends zelkor itself.
  const std::string start =
      "echo $WINDOWID > " + box.Path("window") + "; echo $$ > " + box.Path("pid") + "; exec " + box.Zelkor();
  struct EndZelkor {
    std::string pidFile;
    ~EndZelkor() {
      const std::string pid = ReadAll(pidFile);
      if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    }
  } endZelkor{box.Path("pid")};
  XClient xterm({"xterm", "-en", "koi8-r", "-geometry", "80x25+0+0", "-e", "script", "-q", "-f", "-c", start,
                 typescript},
                box.Path("work"),
                {"DISPLAY=" + x.Display(), "LOCPATH=" + box.Path("locale"), "LC_ALL=ru_RU.KOI8-R",
                 "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + box.Path("work"), "ESCDELAY=25"});
  std::vector<std::string> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string bytes;
  while (std::chrono::steady_clock::now() < end) {
    bytes = ReadAll(typescript);
    bytes.erase(0, bytes.find('\n') + 1);  // script's own first line
    got = Rows(Koi8rToUtf8(bytes));
    if (WithoutClock(got) == WithoutClock(want)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int row = 0; row < 25; ++row)
    EXPECT_EQ(WithoutClock(got)[static_cast<size_t>(row)], WithoutClock(want)[static_cast<size_t>(row)])
        << "row " << row + 1;
  EXPECT_EQ(bytes.find("\xd0\xa1"), std::string::npos) << "UTF-8 reached a KOI8-R terminal";

  // What xterm draws: the status line's colour reaches the bottom-right cell.
  const std::string window = ReadAll(box.Path("window"));
  WindowImage image;
  auto cell = [&](int row, int col) { return CellPixel(image, row, col); };
  ASSERT_TRUE(GrabWindowOnceDrawn(x.Display(), window.substr(0, window.find('\n')), image, [&] {
    return cell(25, 80) == cell(25, 1) && cell(25, 1) != cell(10, 60);
  }));
  EXPECT_EQ(cell(25, 80), cell(25, 1)) << "the bottom-right cell keeps the terminal's own colour";
  EXPECT_NE(cell(25, 1), cell(10, 60)) << "the status line and the panel differ";
  if (const char* dir = std::getenv("ZELKOR_SCREENSHOTS")) {
    const std::string shot = "xwd -silent -root -display " + x.Display() + " > " + dir + "/xterm-koi8r.xwd";
    EXPECT_EQ(std::system(shot.c_str()), 0);
  }

  // F9 with a Cyrillic name typed through the X server: the shell gets it in KOI8-R, and the
  // listing read again shows it. xdotool types a letter the keyboard map lacks by remapping a
  // key, which under load can turn the first such letter into another: "вый.txt" decides. The
  // text is given in UTF-8, so xdotool reads it in a UTF-8 locale whatever the test's own is.
  const std::string xdotool = "DISPLAY=" + x.Display() + " LC_ALL=C.UTF-8 xdotool ";
  const std::string id = window.substr(0, window.find('\n'));
  ASSERT_EQ(std::system((xdotool + "windowfocus --sync " + id + " key --delay 40 F9").c_str()), 0);
  ASSERT_EQ(std::system((xdotool + "type --delay 100 'touch Новый.txt'").c_str()), 0);
  ASSERT_EQ(std::system((xdotool + "key Return").c_str()), 0);
  const std::string made = "\xd7\xd9\xca.txt";  // вый.txt in KOI8-R
  auto madeName = [&] {
    for (const auto& e : std::filesystem::directory_iterator(box.Path("work"))) {
      const std::string name = e.path().filename().string();
      if (name.size() > made.size() && name.compare(name.size() - made.size(), made.size(), made) == 0)
        return name;
    }
    return std::string();
  };
  const auto ranBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (madeName().empty() && std::chrono::steady_clock::now() < ranBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(madeName().empty()) << "no name in KOI8-R";
  // The key the command's output waits for.
  ASSERT_EQ(std::system((xdotool + "key --delay 200 Return").c_str()), 0);
  const std::string shown = Koi8rToUtf8(madeName());
  bool listed = false;
  const auto listedBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!listed && std::chrono::steady_clock::now() < listedBy) {
    bytes = ReadAll(typescript);
    for (const std::string& row : Rows(Koi8rToUtf8(bytes)))
      listed = listed || row.find("│ " + shown + " ") == 0;
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(listed) << shown << "\n"
                      << Koi8rToUtf8(bytes).substr(bytes.size() > 4000 ? bytes.size() - 4000 : 0);
}

// Names in any script in a real xterm in UTF-8: each listing row's separator and right frame
// are drawn in their own columns, as on the row of "..": no wide character, mark or stand-in
// shifts a column. Each name is also where libvterm shows it, read from the same bytes; a
// decomposed name is drawn in its composed form.
TEST(XtermNames, ColumnsStayForNamesInAnyScript) {
  for (const char* program : {"xterm", "script", "xwd"})
    if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (tools/deps installs it)";
  VirtualX x;
  if (!x.Ready()) GTEST_SKIP() << "no X server: " << x.Why();
  Sandbox box;
  box.Mkdir("work");
  const std::string names[] = {"Müller-café.txt",
                               "Łódź-Žluťoučký.txt",
                               "Ωmega.txt",
                               "Їжак-ґанок.txt",
                               "日本語日本語日本語.txt",
                               "Cafe\xcc\x81.txt",
                               "\xf0\x9f\x98\x80-smile.txt",
                               "bad\xff\xfe.txt",
                               "a\xe2\x80\xa8"
                               "b.txt",              // U+2028
                               "x\xcd\xb8.txt",      // unassigned U+0378
                               "x\xef\xbf\xbe.txt",  // noncharacter U+FFFE
                               "x\xee\x80\x80.txt",  // private use
                               "a\xe2\x80\x8b"
                               "b.txt",                                  // ZWSP
                               "\xd7\xa9\xd6\xb8\xd6\xbc\xd7\x81.txt",   // pointed Hebrew: three marks
                               "\xf0\x9f\x87\xb7\xf0\x9f\x87\xba.txt",   // a flag
                               "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd.txt"};  // a skin tone, drawn apart here
  const std::string si = "\xef\xbf\xbd";
  const std::string drawn[] = {"Müller-café.txt",
                               "Łódź-Žluťouč~.txt",
                               "Ωmega.txt",
                               "Їжак-ґанок.txt",
                               "日本語日本語~.txt",
                               "Caf\xc3\xa9.txt",  // drawn composed
                               "\xf0\x9f\x98\x80-smile.txt",
                               "bad\xef\xbf\xbd\xef\xbf\xbd.txt",
                               "a" + si + "b.txt",
                               "x" + si + ".txt",
                               "x" + si + ".txt",
                               "x" + si + ".txt",
                               "a" + si + "b.txt",
                               "\xd7\xa9\xd6\xb8\xd6\xbc\xd7\x81.txt",
                               "\xf0\x9f\x87\xb7\xf0\x9f\x87\xba.txt",
                               "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd.txt"};
  for (const std::string& n : names) box.File("work/" + n, "x");
  const std::string typescript = box.Path("typescript");
  const std::string start =
      "echo $WINDOWID > " + box.Path("window") + "; echo $$ > " + box.Path("pid") + "; exec " + box.Zelkor();
  struct EndZelkor {
    std::string pidFile;
    ~EndZelkor() {
      const std::string pid = ReadAll(pidFile);
      if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    }
  } endZelkor{box.Path("pid")};
  XClient xterm(
      {"xterm", "-u8", "-geometry", "80x25+0+0", "-e", "script", "-q", "-f", "-c", start, typescript},
      box.Path("work"),
      {"DISPLAY=" + x.Display(), "LC_ALL=C.UTF-8", "PATH=/usr/local/bin:/usr/bin:/bin",
       "HOME=" + box.Path("work"), "ESCDELAY=25"});
  std::vector<std::string> rows;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto allListed = [&] {
    for (const std::string& d : drawn) {
      bool found = false;
      for (const std::string& row : rows) found = found || row.find("│ " + d) == 0;
      if (!found) return false;
    }
    return rows[24].find("Мин. время") != std::string::npos;
  };
  while (std::chrono::steady_clock::now() < end) {
    std::string bytes = ReadAll(typescript);
    bytes.erase(0, bytes.find('\n') + 1);
    rows = Rows(bytes);
    if (allListed()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(allListed()) << rows[7] << "\n" << rows[8];

  const std::string window = ReadAll(box.Path("window"));
  WindowImage image;
  auto cell = [&](int row, int col) { return CellPixel(image, row, col); };
  auto columnsDrawn = [&] {  // what is checked below, all at once
    bool same = cell(7, 21) != cell(7, 30);
    for (int row = 8; row <= 7 + static_cast<int>(std::size(names)); ++row)
      same = same && cell(row, 21) == cell(7, 21) && cell(row, 40) == cell(7, 40);
    return same;
  };
  ASSERT_TRUE(GrabWindowOnceDrawn(x.Display(), window.substr(0, window.find('\n')), image, columnsDrawn));
  ASSERT_NE(cell(7, 21), cell(7, 30)) << "the separator is drawn on the row of ..";
  for (int row = 8; row <= 7 + static_cast<int>(std::size(names)); ++row) {
    EXPECT_EQ(cell(row, 21), cell(7, 21)) << "the separator of row " << row << ": " << rows[row - 1];
    EXPECT_EQ(cell(row, 40), cell(7, 40)) << "the right frame of row " << row << ": " << rows[row - 1];
  }
  if (const char* dir = std::getenv("ZELKOR_SCREENSHOTS")) {
    const std::string shot = "xwd -silent -root -display " + x.Display() + " > " + dir + "/xterm-names.xwd";
    EXPECT_EQ(std::system(shot.c_str()), 0);
  }
}

// Zelkor in a real xterm in a GB18030 locale (through luit), read back from xterm's own screen
// (its print-immediate: the text of every cell): names in GB18030 listed as spelled, the
// program's Russian texts and its frames in the charset (luit drops the switch to the
// line-drawing set, and xterm says so with NCURSES_NO_UTF8_ACS), every separator in its column.
TEST(XtermCharset, Gb18030LocaleDrawsNamesTextsAndFrames) {
  for (const char* program : {"xterm", "luit", "localedef", "xdotool"})
    if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (tools/deps installs it)";
  VirtualX x;
  if (!x.Ready()) GTEST_SKIP() << "no X server: " << x.Why();
  Sandbox box;
  box.Mkdir("locale");
  const std::string locale = box.Path("locale/zh_CN.GB18030");
  if (std::system(("localedef -i zh_CN -f GB18030 " + locale + " >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "cannot build the zh_CN.GB18030 locale (localedef, package locales)";
  box.Mkdir("work");
  box.File("work/\xd6\xd0\xce\xc4.txt", "1");                          // 中文.txt
  box.File("work/\xa7\xb0\xa7\xe4\xa7\xe9\xa7\xd7\xa7\xe4.txt", "1");  // Отчёт.txt
  box.File("work/\xa7\xd1\xa7\xd5\xa7\xe0.txt", "1");                  // адо.txt
  box.File("work/plain.txt", "1");
  box.File("home/zelkor.ini", "OUTDIR " + box.Path("work") + "/\n");
  box.Mkdir("print");
  const std::string start = "echo $WINDOWID > " + box.Path("window") + "; exec " + box.Zelkor();
  XClient xterm(
      {"xterm", "-en", "gb18030", "-geometry", "80x25+0+0", "-xrm", "XTerm*printAttributes: 0", "-xrm",
       "XTerm*printFileImmediate: " + box.Path("print/screen"), "-xrm",
       "XTerm.vt100.translations: #override Ctrl<Key>F12: print-immediate()", "-e", "sh", "-c", start},
      box.Path("work"),
      {"DISPLAY=" + x.Display(), "LOCPATH=" + box.Path("locale"), "LC_ALL=zh_CN.GB18030",
       "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + box.Path("work"), "ESCDELAY=25"});
  const std::string xdotool = "DISPLAY=" + x.Display() + " xdotool ";
  // The screen as xterm holds it, once the status line is there: each row's cells as UTF-8,
  // the right halves of wide characters (printed as U+FFFF) left out.
  std::vector<std::string> rows;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    const std::string window = ReadAll(box.Path("window"));
    if (window.find('\n') != std::string::npos) {
      std::filesystem::remove_all(box.Path("print"));
      std::filesystem::create_directory(box.Path("print"));
      // A key that does not arrive is sent again next round.
      [[maybe_unused]] const int sent =
          std::system((xdotool + "windowfocus --sync " + window.substr(0, window.find('\n')) +
                       " key ctrl+F12 >/dev/null 2>&1")
                          .c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (const auto& e : std::filesystem::directory_iterator(box.Path("print"))) {
        std::string text = ReadAll(e.path().string());
        for (size_t at; (at = text.find("\xef\xbf\xbf")) != std::string::npos;) text.erase(at, 3);
        std::istringstream in(text);
        rows.clear();
        for (std::string line; std::getline(in, line);) rows.push_back(line);
      }
      if (rows.size() >= 25 && rows[24].find("Мин. время") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(rows.size(), 25u);
  EXPECT_NE(rows[24].find("0 file(s)=0           Мин. время =00:00:00"), std::string::npos) << rows[24];
  EXPECT_EQ(rows[5], "╒" + Repeat("═", 12) + "Список файлов" + Repeat("═", 13) + "╕╒" + Repeat("═", 11) +
                         "Выбранные файлы" + Repeat("═", 12) + "╕");
  EXPECT_EQ(rows[4], "╘" + Repeat("═", 78) + "╛");
  auto row = [&](const std::string& name) {
    for (const std::string& r : rows)
      if (r.rfind("│ " + name + " ", 0) == 0) return r;
    return std::string();
  };
  for (const std::string& name : {std::string(".."), std::string("plain.txt"), std::string("адо.txt"),
                                  std::string("Отчёт.txt"), std::string("中文.txt")}) {
    const std::string r = row(name);
    ASSERT_FALSE(r.empty()) << name << " is not listed:\n" << rows[7] << "\n" << rows[8] << "\n" << rows[9];
    // The cells of the row: the separator at column 21, the frames at 40, 41 and 80.
    const std::vector<int> frames = ColumnsOf(r, U'│');
    EXPECT_EQ(frames, (std::vector<int>{1, 21, 40, 41, 80})) << r;
  }
}

}  // namespace
}  // namespace zelkor::e2e
