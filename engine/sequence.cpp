// The sequence record: layout of one observed sequence for a model, its
// observations, known hidden states and inference tables.
#include <cstdlib>

#include <gsl/gsl_math.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_nan.h>
#include <gsl/gsl_vector.h>

#include "layout.h"
#include "trellfit.h"

using trellfit::entry_index;
using trellfit::is_continuous;

namespace {

gsl_vector *copy_of(const gsl_vector *v) {
  gsl_vector *c = gsl_vector_alloc(v->size);
  gsl_vector_memcpy(c, v);
  return c;
}

int copy_out(const gsl_vector *member, double *out) {
  gsl_vector_view dst = gsl_vector_view_array(out, member->size);
  gsl_vector_memcpy(&dst.vector, member);
  return 0;
}

// Chain i's observation rows in column t of obs.
gsl_vector_view obs_rows(const im_sequence *seq, int i, int t) {
  gsl_vector_view column = gsl_matrix_column(seq->obs, t);
  return gsl_vector_subvector(&column.vector, entry_index(seq->obs_offset, i),
                              entry_index(seq->obs_dim, i));
}

}  // namespace

extern "C" {

im_sequence *imseq_new(const influence_model *model, int L) {
  const size_t N = model->T->size1;
  const size_t S = model->influence->size1;
  const size_t steps = static_cast<size_t>(L);
  auto *seq = static_cast<im_sequence *>(calloc(1, sizeof(im_sequence)));

  seq->obs_dim = copy_of(model->m_outputs);
  seq->n_states = copy_of(model->n_states);
  seq->state_offset = copy_of(model->state_offset);
  seq->o_type = copy_of(model->o_type);
  seq->states = gsl_matrix_alloc(N, steps);
  gsl_matrix_set_all(seq->states, GSL_NAN);

  size_t R = 0;
  for (size_t i = 0; i < N; ++i) {
    if (is_continuous(gsl_vector_get(model->o_type, i)))
      R = trellfit::truncate_index(static_cast<double>(R) + gsl_vector_get(model->m_outputs, i));
    else
      R += 1;
  }
  for (size_t i = 0; i < N; ++i)
    if (!is_continuous(gsl_vector_get(model->o_type, i))) gsl_vector_set(seq->obs_dim, i, 1.0);

  seq->obs_offset = gsl_vector_alloc(N);
  gsl_vector_set(seq->obs_offset, 0, 0.0);
  for (size_t i = 1; i < N; ++i)
    gsl_vector_set(seq->obs_offset, i,
                   gsl_vector_get(seq->obs_offset, i - 1) + gsl_vector_get(seq->obs_dim, i - 1));

  seq->obs = gsl_matrix_alloc(R, steps);
  gsl_matrix_set_all(seq->obs, GSL_NAN);

  seq->obslik = gsl_matrix_alloc(S, steps);
  seq->alpha = gsl_matrix_alloc(steps, S);
  seq->beta = gsl_matrix_alloc(S, steps);
  seq->scale = gsl_matrix_alloc(steps, S);
  seq->gamma = gsl_matrix_alloc(steps, S);
  return seq;
}

void imseq_free(im_sequence *seq) {
  gsl_vector_free(seq->obs_dim);
  gsl_vector_free(seq->obs_offset);
  gsl_vector_free(seq->n_states);
  gsl_vector_free(seq->state_offset);
  gsl_vector_free(seq->o_type);
  gsl_matrix_free(seq->states);
  gsl_matrix_free(seq->obs);
  gsl_matrix_free(seq->obslik);
  gsl_matrix_free(seq->alpha);
  gsl_matrix_free(seq->beta);
  gsl_matrix_free(seq->gamma);
  gsl_matrix_free(seq->scale);
  free(seq);
}

unsigned imseq_nchains(const im_sequence *seq) {
  return static_cast<unsigned>(seq->n_states->size);
}

int imseq_get_n_states(const im_sequence *seq, double *out) { return copy_out(seq->n_states, out); }
int imseq_get_obs_dim(const im_sequence *seq, double *out) { return copy_out(seq->obs_dim, out); }
int imseq_get_o_type(const im_sequence *seq, double *out) { return copy_out(seq->o_type, out); }

int imseq_get_state(const im_sequence *seq, int i, int t, double *out) {
  *out = gsl_matrix_get(seq->states, i, t);
  return 0;
}

int imseq_set_state(im_sequence *seq, int i, int t, double value) {
  gsl_matrix_set(seq->states, i, t, value);
  return 0;
}

int imseq_get_obs(const im_sequence *seq, int i, int t, double *out) {
  gsl_vector_view rows = obs_rows(seq, i, t);
  gsl_vector_view dst = gsl_vector_view_array(out, rows.vector.size);
  gsl_vector_memcpy(&dst.vector, &rows.vector);
  return 0;
}

int imseq_set_obs(im_sequence *seq, int i, int t, const double *in) {
  gsl_vector_view rows = obs_rows(seq, i, t);
  gsl_vector_const_view src = gsl_vector_const_view_array(in, rows.vector.size);
  gsl_vector_memcpy(&rows.vector, &src.vector);
  return 0;
}

int imseq_get_gamma(const im_sequence *seq, int i, int t, double *out) {
  gsl_vector_view row = gsl_matrix_row(seq->gamma, t);
  gsl_vector_view chain = gsl_vector_subvector(&row.vector, entry_index(seq->state_offset, i),
                                               entry_index(seq->n_states, i));
  gsl_vector_view dst = gsl_vector_view_array(out, chain.vector.size);
  gsl_vector_memcpy(&dst.vector, &chain.vector);
  return 0;
}

}  // extern "C"
