// What waits in the outbound: the flow files of a node (or of every node), read as binkd reads
// them, and taking one line out of its flow file under the node's busy flag.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/catalogue.h"
#include "fido/fido_address.h"
#include "outbound/outbound.h"

namespace zelkor {

// One line of a flow file that binkd would send.
struct QueuedFile {
  FidoAddress address;   // the node (or point) the flow file is for
  char flavour = 'f';    // the flow file's letter: i(mmediate), c(rash), d(irect), f (normal), h(old)
  std::string flowFile;  // its path
  int lineNumber = 0;    // the line's number in the flow file, from 1
  off_t offset = 0;      // where it starts in the flow file
  std::string line;      // the line as binkd reads it: trailing white space cut
  char action = 0;       // '^': deleted once sent, '#': cut to length 0 once sent, 0: left alone
  std::string path;      // the file it names (the line without its action)
  bool exists = false;   // a regular file stands at path
  bool hidden = false;   // whether one does cannot be seen by this user (a spool only the mailer reads)
  uint64_t size = 0;
  std::string owner;  // who queued it, as far as can be told (LineOwner); empty when unknown
};

// Who asks for a queue, and what of it is his to know.
struct QueueViewer {
  uid_t uid = 0;
  uid_t mailer = 0;  // the mailer's user, whose in-place lines are where attach.exe has its identity
  // Every line whole (the mailer, root, any user of a layout without set-user-id, where flow
  // files are his to read anyway); else his own lines whole and others' counted per node, their
  // paths and sizes never looked at.
  bool seesAll = true;
};

// The viewer uid is for outbound: the mailer is the outbound's owner, and everything is his to see
// unless attach.exe has the mailer's identity and he is neither the mailer nor root.
QueueViewer ViewerOf(const Outbound& outbound, uid_t uid);

// Lines of others that a viewer is not shown, for one node.
struct OthersLines {
  FidoAddress address;
  size_t count = 0;
};

// The flavour's name: "immediate", "crash", "direct", "normal", "hold".
const char* FlavourName(char flavour);

// The words attach.exe --list writes for whose a line is and for a file that is gone (texts of
// the catalogue, written with TrLocal); the flavours keep binkd's names in every language.
inline constexpr const char* kWhoseYours = TrId("ваш");
inline constexpr const char* kWhoseOther = TrId("чужой");
inline constexpr const char* kWhoseUnknown = TrId("чей?");
inline constexpr const char* kOthersLines = TrId("чужих");
inline constexpr const char* kGone = TrId("нет файла");
// Whether a field of --list is the word id, in the language this process speaks or in Russian
// (what a reader of --list meets when attach.exe answers in another language than its caller).
bool IsListWord(std::string_view field, const char* id);

struct QueueListing {
  std::vector<QueuedFile> files;      // by node, then flavour (in binkd's order), then line
  std::vector<OthersLines> others;    // by node: what others queued, where the viewer is not shown it
  std::vector<std::string> problems;  // flow files that could not be read, one sentence each
  uint64_t TotalBytes() const;
  size_t OthersCount() const;
};

// The queue of one node (address: every flavour's flow file), or with address nullptr of every
// node in the outbound (other zones' outb.zzz and points' .pnt directories too), as viewer may
// see it. Flow files are read as binkd reads them (ForEachFlowLine), in bounded memory whatever
// their size; lines binkd passes over (empty, or '~': sent already) are left out. Each line shown
// is looked up once.
QueueListing ListQueue(const Outbound& outbound, const FidoAddress* address, const QueueViewer& viewer = {});

// The outbound that holds addressText's queue, found as attach.exe finds it (ResolveAddress). An
// empty addressText stands for every node: the outbound of the own zone, and address is left
// as it was.
AttachError ResolveQueue(const std::string& attachIni, const std::string& addressText, Outbound& out,
                         FidoAddress& address, std::string& message, std::vector<std::string>& warnings,
                         const std::string& defaultBinkdConfig = "/etc/binkd/binkd.cfg");

// Whether the user caller may take file out: root, the mailer (the outbound's owner), or the
// one who queued it (file.owner, as LineOwner tells it).
bool MayRemove(const QueuedFile& file, const Outbound& outbound, uid_t caller);

// Takes the line of file out of its flow file under the node's busy flag (waited for as attach.exe
// waits), as binkd marks a line sent: its first byte becomes '~' in place, so the flow file keeps
// its owner, group and mode, and no reader meets half a file; the flow file is removed when no
// line is left for binkd. A "^" line's copy in the spool goes with it, and its folders when they
// are left empty. The flow file is read in bounded memory. The line must still stand
// where it was listed, or elsewhere in the same flow file; otherwise nothing changes and
// kWriteFailed says that it is gone (binkd sent it meanwhile). A line caller may not take out
// (MayRemove) is refused with kBadPath and nothing changes.
AttachError RemoveQueued(const QueuedFile& file, const Outbound& outbound, std::string& message,
                         std::string& report, uid_t caller = 0);

}  // namespace zelkor
