// The interrupt signals held off while a file is being put in place, so that an interrupt
// does not leave a temporary file behind: while a HeldInterrupts lives they are caught, not
// taken at their default, and its owner asks whether one came and cleans up; at its end
// their dispositions are restored and one that came is raised again, so that the program
// ends by it as it would have (status 128 + n for the shell).
#pragma once

namespace tarnwel_plot {

class HeldInterrupts {
 public:
  // Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM
  // and SIGPROF, those tarnwel takes as interrupts; one ignored stays ignored. One at a time.
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

  // The first interrupt that came, 0 if none.
  int caught() const;
  // Its name, as "SIGTERM".
  static const char* name(int signal);
  // Restores the dispositions and raises the interrupt that came; returns if none came.
  void release();

 private:
  bool released_ = false;
};

}  // namespace tarnwel_plot
