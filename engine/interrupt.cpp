// The calling thread's interrupt check.  Thread-local, so a host that sets
// it for one call on its own thread affects no other thread's fits.
#include <algorithm>

#include "interrupt.h"
#include "trellfit.h"

namespace {

thread_local im_interrupt_check current_check = nullptr;

}  // namespace

namespace trellfit {

bool interrupt_requested() { return current_check != nullptr && current_check() != 0; }

interrupt_poller::interrupt_poller(std::size_t work_per_step)
    : stride_(std::max<std::size_t>(1, kInterruptPollWork / (work_per_step + kStepOverheadWork))),
      countdown_(stride_) {}

}  // namespace trellfit

extern "C" void im_set_interrupt_check(im_interrupt_check check) { current_check = check; }
