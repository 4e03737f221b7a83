// Who may read and write what in a shared outbound. The outbound usually belongs to the mailer's
// user and group (binkd on Debian: ftn, 2775) while several sysops queue files into it: what is
// queued must be readable by the mailer, and what attach.exe creates must stay usable by the
// group.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zelkor {

// A process's identity as far as file permissions go.
struct Identity {
  uid_t uid = 0;
  std::vector<gid_t> groups;  // its group first, then the user's other groups
};

// The mailer as the outbound shows it: the owner of dir (or of the nearest directory above it
// that exists) with the group of dir and the owner's other groups. name says who that is in words
// ("ftn with group ftn").
Identity MailerOf(const std::string& dir, std::string& name);

// Why who cannot read the regular file at path, or empty when it can, as the words after who in a
// sentence (TrLocal): "cannot pass DIR (0700
// owner:group)" or "cannot read FILE (0640 owner:group)". Judged as the kernel judges it: the
// owner's bits, else an access control list's entry for who, else its group entries (the mode's
// group bits without a list), else the others' bits (a list whose mask is --- is not read: the
// kernel then judges by the mode alone); every directory on the way must let who
// search it, the file must let who read it. The directories of the path as written and of the
// file it leads to through links are judged. Root reads everything.
std::string WhyCannotRead(const std::string& path, const Identity& who);

// Makes dir and the directories above it that are missing, each 0777 less the umask (a parent's
// set-group-id bit passes on, as the kernel does it). False with errno set when one cannot be
// made.
bool MakeDirectories(const std::string& dir);

// A mode's permission bits in octal: "0700".
std::string ModeText(mode_t mode);

}  // namespace zelkor
