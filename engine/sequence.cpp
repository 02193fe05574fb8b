// The sequence record: layout of one observed sequence for a model, its
// observations, known hidden states and inference tables.
#include <cstdlib>

#include <gsl/gsl_math.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_nan.h>
#include <gsl/gsl_vector.h>

#include "allocation.h"
#include "gsl_owner.h"
#include "layout.h"
#include "record_copy.h"
#include "trellfit.h"
#include "working_memory.h"

using trellfit::allocate_matrix;
using trellfit::allocate_vector;
using trellfit::chain_count;
using trellfit::chain_span;
using trellfit::copy_from_array;
using trellfit::copy_to_array;
using trellfit::output_kind;
using trellfit::output_kind_of;
using trellfit::vector_copy_of;

namespace {

// Chain i's observation rows in column t of obs.
gsl_vector_view obs_rows(const im_sequence *seq, int i, int t) {
  // Both views point into the storage of obs, so the returned view stays valid after the local
  // column is gone, and writes through it change the matrix. It must not outlive seq.
  gsl_vector_view column = gsl_matrix_column(seq->obs, t);
  const chain_span rows = trellfit::chain_observations(seq, i);
  return gsl_vector_subvector(&column.vector, rows.offset, rows.count);
}

// Rows of the observation matrix: m_i for a continuous chain, 1 for d and
// for any other code.
size_t observation_rows(size_t N, const double *m_outputs, const double *o_type) {
  // Chains coded continuous with 3 outputs, d with 4 and continuous with 2 give 3 + 1 + 2 = 6
  // rows; the 4 is ignored.
  size_t R = 0;
  for (size_t i = 0; i < N; ++i) {
    if (output_kind_of(o_type[i]) == output_kind::continuous)
      R = trellfit::truncate_index(static_cast<double>(R) + m_outputs[i]);
    else
      R += 1;
  }
  return R;
}

// The twelve members (null where not yet made) and the record.
im_sequence *release(im_sequence *seq) {
  // Reads the members before the record itself is freed, so seq must not be null.
  trellfit::free_containers(seq->obs_dim, seq->obs_offset, seq->n_states, seq->state_offset,
                            seq->o_type, seq->states, seq->obs, seq->obslik, seq->alpha, seq->beta,
                            seq->gamma, seq->scale);
  free(seq);
  // Always null, so that a failed step in imseq_new can clean up and report failure in one return
  // statement.
  return nullptr;
}

}  // namespace

