// Threads for work that splits into independent parts.  The engine runs
// inside a host process: a thread that cannot be started is never an error
// (the work then runs on fewer threads, possibly the calling one alone), no
// exception leaves a thread, and every thread is joined before its job's
// data goes away.  Worker threads must not call the host, nor the
// interrupt check, which belongs to the calling thread.
#ifndef TRELLFIT_WORKER_THREADS_H
#define TRELLFIT_WORKER_THREADS_H

#include <cstddef>
#include <thread>

namespace trellfit {

// The environment variable that sets the thread budget.
constexpr const char *kThreadBudgetVariable = "TRELLFIT_THREADS";

// A budget beyond this is taken as this: far more threads than any machine
// the engine runs on has cores.
constexpr std::size_t kMaxThreadBudget = 256;

// Threads one parallel step may use, the calling thread included:
// TRELLFIT_THREADS when it holds a positive integer, otherwise the
// machine's hardware threads (1 when unknown).  1: start no thread.
std::size_t thread_budget();

// Test hook: while nonzero, the budget in place of the above.  Not for use
// while a parallel step runs.
void set_thread_budget_override(std::size_t threads);

// Threads started together for one job and joined together.  Each runs
// body(index) with the calling thread's floating-point environment
// (rounding mode included).
class worker_threads {
 public:
  worker_threads() = default;
  ~worker_threads() { join(); }
  worker_threads(const worker_threads &) = delete;
  worker_threads &operator=(const worker_threads &) = delete;

  // Starts up to count threads, the k-th running body(k), and returns how
  // many started: starting stops at the first that the system (or the
  // allocation gate) refuses.  body must live until join; an exception it
  // throws ends its thread quietly.  One start per object before join.
  template <typename Body>
  std::size_t start(std::size_t count, Body &body) {
    return start_raw(
        count, [](void *b, std::size_t k) { (*static_cast<Body *>(b))(k); }, &body);
  }

  // Waits for every started thread; afterwards size() is 0.
  void join() noexcept;
  std::size_t size() const { return started_; }

 private:
  using raw_body = void (*)(void *context, std::size_t index);
  std::size_t start_raw(std::size_t count, raw_body body, void *context);

  std::thread *threads_ = nullptr;
  std::size_t started_ = 0;
};

}  // namespace trellfit

#endif
