#include "test_support.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "app/startup.h"
#include "picker/picker.h"
#include "platform/message_catalogue.h"

namespace zelkor::test {

InLanguage::InLanguage(Language language, const std::string& dir) {
  env_.Set("LANGUAGE", std::getenv("LANGUAGE"));  // UseCatalogue may add to it
  if (!UseCatalogue(language, dir, "UTF-8") && language != Language::kRussian)
    throw std::runtime_error("no English catalogue in " + dir);
}

InLanguage::~InLanguage() { UseCatalogue(Language::kRussian, kBuildCatalogues, "UTF-8"); }

void MakeHostile(Hostile kind, const std::string& path, const std::string& nulContent) {
  auto check = [&](bool ok) {
    if (!ok) throw std::runtime_error("cannot make a hostile file at " + path);
  };
  switch (kind) {
    case Hostile::kFifo: check(mkfifo(path.c_str(), 0644) == 0); break;
    case Hostile::kSocket: {
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      check(s >= 0 && path.size() < sizeof addr.sun_path);
      path.copy(addr.sun_path, path.size());
      check(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
      close(s);  // the socket's name stays in the directory
      break;
    }
    case Hostile::kDirectory: check(mkdir(path.c_str(), 0755) == 0); break;
    case Hostile::kDevZero: check(symlink("/dev/zero", path.c_str()) == 0); break;
    case Hostile::kLongLine: std::ofstream(path, std::ios::binary) << std::string(10 << 20, 'x'); break;
    case Hostile::kNulBytes: std::ofstream(path, std::ios::binary) << nulContent; break;
    case Hostile::kHugeSparse: {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      check(fd >= 0 && ftruncate(fd, off_t{1} << 30) == 0);
      close(fd);
      break;
    }
  }
}

int TestProgram::RunZelkorForTest(const std::vector<std::string>& args) { return RunZelkor(p, args); }

void TestProgram::Start(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args{tree.Path("home/zelkor")};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  WriteIni();
  StartUp(p, args);
  Picker(p);
}

void TestProgram::Step() { Picker(p); }

void TestProgram::Drain() {
  while (p.picker.active && (!console.script.empty() || !console.typedAhead.empty() || !kit.Queue().Empty()))
    Picker(p);
  if (p.picker.active) Picker(p);  // the idle poll after the last key
}

bool RefuseCalls(const std::vector<Refused>& rules) {
  if (rules.empty()) return true;
  std::vector<sock_filter> code{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  for (const Refused& r : rules) {
    // Each rule: the number and the arguments it names, a mismatch jumps past its return.
    std::vector<std::pair<uint32_t, uint32_t>> checks{
        {offsetof(seccomp_data, nr), static_cast<uint32_t>(r.syscall)}};
    const uint64_t args[] = {r.a0, r.a1, r.a2};
    for (size_t i = 0; i < 3; ++i)
      if (args[i] != kAnyArgument)
        checks.emplace_back(offsetof(seccomp_data, args) + i * sizeof(uint64_t),
                            static_cast<uint32_t>(args[i]));
    for (size_t i = 0; i < checks.size(); ++i) {
      code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, checks[i].first));
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, checks[i].second, 0,
                              static_cast<uint8_t>(2 * (checks.size() - 1 - i) + 1)));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(r.error) & 0xffff)));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  if (geteuid() != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace zelkor::test
