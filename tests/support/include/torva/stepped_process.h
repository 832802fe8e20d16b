// For tests that must stop a program at one exact instruction, such as just
// after it has taken a lock: the program, a child of the test, is traced
// and run one instruction at a time, or, where what is looked for can only
// change in a system call (a file opened or closed), from one system call
// to the next.
#pragma once

#include <sys/types.h>

#include <functional>

namespace torva::testing {

class SteppedProcess {
 public:
  // Stops the child pid where it is and holds it stopped.
  explicit SteppedProcess(pid_t pid);
  // Lets it run on as before, unless it has ended.
  ~SteppedProcess();
  SteppedProcess(const SteppedProcess&) = delete;
  SteppedProcess& operator=(const SteppedProcess&) = delete;

  // False (errno says why) when the child could not be traced.
  bool seized() const { return seized_; }
  enum class Step {
    instruction,
    // Into and out of each system call: as fast as the child runs between
    // them, where a step of one instruction at a time could take minutes to
    // get through the library code in between on a loaded machine.
    systemCall,
  };
  // Runs the child one step at a time, asking reached after each, until it
  // answers true (true; the child stays stopped there), or the child ends,
  // or a minute has passed (false).
  bool stepUntil(const std::function<bool()>& reached, Step step = Step::instruction);

 private:
  pid_t pid_;
  bool seized_ = false;
};

}  // namespace torva::testing
