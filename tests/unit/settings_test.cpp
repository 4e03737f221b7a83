#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/setting_line.h"
#include "platform/process.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

struct SettingsCase {
  const char* name;
  std::string file;  // empty: no file at all
  Settings expected;
  bool hold = false, immediate = false;
  int badLine = 0;  // the line the message names, 0 for none
};

Settings With(std::string outDir, std::string viewer = "", std::string temp = "",
              std::string address = "2:5020/XX.X", std::string flagDir = "") {
  return Settings{std::move(outDir), std::move(viewer), std::move(temp), std::move(address),
                  std::move(flagDir)};
}

Settings WithoutMouse(Settings s) {
  s.mouse = false;
  return s;
}

Settings WithNodelist(Settings s, std::string nodelist) {
  s.nodelist = std::move(nodelist);
  return s;
}

// Named by its case, so a failing case names itself.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsTable : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTable, FileInSettingsAndMessageOut) {
  const SettingsCase& c = GetParam();
  TestProgram t;
  if (!c.file.empty()) t.tree.File("home/zelkor.ini", c.file);
  t.p.settings = Settings{};
  t.p.settings.outDir = "";
  LoadSettings(t.p);
  const Settings& s = t.p.settings;
  EXPECT_EQ(s.outDir, c.expected.outDir) << c.name;
  EXPECT_EQ(s.viewer, c.expected.viewer) << c.name;
  EXPECT_EQ(s.temp, c.expected.temp) << c.name;
  EXPECT_EQ(s.address, c.expected.address) << c.name;
  EXPECT_EQ(s.flagDir, c.expected.flagDir) << c.name;
  EXPECT_EQ(s.mouse, c.expected.mouse) << c.name;
  EXPECT_EQ(s.nodelist, c.expected.nodelist) << c.name;
  EXPECT_EQ(t.p.send.holdFlag, c.hold) << c.name;
  EXPECT_EQ(t.p.send.immediateFlag, c.immediate) << c.name;
  if (c.badLine != 0) {
    EXPECT_TRUE(t.console.Showed("Неверный параметр в " + std::to_string(c.badLine) + " строке zelkor.ini"))
        << c.name;
    EXPECT_EQ(t.console.slept, 1000) << c.name;
    EXPECT_EQ(t.Row(1), std::string(80, ' ')) << c.name;  // cleared after the second
    EXPECT_EQ(t.Attr(1, 1), 0x07) << c.name;
  } else {
    EXPECT_EQ(t.console.slept, 0) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTable,
    ::testing::Values(
        SettingsCase{"no file", "", With("")},
        SettingsCase{"lower-case key, comment after the value", "outdir /srv/files ; where\r\n",
                     With("/srv/files/")},
        SettingsCase{"FLAGS hld", "FLAGS hld\r\n", With(""), true},
        SettingsCase{"two FLAGS lines", "FLAGS HLD\r\nFLAGS IMM\r\n", With(""), true, true},
        SettingsCase{"FLAGS HLD IMM is bad", "FLAGS HLD IMM\r\n", With(""), false, false, 1},
        SettingsCase{"FLAGS alone is bad", "FLAGS\r\n", With(""), false, false, 1},
        SettingsCase{"OUTDIR alone: empty, not completed", "OUTDIR\r\n", With("")},
        SettingsCase{"an indented line is ignored", "   OUTDIR /x\r\n", With("")},
        SettingsCase{"OUTDIR=x is bad", "OUTDIR=/x\r\n", With(""), false, false, 1},
        SettingsCase{"TEMP completed", "TEMP /var/tmp\r\n", With("", "", "/var/tmp/")},
        SettingsCase{"bad line 3 ends the reading", "\r\n; comment\r\nBOGUS 1\r\nVIEWER view\r\n", With(""),
                     false, false, 3},
        SettingsCase{"a later line wins, empty values replace", "ADDRESS 2:5020/1\r\nADDRESS\r\n",
                     With("", "", "", "")},
        SettingsCase{"LF-only lines are separate lines", "VIEWER more\nFLAG_DIR /fido/flags\n",
                     With("", "more", "", "2:5020/XX.X", "/fido/flags/")},
        SettingsCase{"a CR alone ends a line", "VIEWER a\rADDRESS 1:2/3\r", With("", "a", "", "1:2/3")},
        SettingsCase{"a blank inside a path stays, its case too", "OUTDIR  /srv/My Files \t; x\r\n",
                     With("/srv/My Files/")},
        SettingsCase{"VIEWER with options", "VIEWER less -R\r\n", With("", "less -R")},
        SettingsCase{"VIEWER alone: the default viewer", "VIEWER most\r\nVIEWER\r\n", With("")},
        SettingsCase{"a tab inside a value stays, tabs around it go", "VIEWER\t\tless\t-R \t\r\n",
                     With("", "less\t-R")},
        SettingsCase{"Ctrl+Z ends the file",
                     "VIEWER a\r\n\x1a"
                     "BOGUS\r\n",
                     With("", "a")},
        SettingsCase{"the empty key with a value", "\t VIEWER x\r\n", With("")},
        SettingsCase{"MOUSE off, in any case", "mouse Off\r\n", WithoutMouse(With(""))},
        SettingsCase{"NODELIST keeps its case and inner blanks", "nodelist  /Fido/Node Lists/ ; z2\r\n",
                     WithNodelist(With(""), "/Fido/Node Lists/")},
        SettingsCase{"MOUSE ON after OFF", "MOUSE OFF\r\nMOUSE ON\r\n", With("")},
        SettingsCase{"MOUSE with another value is bad", "MOUSE OFF\r\nMOUSE NO\r\n", WithoutMouse(With("")),
                     false, false, 2},
        SettingsCase{"NUL and binary bytes are bad, not harmful",
                     std::string("\x01\x00\xff\xfe junk\r\n", 10), With(""), false, false, 1},
        SettingsCase{"a 100 KB line: its first 255 characters",
                     "VIEWER " + std::string(100000, 'v') + "\r\nFLAGS IMM\r\n",
                     With("", std::string(248, 'v')), false, true},
        SettingsCase{"a long line is cut before a character that would be cut in two",
                     "VIEWER " + std::string(247, 'v') + "\xD0\x96tail\r\n", With("", std::string(247, 'v'))},
        SettingsCase{"a long line whose 255th byte ends a character keeps it",
                     "VIEWER " + std::string(246, 'v') + "\xD0\x96tail\r\n",
                     With("", std::string(246, 'v') + "\xD0\x96")}),
    [](const ::testing::TestParamInfo<SettingsCase>& param) { return "case" + std::to_string(param.index); });

