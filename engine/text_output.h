// Test hooks of the forward-backward dump's threaded writer (the writers
// themselves are declared in trellfit.h).
#ifndef TRELLFIT_TEXT_OUTPUT_H
#define TRELLFIT_TEXT_OUTPUT_H

#include <cstddef>

namespace trellfit {

// When the dump starts worker threads and how it cuts the tables into
// blocks for them.
struct parallel_dump_tuning {
  std::size_t min_values;   // fewest values in the five tables worth threads
  std::size_t block_bytes;  // text aimed at per block (at least one line)
};

parallel_dump_tuning default_parallel_dump_tuning();
// For tests: small dumps on worker threads, in small blocks.  Not for use
// while a dump runs.
void set_parallel_dump_tuning(const parallel_dump_tuning &tuning);

}  // namespace trellfit

#endif
