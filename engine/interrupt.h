// How the engine's long loops consult the calling thread's interrupt check
// (im_set_interrupt_check in trellfit.h).
#ifndef TRELLFIT_INTERRUPT_H
#define TRELLFIT_INTERRUPT_H

#include <cstddef>

namespace trellfit {

// Work between two consultations of the check, counted in multiply-adds:
// a few milliseconds on one core, so a stop request is answered well within
// a second while the check stays a negligible cost.
constexpr std::size_t kInterruptPollWork = std::size_t{1} << 22;

// What any one step of a loop costs beyond its arithmetic (calls, views,
// bounds), in the same units, so that loops of tiny steps still batch.
constexpr std::size_t kStepOverheadWork = 64;

// Formatting one value of the dump, in the same units.
constexpr std::size_t kFormattedValueWork = 32;

// True when the calling thread has a check and it asks to stop now.
bool interrupt_requested();

// Counts the steps of one loop and consults the check once every
// kInterruptPollWork of their work.
class interrupt_poller {
 public:
  explicit interrupt_poller(std::size_t work_per_step);
  // Call once per step; true when the check asked to stop.
  bool stop_requested() {
    if (--countdown_ > 0) return false;
    countdown_ = stride_;
    return interrupt_requested();
  }

 private:
  std::size_t stride_;
  std::size_t countdown_;
};

}  // namespace trellfit

#endif
