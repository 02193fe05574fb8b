// The host's pending interrupt (Ctrl-C), read without calling into the
// interpreter's error machinery, so that the engine may ask from its loops.
//
// Octave (TRELLFIT_HOST_OCTAVE): its signal thread counts a SIGINT in
// octave_interrupt_state and raises octave_signal_caught for every signal.
// The other signals (SIGTERM, SIGHUP: Octave saves the workspace and exits;
// SIGCHLD: children are reaped) wait for the interpreter to respond, which
// it would not do until the fit ended; so when one is flagged, the check
// lets Octave respond now, catches the exit it may ask for, and hands it
// back once the call has freed everything.
//
// MATLAB: utIsInterruptPending, from MATLAB's libut.
#include <exception>

#include "gateway.h"

#if defined(TRELLFIT_HOST_OCTAVE) && TRELLFIT_HOST_OCTAVE

#include <csignal>

#include <octave/quit.h>

namespace {

// What Octave asked for while we polled (its exit); kept only until the
// call that polled hands it back in host_interrupt_acknowledge.
std::exception_ptr pending_host_request;

bool interrupt_flagged() {
  return *static_cast<volatile std::sig_atomic_t *>(&octave_interrupt_state) > 0;
}

}  // namespace

extern "C" int host_interrupt_pending(void) {
  if (pending_host_request || interrupt_flagged()) return 1;
  if (octave_signal_caught == 0) return 0;
  // What octave_quit does, with the exceptions kept from the engine's frames.
  octave_signal_caught = 0;
  try {
    octave_handle_signal();
  } catch (const octave::interrupt_exception &) {
    // A SIGINT seen before its count was: the same as a flagged one.
    return 1;
  } catch (...) {
    pending_host_request = std::current_exception();
    return 1;
  }
  return interrupt_flagged() ? 1 : 0;
}

void host_interrupt_acknowledge() {
  if (pending_host_request) {
    std::exception_ptr request = pending_host_request;
    pending_host_request = nullptr;
    std::rethrow_exception(request);
  }
  // Left set, the interrupt would also abort the caller's script after our
  // error; cleared, the caller's try/catch sees trellfit:interrupted.
  octave_interrupt_state = 0;
}

#else

extern "C" bool utIsInterruptPending(void);
extern "C" bool utSetInterruptPending(bool pending);

extern "C" int host_interrupt_pending(void) { return utIsInterruptPending() ? 1 : 0; }

void host_interrupt_acknowledge() { utSetInterruptPending(false); }

#endif
