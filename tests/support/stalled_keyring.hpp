#pragma once
// The session's Secret Service, stopped with SIGSTOP and continued again: a
// keyring that stalls on D-Bus as a hung daemon or an unanswered prompt does.
#include <sys/types.h>

namespace velmarind::testing {

class StalledKeyring {
 public:
  // The daemon claims its bus name a moment after it starts: asks until it has.
  StalledKeyring();
  ~StalledKeyring();
  StalledKeyring(const StalledKeyring&) = delete;
  StalledKeyring& operator=(const StalledKeyring&) = delete;

  bool found() const { return pid_ > 0; }
  void stall();
  void resume();

 private:
  void find_pid();

  pid_t pid_ = 0;
  bool stalled_ = false;
};

}  // namespace velmarind::testing
