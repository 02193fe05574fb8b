/*
 * Drives the sliding window through a table of moves and checks where it ends up, what the buffer
 * then holds and what its view points at. Each case fills a fresh sequence with position-dependent
 * marks, so a moved column shows where it came from. A window that still fits within L only
 * changes its start; one that would run past the end has its W steps moved to position 0, and the
 * five computed tables become zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "window_fixtures.h"

using fixtures::kChains;
using fixtures::kTableMark;
using fixtures::make_model;
using fixtures::mark_buffer;
using fixtures::obs_mark;
using fixtures::sequence_ptr;
using fixtures::state_mark;
using fixtures::window_ptr;

namespace {

bool all_equal(const gsl_matrix *m, double value) {
  for (size_t r = 0; r < m->size1; ++r)
    for (size_t c = 0; c < m->size2; ++c)
      if (gsl_matrix_get(m, r, c) != value) return false;
  return true;
}

// The view's first element and shape: W steps from buffer position start.
void expect_view_on(const gsl_matrix *view, gsl_matrix *table, size_t row, size_t col, size_t rows,
                    size_t cols, const char *name) {
  // An equal tda and first address show that the view aliases the table's storage instead of
  // holding a copy.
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
  // The new start is (start + k) mod L, kept while start + W <= L. From 5 by 3 with L 10 and W 4
  // it is 8, and 8 + 4 passes 10, so contents 8, 9, 0, 1 go to positions 0 to 3 while 4 to 9 stay.
  // With L 6 and W 3, start 3 still fits exactly.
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
    // The returned pointer is the view inside the window, the same address after each advance.
    for (int k : r.advances) EXPECT_EQ(imwin_advance(window.get(), k), &window->view) << r.what;

    EXPECT_EQ(window->start, r.start) << r.what;
    for (size_t p = 0; p < static_cast<size_t>(r.L); ++p) {
      const size_t from = static_cast<size_t>(r.origin[p]);
      for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(gsl_matrix_get(seq->states, i, p), state_mark(i, from)) << r.what;
      for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(gsl_matrix_get(seq->obs, c, p), obs_mark(c, from)) << r.what;
    }
    const double table_value = r.cleared ? 0.0 : kTableMark;
    for (const gsl_matrix *m : {seq->alpha, seq->beta, seq->scale, seq->gamma, seq->obslik})
      EXPECT_TRUE(all_equal(m, table_value)) << r.what;

    const im_sequence &view = window->view;
    const size_t start = static_cast<size_t>(r.start), W = static_cast<size_t>(r.W);
    // Time runs along columns in states, obs, beta and obslik, but along rows in alpha, scale and
    // gamma, so start moves from the column to the row argument.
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
  // W of zero, W above L, an empty buffer and a negative W.
  for (const auto &[L, W] : {std::pair{4, 0}, std::pair{4, 5}, std::pair{0, 0}, std::pair{4, -1}})
    EXPECT_EQ(imwin_new(model.get(), L, W), nullptr) << L << "," << W;
  EXPECT_EQ(imwin_advance(nullptr, 1), nullptr);
  imwin_free(nullptr);
}
