// The E-step through a window's view: the configuration decides how the
// backward table is written, so this runs once per configuration.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "window_fixtures.h"

using fixtures::kChains;
using fixtures::kTableMark;
using fixtures::make_random_model;
using fixtures::mark_buffer;
using fixtures::obs_mark;
using fixtures::window_ptr;

TEST(SlidingWindow, EStepThroughViewWritesBufferPositions) {
  // The same three steps as a sequence of their own and as a window at
  // positions 4 to 6 of a buffer of 8: the window's tables must land there and
  // match, and every other position must keep its mark.  The arithmetic is the
  // same; only BLAS blocking over a different row stride may reorder sums, a
  // few ulps of values below 10.
  constexpr double kSameArithmetic = 1e-13;
  auto model = make_random_model(kChains, 11);
  auto reference_model = make_random_model(kChains, 11);
  window_ptr window(imwin_new(model.get(), 8, 3));
  im_sequence *seq = window->seq;
  mark_buffer(seq);
  imwin_advance(window.get(), 0);
  im_sequence *view = imwin_advance(window.get(), 4);
  ASSERT_EQ(window->start, 4);
  auto reference = fixtures::make_random_sequence(reference_model.get(), kChains, 3, 5);
  for (int i = 0; i < 2; ++i)
    for (int u = 0; u < 3; ++u) {
      double x[2];
      imseq_get_obs(reference.get(), i, u, x);
      imseq_set_obs(view, i, u, x);
      imseq_set_state(view, i, u, NAN);
    }
  imseq_set_state(view, 1, 2, 1.0);
  imseq_set_state(reference.get(), 1, 2, 1.0);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(gsl_matrix_get(seq->obs, c, 3), obs_mark(c, 3));

  im_clear_stats(model.get());
  im_clear_stats(reference_model.get());
  im_estep(model.get(), view);
  im_estep(reference_model.get(), reference.get());

  struct table {
    const char *name;
    gsl_matrix *buffer;
    const gsl_matrix *expected;
    bool steps_are_rows;
  };
  const table tables[] = {
      {"alpha", seq->alpha, reference->alpha, true},
      {"scale", seq->scale, reference->scale, true},
      {"gamma", seq->gamma, reference->gamma, true},
      {"beta", seq->beta, reference->beta, false},
      {"obslik", seq->obslik, reference->obslik, false},
  };
  for (const table &tb : tables)
    for (size_t p = 0; p < 8; ++p)
      for (size_t s = 0; s < 5; ++s) {
        const double got =
            tb.steps_are_rows ? gsl_matrix_get(tb.buffer, p, s) : gsl_matrix_get(tb.buffer, s, p);
        if (p < 4 || p > 6) {
          EXPECT_EQ(got, kTableMark) << tb.name << " position " << p;
          continue;
        }
        const size_t u = p - 4;
        const double want = tb.steps_are_rows ? gsl_matrix_get(tb.expected, u, s)
                                              : gsl_matrix_get(tb.expected, s, u);
        EXPECT_NEAR(got, want, kSameArithmetic) << tb.name << " position " << p;
      }
  EXPECT_NEAR(im_loglik(model.get(), view), im_loglik(reference_model.get(), reference.get()),
              kSameArithmetic);
  for (size_t r = 0; r < 5; ++r)
    for (size_t c = 0; c < 5; ++c)
      EXPECT_NEAR(gsl_matrix_get(model->trans_stats, r, c),
                  gsl_matrix_get(reference_model->trans_stats, r, c), kSameArithmetic);
}
