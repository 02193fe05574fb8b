// The model record: construction, release, accessors and the combined
// transition matrix.
#include <cstdlib>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "allocation.h"
#include "gsl_owner.h"
#include "layout.h"
#include "record_copy.h"
#include "trellfit.h"
#include "working_memory.h"

using trellfit::allocate_matrix;
using trellfit::allocate_vector;
using trellfit::allocate_zeroed;
using trellfit::block_of;
using trellfit::chain_count;
using trellfit::copy_from_array;
using trellfit::copy_to_array;
using trellfit::entry_index;
using trellfit::output_kind;
using trellfit::output_kind_of;
using trellfit::vector_copy_of;

namespace {

// The accessors' copies, each returning IM_SUCCESS.
template <typename Member>
int copy_in(Member *member, const double *in) {
  // Member may be a vector, a matrix or the matrix inside a block view; the overload of
  // copy_from_array is picked by its type.
  copy_from_array(in, member);
  return 0;
}
template <typename Member>
int copy_out(const Member *member, double *out) {
  copy_to_array(member, out);
  return 0;
}

// Entries may be null, because gsl_matrix_free accepts null; a half-filled array is therefore
// released in the same way as a full one.
void free_matrices(gsl_matrix **matrices, size_t count) {
  if (matrices == nullptr) return;
  for (size_t k = 0; k < count; ++k) gsl_matrix_free(matrices[k]);
  free(matrices);
}

// Releases whatever the record holds, also when im_new stopped half-way:
// members not yet made are null, and so are the per-chain entries of the
// zeroed pointer arrays.  n: the chains the pointer arrays were made for.
// Returns null, for im_new to hand back.
influence_model *release(influence_model *model, size_t n) {
  // B and B_stats have one matrix per chain, so the chain count is their length. The covariance
  // arrays below are nested one level deeper and need each chain's state count as well.
  free_matrices(model->B, n);
  free_matrices(model->B_stats, n);
  for (size_t k = 0; k < n; ++k) {
    // Only continuous chains have entries, each an array of n_k zeroed slots.
    const bool has_entries = (model->cov != nullptr && model->cov[k] != nullptr) ||
                             (model->cov_stats != nullptr && model->cov_stats[k] != nullptr);
    // n_states is read only if this chain has a covariance array. One of the two arrays may exist
    // without the other when an allocation failed between them; free_matrices returns at once for
    // the null one.
    const size_t states = has_entries ? entry_index(model->n_states, k) : 0;
    if (model->cov != nullptr) free_matrices(model->cov[k], states);
    if (model->cov_stats != nullptr) free_matrices(model->cov_stats[k], states);
  }
  free(model->cov);
  free(model->cov_stats);
  // This has to follow the loop above, which still needs n_states for the lengths of the
  // covariance arrays.
  trellfit::free_containers(model->influence, model->trans_stats, model->chain_mask, model->A,
                            model->T, model->Pi, model->Pi_stats, model->occupancy, model->n_states,
                            model->state_offset, model->m_outputs, model->o_type);
  free(model);
  return nullptr;
}

}  // namespace

