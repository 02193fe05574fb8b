// The model record: construction, release, accessors and the combined
// transition matrix.
#include <cstdlib>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "layout.h"
#include "trellfit.h"

using trellfit::entry_index;
using trellfit::is_continuous;

namespace {

gsl_vector *vector_copy_of(size_t n, const double *values) {
  gsl_vector *v = gsl_vector_alloc(n);
  gsl_vector_const_view src = gsl_vector_const_view_array(values, n);
  gsl_vector_memcpy(v, &src.vector);
  return v;
}

size_t chain_count(const influence_model *model) { return model->n_states->size; }

gsl_matrix_view block_of(gsl_matrix *m, const influence_model *model, size_t i, size_t j) {
  return gsl_matrix_submatrix(m, entry_index(model->state_offset, i),
                              entry_index(model->state_offset, j),
                              entry_index(model->n_states, i), entry_index(model->n_states, j));
}

int copy_vector_out(const gsl_vector *member, double *out) {
  gsl_vector_view dst = gsl_vector_view_array(out, member->size);
  gsl_vector_memcpy(&dst.vector, member);
  return 0;
}

int copy_matrix_in(gsl_matrix *member, const double *in) {
  gsl_matrix_const_view src = gsl_matrix_const_view_array(in, member->size1, member->size2);
  gsl_matrix_memcpy(member, &src.matrix);
  return 0;
}

int copy_matrix_out(const gsl_matrix *member, double *out) {
  gsl_matrix_view dst = gsl_matrix_view_array(out, member->size1, member->size2);
  gsl_matrix_memcpy(&dst.matrix, member);
  return 0;
}

}  // namespace

