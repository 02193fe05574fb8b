// A window of W consecutive steps over a circular buffer of L steps; the
// window's tables are views on the buffer's storage.
#include <algorithm>
#include <cstdlib>

#include <gsl/gsl_matrix.h>

#include "gsl_owner.h"
#include "layout.h"
#include "trellfit.h"

using namespace trellfit;

namespace {

enum table_slot { kStates, kObs, kAlpha, kBeta, kScale, kGamma, kObslik };

// Remainder in [0, L): a negative position wraps backwards instead of
// producing a view before the first column.
int wrap(long long position, int L) {
  const long long r = position % L;
  return static_cast<int>(r < 0 ? r + L : r);
}

// Columns [from, from + count) of src go to columns [to, to + count) of dst.
void copy_columns(gsl_matrix *dst, size_t to, const gsl_matrix *src, size_t from, size_t count) {
  gsl_matrix_const_view source = gsl_matrix_const_submatrix(src, 0, from, src->size1, count);
  gsl_matrix_view target = gsl_matrix_submatrix(dst, 0, to, dst->size1, count);
  gsl_matrix_memcpy(&target.matrix, &source.matrix);
}

// The window's steps, buffer positions e to L - 1 and then 0 to f - 1, become
// positions 0 to W - 1 of the table; the positions after them keep theirs.
// scratch has at least the table's rows and as many columns.
void move_to_front(gsl_matrix *table, size_t e, size_t f, gsl_matrix *scratch) {
  const size_t L = table->size2;
  gsl_matrix_view rows = gsl_matrix_submatrix(scratch, 0, 0, table->size1, L);
  copy_columns(&rows.matrix, 0, table, e, L - e);
  copy_columns(&rows.matrix, L - e, table, 0, f);
  copy_columns(table, 0, &rows.matrix, 0, L - e + f);
}

void point_view(im_window *window) {
  im_sequence *seq = window->seq;
  im_sequence &view = window->view;
  gsl_matrix_view *views = window->views;
  const size_t start = static_cast<size_t>(window->start);
  const size_t W = static_cast<size_t>(window->length);
  const size_t N = seq->states->size1;
  const size_t R = seq->obs->size1;
  const size_t S = seq->beta->size1;

  view.n_states = seq->n_states;
  view.state_offset = seq->state_offset;
  view.obs_dim = seq->obs_dim;
  view.obs_offset = seq->obs_offset;
  view.o_type = seq->o_type;

  views[kStates] = gsl_matrix_submatrix(seq->states, 0, start, N, W);
  views[kObs] = gsl_matrix_submatrix(seq->obs, 0, start, R, W);
  views[kAlpha] = gsl_matrix_submatrix(seq->alpha, start, 0, W, S);
  views[kBeta] = gsl_matrix_submatrix(seq->beta, 0, start, S, W);
  views[kScale] = gsl_matrix_submatrix(seq->scale, start, 0, W, S);
  views[kGamma] = gsl_matrix_submatrix(seq->gamma, start, 0, W, S);
  views[kObslik] = gsl_matrix_submatrix(seq->obslik, 0, start, S, W);

  view.states = &views[kStates].matrix;
  view.obs = &views[kObs].matrix;
  view.alpha = &views[kAlpha].matrix;
  view.beta = &views[kBeta].matrix;
  view.scale = &views[kScale].matrix;
  view.gamma = &views[kGamma].matrix;
  view.obslik = &views[kObslik].matrix;
}

}  // namespace

extern "C" {

/*
 * A window of W steps needs 1 <= W <= L; outside that no view of it exists,
 * so no window is made and the result is null.
 */
im_window *imwin_new(const influence_model *model, int L, int W) {
  if (L < 1 || W < 1 || W > L) return nullptr;
  auto *window = static_cast<im_window *>(allocate_zeroed(1, sizeof(im_window)));
  if (window == nullptr) return nullptr;
  window->seq = imseq_new(model, L);
  if (window->seq == nullptr) {
    free(window);
    return nullptr;
  }
  window->start = 0;
  window->length = W;
  return window;
}

/*
 * Moves the window k steps on, modulo L.  When the moved window would run
 * past the last position its steps are copied to the front and the buffer's
 * inference tables are cleared, since they no longer belong to those
 * positions.
 */
im_sequence *imwin_advance(im_window *window, int k) {
  if (window == nullptr) return nullptr;
  im_sequence *seq = window->seq;
  const int L = static_cast<int>(step_count(seq));
  // 64-bit sums: start + k + W cannot overflow.
  const int e = wrap(static_cast<long long>(window->start) + k, L);
  const int f = wrap(static_cast<long long>(window->start) + k + window->length, L);
  if (e + window->length > L) {
    const size_t rows = std::max(seq->states->size1, seq->obs->size1);
    matrix_owner scratch = make_matrix(rows, step_count(seq));
    if (!scratch) return nullptr;
    move_to_front(seq->states, static_cast<size_t>(e), static_cast<size_t>(f), scratch.get());
    move_to_front(seq->obs, static_cast<size_t>(e), static_cast<size_t>(f), scratch.get());
    window->start = 0;
    gsl_matrix_set_all(seq->alpha, 0.0);
    gsl_matrix_set_all(seq->beta, 0.0);
    gsl_matrix_set_all(seq->gamma, 0.0);
    gsl_matrix_set_all(seq->scale, 0.0);
    gsl_matrix_set_all(seq->obslik, 0.0);
  } else {
    window->start = e;
  }
  point_view(window);
  return &window->view;
}

void imwin_free(im_window *window) {
  if (window == nullptr) return;
  imseq_free(window->seq);
  free(window);
}

}  // extern "C"