// zelkor.ini that is no file, or a file made to hurt: start-up goes on, with the defaults where
// nothing could be read.
TEST(SettingsHostile, EachEndsInDefaultsOrItsLines) {
  for (const HostileCase& c : kHostileFiles) {
    SCOPED_TRACE(c.name);
    TestProgram t;
    MakeHostile(c.kind, t.tree.Path("home/zelkor.ini"), std::string("VIEWER vi\0ew\r\nFLAGS\0 HLD\r\n", 26));
    t.p.settings = Settings{};
    LoadSettings(t.p);
    const bool readLines = c.kind == Hostile::kNulBytes;
    EXPECT_EQ(ViewerCommand(t.p), readLines ? "view" : "less");  // NUL is a control: left out
    EXPECT_EQ(t.p.send.holdFlag, readLines);
    // The 10 MiB line is a key that is none of ours; the sparse file's NULs are the empty key.
    EXPECT_EQ(t.console.Showed("Неверный параметр в 1 строке zelkor.ini"), c.kind == Hostile::kLongLine);
  }
}

// Without VIEWER, F3 runs what main finds in the environment, asked for only then (the reading
// never asks); VIEWER, when it names a program, wins over it, however the reading ends.
TEST(SettingsViewer, TheDefaultComesFromTheFrameUnlessVIEWERIsSet) {
  const struct {
    const char* name;
    std::string file;  // empty: no file at all
    const char* viewer;
  } cases[] = {
      {"no file", "", "sensible-pager"},
      {"a file without VIEWER", "OUTDIR /srv\r\n", "sensible-pager"},
      {"VIEWER set", "VIEWER most\r\n", "most"},
      {"VIEWER set empty", "VIEWER\r\n", "sensible-pager"},
      {"a bad line before VIEWER", "BOGUS\r\nVIEWER most\r\n", "sensible-pager"},
      {"a bad line after VIEWER", "VIEWER most\r\nBOGUS\r\n", "most"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProgram t;
    if (!c.file.empty()) t.tree.File("home/zelkor.ini", c.file);
    int asked = 0;
    t.p.frame.defaultViewer = [&asked] { return ++asked, std::string("sensible-pager"); };
    t.p.settings = Settings{};
    LoadSettings(t.p);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ViewerCommand(t.p), c.viewer);
  }
}

// PAGER as the user set it, else Debian's sensible-pager where it is, else less.
TEST(DefaultViewer, PagerThenSensiblePagerThenLess) {
  EXPECT_EQ(DefaultViewer(nullptr, false), "less");
  EXPECT_EQ(DefaultViewer(nullptr, true), "sensible-pager");
  EXPECT_EQ(DefaultViewer("", true), "sensible-pager");
  EXPECT_EQ(DefaultViewer("", false), "less");
  EXPECT_EQ(DefaultViewer("most -s", false), "most -s");
  EXPECT_EQ(DefaultViewer("most -s", true), "most -s");
}

// Found as the shell finds a command: an executable regular file in one of PATH's directories.
TEST(OnPath, AnExecutableFileInADirectoryOfTheList) {
  TempTree tree;
  tree.File("a/plain", "x");
  tree.File("b/tool", "#!/bin/sh\n");
  ASSERT_EQ(chmod(tree.Path("b/tool").c_str(), 0755), 0);
  tree.Mkdir("b/dir");
  ASSERT_EQ(chmod(tree.Path("b/dir").c_str(), 0755), 0);
  const std::string a = tree.Path("a"), b = tree.Path("b");
  EXPECT_TRUE(OnPath("tool", (a + ":" + b).c_str()));
  EXPECT_TRUE(OnPath("tool", (b + ":" + a).c_str()));
  EXPECT_TRUE(OnPath("tool", (a + "::" + b).c_str()));
  EXPECT_FALSE(OnPath("tool", a.c_str()));
  EXPECT_FALSE(OnPath("plain", (a + ":" + b).c_str()));  // not executable
  EXPECT_FALSE(OnPath("dir", b.c_str()));                // a directory is no command
  EXPECT_FALSE(OnPath("missing", (a + ":" + b).c_str()));
  EXPECT_FALSE(OnPath("tool", ""));
}

TEST(SplitSettingLine, KeyAndValue) {
  std::string key, value;
  SplitSettingLine("OUTDIR", key, value);
  EXPECT_EQ(key, "OUTDIR");
  EXPECT_EQ(value, "");
  SplitSettingLine(" OUTDIR /x", key, value);
  EXPECT_EQ(key, "");
  SplitSettingLine("K\x01Y\tv\x02 a ;c", key, value);
  EXPECT_EQ(key, "KY");
  EXPECT_EQ(value, "v a");
  // Keys compare upper-cased, every letter a to z (attach.ini has ZONE).
  EXPECT_EQ(SettingKey("zone_Az9"), "ZONE_AZ9");
}

}  // namespace
}  // namespace zelkor