extern "C" {

// Returns null when an allocation fails, with everything made so far released. The caller owns the
// result and gives it back through imseq_free.
im_sequence *imseq_new(const influence_model *model, int L) {
  const size_t N = chain_count(model);
  const size_t S = trellfit::stacked_state_count(model);
  const size_t steps = static_cast<size_t>(L);
  // Zeroed so that members not yet made are null, which lets release run after a failure at any
  // step.
  auto *seq = static_cast<im_sequence *>(trellfit::allocate_zeroed(1, sizeof(im_sequence)));
  if (seq == nullptr) return nullptr;

  // Holds the model's output counts for now; the loop below replaces those of chains that are not
  // continuous.
  seq->obs_dim = vector_copy_of(model->m_outputs);
  seq->n_states = vector_copy_of(model->n_states);
  seq->state_offset = vector_copy_of(model->state_offset);
  seq->o_type = vector_copy_of(model->o_type);
  seq->states = allocate_matrix(N, steps);
  if (seq->obs_dim == nullptr || seq->n_states == nullptr || seq->state_offset == nullptr ||
      seq->o_type == nullptr || seq->states == nullptr)
    return release(seq);
  // NaN marks a state as not known until imseq_set_state stores one.
  gsl_matrix_set_all(seq->states, GSL_NAN);

  // Applies the same rule as the loop below does to obs_dim, so the chains' row spans fill obs
  // exactly when the counts are whole numbers.
  const size_t R = observation_rows(N, model->m_outputs->data, model->o_type->data);
  for (size_t i = 0; i < N; ++i)
    if (output_kind_of(gsl_vector_get(model->o_type, i)) != output_kind::continuous)
      gsl_vector_set(seq->obs_dim, i, 1.0);

  // Running sum of obs_dim, which must already be corrected: dimensions 3, 1, 2 give offsets 0, 3,
  // 4. Element 0 is set unconditionally, so the model needs at least one chain.
  seq->obs_offset = allocate_vector(N);
  if (seq->obs_offset == nullptr) return release(seq);
  gsl_vector_set(seq->obs_offset, 0, 0.0);
  for (size_t i = 1; i < N; ++i)
    gsl_vector_set(seq->obs_offset, i,
                   gsl_vector_get(seq->obs_offset, i - 1) + gsl_vector_get(seq->obs_dim, i - 1));

  seq->obs = allocate_matrix(R, steps);
  if (seq->obs == nullptr) return release(seq);
  gsl_matrix_set_all(seq->obs, GSL_NAN);

  // obslik and beta keep a time step in a column, alpha, scale and gamma in a row. Code that reads
  // these tables depends on that orientation.
  seq->obslik = allocate_matrix(S, steps);
  seq->alpha = allocate_matrix(steps, S);
  seq->beta = allocate_matrix(S, steps);
  seq->scale = allocate_matrix(steps, S);
  seq->gamma = allocate_matrix(steps, S);
  if (seq->obslik == nullptr || seq->alpha == nullptr || seq->beta == nullptr ||
      seq->scale == nullptr || seq->gamma == nullptr)
    return release(seq);
  return seq;
}

void imseq_free(im_sequence *seq) { release(seq); }

unsigned imseq_nchains(const im_sequence *seq) { return static_cast<unsigned>(chain_count(seq)); }

int imseq_get_n_states(const im_sequence *seq, double *out) {
  copy_to_array(seq->n_states, out);
  return 0;
}
// Gives 1 for a chain that is not continuous, whatever the model's output count says.
int imseq_get_obs_dim(const im_sequence *seq, double *out) {
  copy_to_array(seq->obs_dim, out);
  return 0;
}
int imseq_get_o_type(const im_sequence *seq, double *out) {
  copy_to_array(seq->o_type, out);
  return 0;
}

int imseq_get_state(const im_sequence *seq, int i, int t, double *out) {
  *out = gsl_matrix_get(seq->states, i, t);
  return 0;
}

int imseq_set_state(im_sequence *seq, int i, int t, double value) {
  gsl_matrix_set(seq->states, i, t, value);
  return 0;
}

// Writes as many values to out as chain i has observation rows; they are NaN until set.
int imseq_get_obs(const im_sequence *seq, int i, int t, double *out) {
  gsl_vector_view rows = obs_rows(seq, i, t);
  copy_to_array(&rows.vector, out);
  return 0;
}

int imseq_set_obs(im_sequence *seq, int i, int t, const double *in) {
  gsl_vector_view rows = obs_rows(seq, i, t);
  copy_from_array(in, &rows.vector);
  return 0;
}

// A row of gamma holds the states of all chains end to end. With chains of 2 and 3 states, chain 1
// is read from columns 2 to 4.
int imseq_get_gamma(const im_sequence *seq, int i, int t, double *out) {
  gsl_vector_view row = gsl_matrix_row(seq->gamma, t);
  const chain_span states = trellfit::chain_states(seq, i);
  gsl_vector_view chain = gsl_vector_subvector(&row.vector, states.offset, states.count);
  copy_to_array(&chain.vector, out);
  return 0;
}

}  // extern "C"

namespace trellfit {

// Mirrors imseq_new: the record, five vectors of N, states (N x L), obs
// (R x L) and the five S x L tables.
double sequence_bytes(const layout_sizes &layout) {
  const double N = layout.chains();
  const double L = layout.steps();
  const double S = layout.stacked_states();
  // Shares the row count with imseq_new, so the estimate follows the real size of obs. A container
  // added there must be added to this sum too.
  const double R = static_cast<double>(observation_rows(layout.N, layout.m_outputs, layout.o_type));
  return sizeof(im_sequence) + 5 * vector_bytes(N) + matrix_bytes(N, L) + matrix_bytes(R, L) +
         5 * matrix_bytes(S, L);
}

}  // namespace trellfit
