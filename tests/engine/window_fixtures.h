// The window tests' buffer: two chains, and marks that tell every buffer
// position's contents apart.
#ifndef TRELLFIT_TEST_WINDOW_FIXTURES_H
#define TRELLFIT_TEST_WINDOW_FIXTURES_H

#include <memory>
#include <vector>

#include "fixtures.h"

namespace fixtures {

struct window_deleter {
  void operator()(im_window *w) const { imwin_free(w); }
};
using window_ptr = std::unique_ptr<im_window, window_deleter>;

// Two chains: discrete with 2 states, continuous with 3 states and 2 outputs,
// so the buffer has N = 2 state rows, R = 3 observation rows and S = 5.
inline const std::vector<chain> kChains = {{2, 3, IM_DISCRETE}, {3, 2, IM_CONTINUOUS}};

// Every buffer position p carries its own values in states and obs.
inline double state_mark(size_t i, size_t p) { return 100.0 * i + p; }
inline double obs_mark(size_t r, size_t p) { return 1000.0 + 100.0 * r + p; }
constexpr double kTableMark = 7.0;

inline void mark_buffer(im_sequence *seq) {
  for (size_t p = 0; p < seq->states->size2; ++p) {
    for (size_t i = 0; i < seq->states->size1; ++i)
      gsl_matrix_set(seq->states, i, p, state_mark(i, p));
    for (size_t r = 0; r < seq->obs->size1; ++r) gsl_matrix_set(seq->obs, r, p, obs_mark(r, p));
  }
  for (gsl_matrix *m : {seq->alpha, seq->beta, seq->scale, seq->gamma, seq->obslik})
    gsl_matrix_set_all(m, kTableMark);
}

}  // namespace fixtures

#endif
