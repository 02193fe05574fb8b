// Threads started per job, and the budget that bounds them.
#include "worker_threads.h"

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <new>

#include "allocation.h"

namespace trellfit {

namespace {

std::atomic<std::size_t> budget_override{0};

// The variable's value when it is a positive integer, else 0.
std::size_t budget_from_environment() {
  const char *text = std::getenv(kThreadBudgetVariable);
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value == 0) return 0;
  if (errno == ERANGE || value > kMaxThreadBudget) return kMaxThreadBudget;
  return static_cast<std::size_t>(value);
}

// What a started thread runs: the caller's floating-point environment,
// then the body, whose exceptions stop here rather than in std::terminate.
void run_body(void (*body)(void *, std::size_t), void *context, std::size_t index,
              std::fenv_t environment) {
  std::fesetenv(&environment);
  try {
    body(context, index);
  } catch (...) {
  }
}

}  // namespace

std::size_t thread_budget() {
  const std::size_t forced = budget_override.load(std::memory_order_relaxed);
  if (forced != 0) return forced;
  const std::size_t from_environment = budget_from_environment();
  if (from_environment != 0) return from_environment;
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware == 0) return 1;
  return hardware < kMaxThreadBudget ? hardware : kMaxThreadBudget;
}

void set_thread_budget_override(std::size_t threads) {
  budget_override.store(threads, std::memory_order_relaxed);
}

std::size_t worker_threads::start_raw(std::size_t count, raw_body body, void *context) {
  if (count == 0 || threads_ != nullptr) return 0;
  threads_ = allocate_array<std::thread>(count);
  if (threads_ == nullptr) return 0;
  std::fenv_t environment;
  std::fegetenv(&environment);
  for (; started_ < count; ++started_) {
    try {
      new (threads_ + started_) std::thread(run_body, body, context, started_, environment);
    } catch (...) {  // std::system_error, or std::bad_alloc for the thread's state
      break;
    }
  }
  if (started_ == 0) {
    std::free(threads_);
    threads_ = nullptr;
  }
  return started_;
}

void worker_threads::join() noexcept {
  if (threads_ == nullptr) return;
  for (std::size_t k = 0; k < started_; ++k) {
    try {
      if (threads_[k].joinable()) threads_[k].join();
    } catch (...) {  // join fails only for a thread that is not joinable
    }
    // A std::thread destroyed while joinable calls std::terminate; detach
    // whatever join could not take.
    try {
      if (threads_[k].joinable()) threads_[k].detach();
    } catch (...) {
    }
    threads_[k].~thread();
  }
  std::free(threads_);
  threads_ = nullptr;
  started_ = 0;
}

}  // namespace trellfit
