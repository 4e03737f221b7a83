// Sending the marked files to a node through attach.exe, the flavour flags, and the flag file.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"
#include "program/next.h"

namespace zelkor {

struct Program;

Next SendSelection(Program& p);    // F5, F6
Next ToggleHold(Program& p);       // Alt+H
Next ToggleImmediate(Program& p);  // Alt+I
void DrawFlavourIndicator(Program& p);
// Where the flavour indicator stands: " HLD " and " IMM " on one row of the title window.
inline constexpr int kFlavourRow = 2, kHoldCol = 30, kImmediateCol = 35, kFlavourCells = 5;
// Leaves the empty file repack.t-m in FLAG_DIR when files are still marked.
void WriteRepackFlag(Program& p);

// attach.exe's exit code for a busy node: the other files of the send fail at once with it.
inline constexpr int kAttachBusy = 5;

// One path the send could not attach: attach.exe's exit code (-1: not run) and its reason.
struct AttachFailure {
  std::string path;
  int code;
  std::string reason;
};
// The reason of a failed attach command: the last line of its standard error without
// "attach.exe: ", else what is known of its end.
std::string FailureReason(const RunResult& r);
// Appends one line per failure to zelkor.log beside the list file: time, address, path, exit
// code and reason, separated by tabs.
void LogFailures(Program& p, const std::vector<AttachFailure>& failures);

// " -i" for Immediate, then " -h" for Hold.
std::string BuildAttachOptions(bool immediate, bool hold);
// The command line that attaches one path.
std::string AttachCommand(const Program& p, const std::string& path);
// The address prompt's initial text: ADDRESS up to its first '/', at most 15 characters, and '/'.
std::string AddressPromptText(const std::string& address);

}  // namespace zelkor
