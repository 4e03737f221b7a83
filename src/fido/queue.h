// What waits in the outbound: the flow files of a node (or of every node), read as binkd reads
// them, and taking one line out of its flow file under the node's busy flag.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fido/fido_address.h"
#include "fido/outbound.h"

namespace zelkor {

// One line of a flow file that binkd would send.
struct QueuedFile {
  FidoAddress address;   // the node (or point) the flow file is for
  char flavour = 'f';    // the flow file's letter: i(mmediate), c(rash), d(irect), f (normal), h(old)
  std::string flowFile;  // its path
  int lineNumber = 0;    // the line's number in the flow file, from 1
  std::string line;      // the line as binkd reads it: trailing white space cut
  char action = 0;       // '^': deleted once sent, '#': cut to length 0 once sent, 0: left alone
  std::string path;      // the file it names (the line without its action)
  bool exists = false;   // a regular file stands at path
  bool hidden = false;   // whether one does cannot be seen by this user (a spool only the mailer reads)
  uint64_t size = 0;
  // Who queued it, as far as can be told: the user id (digits) of a spool copy's folder
  // (SPOOL/UID/...), else the owner of the path itself (a link not followed); empty when unknown.
  std::string owner;
};

// The flavour's name: "immediate", "crash", "direct", "normal", "hold".
const char* FlavourName(char flavour);

struct QueueListing {
  std::vector<QueuedFile> files;      // by node, then flavour (in binkd's order), then line
  std::vector<std::string> problems;  // flow files that could not be read, one sentence each
  uint64_t TotalBytes() const;
};

// The queue of one node (address: every flavour's flow file), or with address nullptr of every
// node in the outbound (other zones' outb.zzz and points' .pnt directories too). Lines that binkd
// passes over (empty, or '~': sent already) are left out; a last line without its line end counts.
QueueListing ListQueue(const Outbound& outbound, const FidoAddress* address);

// The outbound that holds addressText's queue, found as attach.exe finds it (ResolveAddress). An
// empty addressText stands for every node: the outbound of the own zone, and address is left
// as it was.
AttachError ResolveQueue(const std::string& attachIni, const std::string& addressText, Outbound& out,
                         FidoAddress& address, std::string& message, std::vector<std::string>& warnings,
                         const std::string& defaultBinkdConfig = "/etc/binkd/binkd.cfg");

// Whether the user caller may take file out: root, the mailer (the outbound's owner), or the
// one who queued it (file.owner).
bool MayRemove(const QueuedFile& file, const Outbound& outbound, uid_t caller);

// Takes the line of file out of its flow file under the node's busy flag (waited for as attach.exe
// waits), as binkd marks a line sent: its first byte becomes '~' in place, so the flow file keeps
// its owner, group and mode, and no reader meets half a file; the flow file is removed when no
// line is left for binkd. A "^" line's copy in the spool goes with it. The line must still stand
// where it was listed, or elsewhere in the same flow file; otherwise nothing changes and
// kWriteFailed says that it is gone (binkd sent it meanwhile). A line caller may not take out
// (MayRemove) is refused with kBadPath and nothing changes.
AttachError RemoveQueued(const QueuedFile& file, const Outbound& outbound, std::string& message,
                         std::string& report, uid_t caller = 0);

}  // namespace zelkor
