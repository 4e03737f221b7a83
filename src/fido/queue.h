// What waits in the outbound: the flow files of a node (or of every node), read as binkd reads
// them, and taking one line out of its flow file under the node's busy flag.
#pragma once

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
  uint64_t size = 0;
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

// Takes the line of file out of its flow file under the node's busy flag (waited for as attach.exe
// waits), all or nothing: the flow file is written whole beside itself and renamed into place
// with its mode kept, or is removed when no line is left. The line must still stand where it was
// listed, or elsewhere in the same flow file; otherwise nothing changes and kWriteFailed says
// that it is gone (binkd sent it meanwhile).
AttachError RemoveQueued(const QueuedFile& file, const Outbound& outbound, std::string& message,
                         std::string& report);

}  // namespace zelkor