extern "C" {

influence_model *im_new(int N, const double *n_states, const double *m_outputs,
                        const double *o_type) {
  auto *model = static_cast<influence_model *>(calloc(1, sizeof(influence_model)));
  const size_t n = static_cast<size_t>(N);
  model->n_states = vector_copy_of(n, n_states);
  model->state_offset = gsl_vector_alloc(n);
  gsl_vector_set(model->state_offset, 0, 0.0);
  for (size_t i = 1; i < n; ++i)
    gsl_vector_set(model->state_offset, i,
                   gsl_vector_get(model->state_offset, i - 1) + n_states[i - 1]);
  model->m_outputs = vector_copy_of(n, m_outputs);
  model->o_type = vector_copy_of(n, o_type);

  size_t S = 0;
  for (size_t i = 0; i < n; ++i)
    S = trellfit::truncate_index(static_cast<double>(S) + n_states[i]);

  model->A = gsl_matrix_alloc(S, S);
  model->T = gsl_matrix_alloc(n, n);
  model->Pi = gsl_vector_alloc(S);
  model->Pi_stats = gsl_vector_alloc(S);
  model->occupancy = gsl_vector_alloc(S);
  model->influence = gsl_matrix_alloc(S, S);
  model->trans_stats = gsl_matrix_alloc(S, S);
  model->chain_mask = gsl_matrix_alloc(S, S);

  gsl_matrix_set_all(model->chain_mask, 0.0);
  for (size_t k = 0; k < n; ++k) {
    gsl_matrix_view diag = block_of(model->chain_mask, model, k, k);
    gsl_matrix_set_all(&diag.matrix, 1.0);
  }

  model->B = static_cast<gsl_matrix **>(malloc(n * sizeof(gsl_matrix *)));
  model->B_stats = static_cast<gsl_matrix **>(malloc(n * sizeof(gsl_matrix *)));
  for (size_t k = 0; k < n; ++k) {
    model->B[k] = gsl_matrix_alloc(entry_index(model->n_states, k), entry_index(model->m_outputs, k));
    model->B_stats[k] = gsl_matrix_alloc(entry_index(model->n_states, k), entry_index(model->m_outputs, k));
  }

  // Entries of chains without covariance storage stay null, so that a stray
  // read faults loudly instead of touching garbage.
  model->cov = static_cast<gsl_matrix ***>(calloc(n, sizeof(gsl_matrix **)));
  model->cov_stats = static_cast<gsl_matrix ***>(calloc(n, sizeof(gsl_matrix **)));
  for (size_t k = 0; k < n; ++k) {
    if (!is_continuous(o_type[k])) continue;
    const size_t states = entry_index(model->n_states, k);
    const size_t dim = entry_index(model->m_outputs, k);
    model->cov[k] = static_cast<gsl_matrix **>(malloc(states * sizeof(gsl_matrix *)));
    model->cov_stats[k] = static_cast<gsl_matrix **>(malloc(states * sizeof(gsl_matrix *)));
    for (size_t s = 0; s < states; ++s) {
      model->cov[k][s] = gsl_matrix_alloc(dim, dim);
      model->cov_stats[k][s] = gsl_matrix_alloc(dim, dim);
    }
  }

  im_clear_stats(model);
  return model;
}

void im_free(influence_model *model) {
  const size_t n = chain_count(model);
  for (size_t k = 0; k < n; ++k) {
    gsl_matrix_free(model->B[k]);
    gsl_matrix_free(model->B_stats[k]);
  }
  free(model->B);
  free(model->B_stats);
  for (size_t k = 0; k < n; ++k) {
    if (!is_continuous(gsl_vector_get(model->o_type, k))) continue;
    const size_t states = entry_index(model->n_states, k);
    for (size_t s = 0; s < states; ++s) {
      gsl_matrix_free(model->cov[k][s]);
      gsl_matrix_free(model->cov_stats[k][s]);
    }
    free(model->cov[k]);
    free(model->cov_stats[k]);
  }
  free(model->cov);
  free(model->cov_stats);
  gsl_matrix_free(model->influence);
  gsl_matrix_free(model->trans_stats);
  gsl_matrix_free(model->chain_mask);
  gsl_matrix_free(model->A);
  gsl_matrix_free(model->T);
  gsl_vector_free(model->Pi);
  gsl_vector_free(model->Pi_stats);
  gsl_vector_free(model->occupancy);
  gsl_vector_free(model->n_states);
  gsl_vector_free(model->state_offset);
  gsl_vector_free(model->m_outputs);
  gsl_vector_free(model->o_type);
  free(model);
}

unsigned im_nchains(const influence_model *model) {
  return static_cast<unsigned>(chain_count(model));
}

int im_get_n_states(const influence_model *model, double *out) {
  return copy_vector_out(model->n_states, out);
}
int im_get_m_outputs(const influence_model *model, double *out) {
  return copy_vector_out(model->m_outputs, out);
}
int im_get_o_type(const influence_model *model, double *out) {
  return copy_vector_out(model->o_type, out);
}

int im_set_Pi(influence_model *model, const double *in) {
  gsl_vector_const_view src = gsl_vector_const_view_array(in, model->influence->size1);
  gsl_vector_memcpy(model->Pi, &src.vector);
  return 0;
}
int im_get_Pi(const influence_model *model, double *out) {
  gsl_vector_view dst = gsl_vector_view_array(out, model->influence->size1);
  gsl_vector_memcpy(&dst.vector, model->Pi);
  return 0;
}

int im_set_T(influence_model *model, const double *in) { return copy_matrix_in(model->T, in); }
int im_get_T(const influence_model *model, double *out) { return copy_matrix_out(model->T, out); }

int im_set_A(influence_model *model, int i, int j, const double *in) {
  gsl_matrix_view block = block_of(model->A, model, i, j);
  return copy_matrix_in(&block.matrix, in);
}
int im_get_A(const influence_model *model, int i, int j, double *out) {
  gsl_matrix_view block = block_of(model->A, model, i, j);
  return copy_matrix_out(&block.matrix, out);
}

int im_set_B(influence_model *model, int i, const double *in) { return copy_matrix_in(model->B[i], in); }
int im_get_B(const influence_model *model, int i, double *out) { return copy_matrix_out(model->B[i], out); }

int im_set_cov(influence_model *model, int i, int s, const double *in) {
  return copy_matrix_in(model->cov[i][s], in);
}
int im_get_cov(const influence_model *model, int i, int s, double *out) {
  return copy_matrix_out(model->cov[i][s], out);
}

int im_update_influence(influence_model *model) {
  gsl_matrix_memcpy(model->influence, model->A);
  const size_t n = model->T->size1;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      gsl_matrix_view block = block_of(model->influence, model, i, j);
      gsl_matrix_scale(&block.matrix, gsl_matrix_get(model->T, i, j));
    }
  return 0;
}

int im_get_influence(const influence_model *model, double *out) {
  return copy_matrix_out(model->influence, out);
}

}  // extern "C"