extern "C" {

influence_model *im_new(int N, const double *n_states, const double *m_outputs,
                        const double *o_type) {
  // Zeroed storage makes every member null from the start, which is what lets release be called at
  // any later point.
  auto *model = static_cast<influence_model *>(allocate_zeroed(1, sizeof(influence_model)));
  if (model == nullptr) return nullptr;
  const size_t n = static_cast<size_t>(N);
  model->n_states = vector_copy_of(n_states, n);
  // A count of 0 skips the per-chain loop in release, as no pointer array has been made yet.
  if (model->n_states == nullptr) return release(model, 0);
  model->state_offset = allocate_vector(n);
  model->m_outputs = vector_copy_of(m_outputs, n);
  model->o_type = vector_copy_of(o_type, n);
  if (model->state_offset == nullptr || model->m_outputs == nullptr || model->o_type == nullptr)
    return release(model, 0);
  // Offsets are running sums of the state counts: counts 2, 3, 4 give offsets 0, 2, 5 and S = 9.
  // Entry 0 is written unconditionally, so N must be at least 1.
  gsl_vector_set(model->state_offset, 0, 0.0);
  for (size_t i = 1; i < n; ++i)
    gsl_vector_set(model->state_offset, i,
                   gsl_vector_get(model->state_offset, i - 1) + n_states[i - 1]);

  const size_t S = trellfit::stacked_state_count(n, n_states);
  model->A = allocate_matrix(S, S);
  model->T = allocate_matrix(n, n);
  model->Pi = allocate_vector(S);
  model->Pi_stats = allocate_vector(S);
  model->occupancy = allocate_vector(S);
  model->influence = allocate_matrix(S, S);
  model->trans_stats = allocate_matrix(S, S);
  model->chain_mask = allocate_matrix(S, S);
  // The results are checked together once all eight have been requested; release frees those that
  // succeeded and passes over the null ones.
  if (model->A == nullptr || model->T == nullptr || model->Pi == nullptr ||
      model->Pi_stats == nullptr || model->occupancy == nullptr || model->influence == nullptr ||
      model->trans_stats == nullptr || model->chain_mask == nullptr)
    return release(model, 0);

  // The mask is 1 where row and column belong to the same chain and 0 elsewhere. With chains of 2
  // and 1 states its rows are 1 1 0, 1 1 0 and 0 0 1. The M-step multiplies by it to sum values
  // within each chain.
  gsl_matrix_set_all(model->chain_mask, 0.0);
  for (size_t k = 0; k < n; ++k) {
    // block_of looks up state_offset and n_states, so both must be filled before this loop. The
    // view shares the mask's storage, and setting it writes into the mask itself.
    gsl_matrix_view diag = block_of(model->chain_mask, model, k, k);
    gsl_matrix_set_all(&diag.matrix, 1.0);
  }

  // Zeroed, so that a partly built record is released entry by entry.
  model->B = static_cast<gsl_matrix **>(allocate_zeroed(n, sizeof(gsl_matrix *)));
  model->B_stats = static_cast<gsl_matrix **>(allocate_zeroed(n, sizeof(gsl_matrix *)));
  // From here on release is given n, because B or B_stats may exist and hold entries.
  if (model->B == nullptr || model->B_stats == nullptr) return release(model, n);
  for (size_t k = 0; k < n; ++k) {
    // One row per state of the chain, one column per output: n_k x m_k, the same shape for the
    // statistics so that the M-step can copy them straight across.
    model->B[k] =
        allocate_matrix(entry_index(model->n_states, k), entry_index(model->m_outputs, k));
    model->B_stats[k] =
        allocate_matrix(entry_index(model->n_states, k), entry_index(model->m_outputs, k));
    if (model->B[k] == nullptr || model->B_stats[k] == nullptr) return release(model, n);
  }

  // Entries of chains without covariance storage (d and any other code)
  // stay null, so that a stray read faults loudly instead of touching
  // garbage.
  model->cov = static_cast<gsl_matrix ***>(allocate_zeroed(n, sizeof(gsl_matrix **)));
  model->cov_stats = static_cast<gsl_matrix ***>(allocate_zeroed(n, sizeof(gsl_matrix **)));
  if (model->cov == nullptr || model->cov_stats == nullptr) return release(model, n);
  for (size_t k = 0; k < n; ++k) {
    if (output_kind_of(o_type[k]) != output_kind::continuous) continue;
    const size_t states = entry_index(model->n_states, k);
    const size_t dim = entry_index(model->m_outputs, k);
    // One slot per state, each to receive an m_k x m_k matrix. The slots start as null, so a
    // failure at state s leaves the later ones harmless to release.
    model->cov[k] = static_cast<gsl_matrix **>(allocate_zeroed(states, sizeof(gsl_matrix *)));
    model->cov_stats[k] = static_cast<gsl_matrix **>(allocate_zeroed(states, sizeof(gsl_matrix *)));
    if (model->cov[k] == nullptr || model->cov_stats[k] == nullptr) return release(model, n);
    for (size_t s = 0; s < states; ++s) {
      model->cov[k][s] = allocate_matrix(dim, dim);
      model->cov_stats[k][s] = allocate_matrix(dim, dim);
      if (model->cov[k][s] == nullptr || model->cov_stats[k][s] == nullptr)
        return release(model, n);
    }
  }

  // Reached only with a complete record. Nothing above assigns values to Pi, T, A, B, cov or
  // influence; they come from the setters, im_update_influence and the M-step.
  im_clear_stats(model);
  return model;
}

// The chain count comes from the record, so model must not be null. It equals the N given to
// im_new, the length of the pointer arrays.
void im_free(influence_model *model) { release(model, chain_count(model)); }

unsigned im_nchains(const influence_model *model) {
  return static_cast<unsigned>(chain_count(model));
}

int im_get_n_states(const influence_model *model, double *out) {
  return copy_out(model->n_states, out);
}
int im_get_m_outputs(const influence_model *model, double *out) {
  return copy_out(model->m_outputs, out);
}
int im_get_o_type(const influence_model *model, double *out) {
  return copy_out(model->o_type, out);
}

// Pi has S entries (stacked_state_count reads its size).
int im_set_Pi(influence_model *model, const double *in) { return copy_in(model->Pi, in); }
int im_get_Pi(const influence_model *model, double *out) { return copy_out(model->Pi, out); }

// Takes N x N values. influence is not recomputed here: call im_update_influence after changing T
// or A, or it keeps reflecting the old values.
int im_set_T(influence_model *model, const double *in) { return copy_in(model->T, in); }
int im_get_T(const influence_model *model, double *out) { return copy_out(model->T, out); }

// Takes n_i x n_j values for the block from chain i to chain j. The copy goes through a view, so
// it lands directly in A and leaves the other blocks alone.
int im_set_A(influence_model *model, int i, int j, const double *in) {
  gsl_matrix_view block = block_of(model->A, model, i, j);
  return copy_in(&block.matrix, in);
}
int im_get_A(const influence_model *model, int i, int j, double *out) {
  gsl_matrix_view block = block_of(model->A, model, i, j);
  return copy_out(&block.matrix, out);
}

int im_set_B(influence_model *model, int i, const double *in) { return copy_in(model->B[i], in); }
int im_get_B(const influence_model *model, int i, double *out) {
  return copy_out(model->B[i], out);
}

// Chain i must be continuous, since cov[i] is null for other codes. s counts within the chain,
// from 0 to n_i - 1, and is not a stacked index.
int im_set_cov(influence_model *model, int i, int s, const double *in) {
  return copy_in(model->cov[i][s], in);
}
int im_get_cov(const influence_model *model, int i, int s, double *out) {
  return copy_out(model->cov[i][s], out);
}

// Each block of A is scaled by one weight: with T(i,j) = 0.25, an entry 0.4 of block (i, j)
// becomes 0.1. Starting from a fresh copy of A keeps A intact and makes repeated calls give the
// same result instead of scaling twice.
int im_update_influence(influence_model *model) {
  gsl_matrix_memcpy(model->influence, model->A);
  const size_t n = chain_count(model);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      gsl_matrix_view block = block_of(model->influence, model, i, j);
      gsl_matrix_scale(&block.matrix, gsl_matrix_get(model->T, i, j));
    }
  return 0;
}

