#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fixtures.h"

using fixtures::make_model;
using fixtures::make_random_model;
using fixtures::sequence_ptr;

namespace {

struct window_deleter {
  void operator()(im_window *w) const { imwin_free(w); }
};
using window_ptr = std::unique_ptr<im_window, window_deleter>;

// Two chains: discrete with 2 states, continuous with 3 states and 2 outputs,
// so the buffer has N = 2 state rows, R = 3 observation rows and S = 5.
const std::vector<fixtures::chain> kChains = {{2, 3, IM_DISCRETE}, {3, 2, IM_CONTINUOUS}};

// Every buffer position p carries its own values in states and obs.
double state_mark(size_t i, size_t p) { return 100.0 * i + p; }
double obs_mark(size_t r, size_t p) { return 1000.0 + 100.0 * r + p; }
constexpr double kTableMark = 7.0;

void mark_buffer(im_sequence *seq) {
  for (size_t p = 0; p < seq->states->size2; ++p) {
    for (size_t i = 0; i < seq->states->size1; ++i) gsl_matrix_set(seq->states, i, p, state_mark(i, p));
    for (size_t r = 0; r < seq->obs->size1; ++r) gsl_matrix_set(seq->obs, r, p, obs_mark(r, p));
  }
  for (gsl_matrix *m : {seq->alpha, seq->beta, seq->scale, seq->gamma, seq->obslik})
    gsl_matrix_set_all(m, kTableMark);
}

bool all_equal(const gsl_matrix *m, double value) {
  for (size_t r = 0; r < m->size1; ++r)
    for (size_t c = 0; c < m->size2; ++c)
      if (gsl_matrix_get(m, r, c) != value) return false;
  return true;
}

// The view's first element and shape: W steps from buffer position start.
void expect_view_on(const gsl_matrix *view, gsl_matrix *table, size_t row, size_t col, size_t rows,
                    size_t cols, const char *name) {
  EXPECT_EQ(view->size1, rows) << name;
  EXPECT_EQ(view->size2, cols) << name;
  EXPECT_EQ(view->tda, table->tda) << name;
  EXPECT_EQ(view->data, gsl_matrix_ptr(table, row, col)) << name;
}

}  // namespace

TEST(SlidingWindow, AdvancesMovesAndClears) {
  struct row {
    const char *what;
    int L, W;
    std::vector<int> advances;
    int start;
    std::vector<int> origin;  // origin[p]: the position whose contents p holds
    bool cleared;
  };
  const row rows[] = {
      {"advance by 0 after new", 6, 3, {0}, 0, {0, 1, 2, 3, 4, 5}, false},
      {"ends at the last position", 6, 3, {0, 3}, 3, {0, 1, 2, 3, 4, 5}, false},
      {"L 10, W 4, start 5, by 3", 10, 4, {5, 3}, 0, {8, 9, 0, 1, 4, 5, 6, 7, 8, 9}, true},
      {"by k + L acts as by k", 10, 4, {5, 13}, 0, {8, 9, 0, 1, 4, 5, 6, 7, 8, 9}, true},
      {"W = L rotates", 5, 5, {2}, 0, {2, 3, 4, 0, 1}, true},
      {"W = L, multiple of L", 5, 5, {10}, 0, {0, 1, 2, 3, 4}, false},
      {"backwards wraps", 6, 3, {2, -1}, 1, {0, 1, 2, 3, 4, 5}, false},
  };
  for (const row &r : rows) {
    auto model = make_model(kChains);
    window_ptr window(imwin_new(model.get(), r.L, r.W));
    ASSERT_NE(window, nullptr) << r.what;
    im_sequence *seq = window->seq;
    mark_buffer(seq);
    for (int k : r.advances) EXPECT_EQ(imwin_advance(window.get(), k), &window->view) << r.what;

    EXPECT_EQ(window->start, r.start) << r.what;
    for (size_t p = 0; p < static_cast<size_t>(r.L); ++p) {
      const size_t from = static_cast<size_t>(r.origin[p]);
      for (size_t i = 0; i < 2; ++i) EXPECT_EQ(gsl_matrix_get(seq->states, i, p), state_mark(i, from)) << r.what;
      for (size_t c = 0; c < 3; ++c) EXPECT_EQ(gsl_matrix_get(seq->obs, c, p), obs_mark(c, from)) << r.what;
    }
    const double table_value = r.cleared ? 0.0 : kTableMark;
    for (const gsl_matrix *m : {seq->alpha, seq->beta, seq->scale, seq->gamma, seq->obslik})
      EXPECT_TRUE(all_equal(m, table_value)) << r.what;

    const im_sequence &view = window->view;
    const size_t start = static_cast<size_t>(r.start), W = static_cast<size_t>(r.W);
    expect_view_on(view.states, seq->states, 0, start, 2, W, "states");
    expect_view_on(view.obs, seq->obs, 0, start, 3, W, "obs");
    expect_view_on(view.alpha, seq->alpha, start, 0, W, 5, "alpha");
    expect_view_on(view.beta, seq->beta, 0, start, 5, W, "beta");
    expect_view_on(view.scale, seq->scale, start, 0, W, 5, "scale");
    expect_view_on(view.gamma, seq->gamma, start, 0, W, 5, "gamma");
    expect_view_on(view.obslik, seq->obslik, 0, start, 5, W, "obslik");
    EXPECT_EQ(view.n_states, seq->n_states);
    EXPECT_EQ(view.state_offset, seq->state_offset);
    EXPECT_EQ(view.obs_dim, seq->obs_dim);
    EXPECT_EQ(view.obs_offset, seq->obs_offset);
    EXPECT_EQ(view.o_type, seq->o_type);
  }
}

TEST(SlidingWindow, LengthOutsideBufferMakesNoWindow) {
  auto model = make_model(kChains);
  for (const auto &[L, W] : {std::pair{4, 0}, std::pair{4, 5}, std::pair{0, 0}, std::pair{4, -1}})
    EXPECT_EQ(imwin_new(model.get(), L, W), nullptr) << L << "," << W;
  EXPECT_EQ(imwin_advance(nullptr, 1), nullptr);
  imwin_free(nullptr);
}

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
      {"alpha", seq->alpha, reference->alpha, true},   {"scale", seq->scale, reference->scale, true},
      {"gamma", seq->gamma, reference->gamma, true},   {"beta", seq->beta, reference->beta, false},
      {"obslik", seq->obslik, reference->obslik, false},
  };
  for (const table &tb : tables)
    for (size_t p = 0; p < 8; ++p)
      for (size_t s = 0; s < 5; ++s) {
        const double got = tb.steps_are_rows ? gsl_matrix_get(tb.buffer, p, s) : gsl_matrix_get(tb.buffer, s, p);
        if (p < 4 || p > 6) {
          EXPECT_EQ(got, kTableMark) << tb.name << " position " << p;
          continue;
        }
        const size_t u = p - 4;
        const double want =
            tb.steps_are_rows ? gsl_matrix_get(tb.expected, u, s) : gsl_matrix_get(tb.expected, s, u);
        EXPECT_NEAR(got, want, kSameArithmetic) << tb.name << " position " << p;
      }
  EXPECT_NEAR(im_loglik(model.get(), view), im_loglik(reference_model.get(), reference.get()), kSameArithmetic);
  for (size_t r = 0; r < 5; ++r)
    for (size_t c = 0; c < 5; ++c)
      EXPECT_NEAR(gsl_matrix_get(model->trans_stats, r, c), gsl_matrix_get(reference_model->trans_stats, r, c),
                  kSameArithmetic);
}
