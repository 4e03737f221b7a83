#include "test_support.h"

#include "app/startup.h"
#include "picker/picker.h"

namespace zelkor::test {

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

}  // namespace zelkor::test