int im_get_influence(const influence_model *model, double *out) {
  return copy_out(model->influence, out);
}

}  // extern "C"

namespace trellfit {

// Mirrors im_new: the record, four vectors of N, four S x S matrices, T,
// three vectors of S, the B and B_stats arrays and matrices, and the
// covariance arrays and matrices of the continuous chains.
double model_bytes(const layout_sizes &layout) {
  // The sums are kept in double, so a huge layout yields a large estimate where size_t products
  // could wrap around.
  const double N = layout.chains();
  const double S = layout.stacked_states();
  const double pointer = sizeof(void *);
  double bytes = sizeof(influence_model) + 4 * vector_bytes(N) + 4 * matrix_bytes(S, S) +
                 matrix_bytes(N, N) + 3 * vector_bytes(S) + 4 * array_bytes(N, pointer);
  // A continuous chain with 3 states and 2 outputs adds two 3 x 2 matrices, two arrays of 3
  // pointers and six 2 x 2 matrices; any other chain adds just the first two.
  for (size_t k = 0; k < layout.N; ++k) {
    const double n = static_cast<double>(truncate_index(layout.n_states[k]));
    const double m = static_cast<double>(truncate_index(layout.m_outputs[k]));
    bytes += 2 * matrix_bytes(n, m);
    if (output_kind_of(layout.o_type[k]) == output_kind::continuous)
      bytes += 2 * array_bytes(n, pointer) + 2 * n * matrix_bytes(m, m);
  }
  return bytes;
}

}  // namespace trellfit
