// Random draws: Gaussian vectors through the covariance's singular value
// decomposition, and hidden-state and output sequences from a model.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_nan.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

#include "gsl_owner.h"
#include "layout.h"
#include "numeric_internal.h"
#include "trellfit.h"

using namespace trellfit;

namespace {

// clock() divided by this seeds a generator.
constexpr clock_t kClockTicksPerSeedStep = 1000;

/*
 * The clock alone gives one seed per tick, so generators created within a
 * tick would repeat each other's stream.  Adding the number of generators
 * created before makes the seeds strictly increase over the process; the
 * + 1 keeps 0 out, which mt19937 and others replace by their default seed.
 */
unsigned long next_seed() {
  static std::atomic<unsigned long> created{0};
  const clock_t now = clock();
  const unsigned long ticks =
      now > 0 ? static_cast<unsigned long>(now / kClockTicksPerSeedStep) : 0;
  return ticks + created.fetch_add(1) + 1;
}

bool gaussian_shapes_fit(int count, const gsl_vector *mean, const gsl_matrix *covariance,
                         const gsl_matrix *output) {
  const size_t d = covariance->size1;
  return count >= 1 && covariance->size2 == d && mean->size == d && output->size1 == d &&
         output->size2 == static_cast<size_t>(count);
}

/*
 * gsl_ran_discrete_preproc refuses a negative weight through the error
 * handler, and from a zero or non-finite total it returns an arbitrary
 * index; neither is a draw from the weights.
 */
bool drawable(const double *weights, size_t n) {
  double total = 0.0;
  for (size_t k = 0; k < n; ++k) {
    if (!(weights[k] >= 0.0)) return false;
    total += weights[k];
  }
  return total > 0.0 && std::isfinite(total);
}

// One draw from a fresh alias table of the n weights; NaN when the weights
// admit no draw.
double draw_index(const gsl_rng *generator, const double *weights, size_t n) {
  if (!drawable(weights, n)) return GSL_NAN;
  discrete_owner table(gsl_ran_discrete_preproc(n, weights));
  // Null only when GSL could not allocate and its handler returned.
  if (table == nullptr) return GSL_NAN;
  return static_cast<double>(gsl_ran_discrete(generator, table.get()));
}

// Every chain's state at step t from its slice of the stacked weights; the
// current-state vector gets 1.0 at each state drawn.
void draw_states(const influence_model *model, const gsl_rng *generator, const gsl_vector *weights,
                 gsl_vector *current, gsl_matrix *states, size_t t) {
  const size_t N = chain_count(model);
  for (size_t i = 0; i < N; ++i) {
    const chain_span block = chain_states(model, i);
    const double k =
        draw_index(generator, gsl_vector_const_ptr(weights, block.offset), block.count);
    gsl_matrix_set(states, i, t, k);
    if (!gsl_isnan(k)) gsl_vector_set(current, block.offset + truncate_index(k), 1.0);
  }
}

// What im_sample draws for a type code: Gaussian vectors for c, symbols for
// d and for every other code whose integer part is d's, and nothing for
// the rest (their obs rows are left as they were).
output_kind sampled_kind(double code) {
  const output_kind kind = output_kind_of(code);
  if (kind == output_kind::other && output_kind_of(std::trunc(code)) == output_kind::discrete)
    return output_kind::discrete;
  return kind;
}

void set_rows(gsl_matrix *obs, size_t r, size_t e, size_t t, double value) {
  for (size_t a = 0; a < e; ++a) gsl_matrix_set(obs, r + a, t, value);
}

// Scratch of Gaussian draws of dimension d, up to `columns` at once.
struct gaussian_sampler {
  rng_owner generator;
  svd_workspace svd;    // of the covariance
  matrix_owner scaled;  // diag(sqrt(s)) z, d x columns
  matrix_owner block;   // im_sample's draws of one state, d x columns

  bool reserve(size_t d, size_t columns, bool with_block) {
    generator.reset(allocate_rng(gsl_rng_default));
    const bool decomposition = svd.reserve(d, d);
    scaled = make_matrix(d, columns);
    if (with_block) block = make_matrix(d, columns);
    return generator && decomposition && scaled && (!with_block || block);
  }
};

// sample_gaussian in a sampler reserved for its dimension and at least as
// many columns as output has; allocates nothing.
void gaussian_draws(gaussian_sampler &w, int count, const gsl_vector *mean,
                    const gsl_matrix *covariance, gsl_matrix *output) {
  if (!gaussian_shapes_fit(count, mean, covariance, output) || !all_finite(covariance)) {
    gsl_matrix_set_all(output, GSL_NAN);
    return;
  }
  const size_t d = covariance->size1;
  const size_t columns = output->size2;
  gsl_matrix *U = w.svd.U.get(), *D = w.svd.D.get();
  gsl_matrix_memcpy(U, covariance);
  w.svd.decompose();
  gsl_matrix_set_all(D, 0.0);
  for (size_t k = 0; k < d; ++k)
    gsl_matrix_set(D, k, k, std::sqrt(gsl_vector_get(w.svd.s.get(), k)));

  gsl_rng *generator = w.generator.get();
  gsl_rng_set(generator, next_seed());
  for (size_t i = 0; i < d; ++i)
    for (size_t j = 0; j < columns; ++j)
      gsl_matrix_set(output, i, j, gsl_ran_gaussian(generator, 1.0));

  gsl_matrix_view scaled = gsl_matrix_submatrix(w.scaled.get(), 0, 0, d, columns);
  gsl_blas_dgemm(CblasNoTrans, CblasNoTrans, 1.0, D, output, 0.0, &scaled.matrix);
  for (size_t j = 0; j < columns; ++j) {
    gsl_vector_view column = gsl_matrix_column(output, j);
    gsl_vector_memcpy(&column.vector, mean);
  }
  gsl_blas_dgemm(CblasNoTrans, CblasNoTrans, 1.0, U, &scaled.matrix, 1.0, output);
}

// One block of draws per visited state, its j-th column for the j-th step
// spent in that state; steps without a state get NaN.
void continuous_outputs(const influence_model *model, im_sequence *seq, size_t i,
                        gaussian_sampler &sampler) {
  const size_t L = step_count(seq);
  const size_t n = chain_states(model, i).count;
  const chain_span rows = chain_observations(seq, i);
  const size_t r = rows.offset;
  const size_t e = rows.count;
  const double *path = gsl_matrix_const_ptr(seq->states, i, 0);
  for (size_t t = 0; t < L; ++t)
    if (gsl_isnan(path[t])) set_rows(seq->obs, r, e, t, GSL_NAN);
  for (size_t s = 0; s < n; ++s) {
    const double state = static_cast<double>(s);
    size_t visits = 0;
    for (size_t t = 0; t < L; ++t) visits += path[t] == state;
    if (visits == 0) continue;
    gsl_matrix_view block = gsl_matrix_submatrix(sampler.block.get(), 0, 0, e, visits);
    gsl_vector_const_view mean = gsl_matrix_const_row(model->B[i], s);
    gaussian_draws(sampler, static_cast<int>(visits), &mean.vector, model->cov[i][s],
                   &block.matrix);
    size_t j = 0;
    for (size_t t = 0; t < L; ++t) {
      if (path[t] != state) continue;
      for (size_t a = 0; a < e; ++a)
        gsl_matrix_set(seq->obs, r + a, t, gsl_matrix_get(&block.matrix, a, j));
      ++j;
    }
  }
}

void discrete_outputs(const influence_model *model, im_sequence *seq, const gsl_rng *generator,
                      size_t i) {
  const size_t L = step_count(seq);
  const size_t r = chain_observations(seq, i).offset;
  const gsl_matrix *B = model->B[i];
  for (size_t t = 0; t < L; ++t) {
    const double s = gsl_matrix_get(seq->states, i, t);
    const double symbol =
        gsl_isnan(s)
            ? GSL_NAN
            : draw_index(generator, gsl_matrix_const_ptr(B, truncate_index(s), 0), B->size2);
    gsl_matrix_set(seq->obs, r, t, symbol);
  }
}

// gsl_rng_env_setup calls the error handler for a GSL_RNG_TYPE that names
// no generator type.
bool environment_names_known_generator() {
  const char *name = std::getenv("GSL_RNG_TYPE");
  if (name == nullptr) return true;
  for (const gsl_rng_type **type = gsl_rng_types_setup(); *type != nullptr; ++type)
    if (std::strcmp(name, (*type)->name) == 0) return true;
  return false;
}

// What im_sample writes, all marked not drawn.
void mark_not_drawn(const influence_model *model, im_sequence *seq) {
  gsl_matrix_set_all(seq->states, GSL_NAN);
  const size_t N = chain_count(model);
  const size_t L = step_count(seq);
  for (size_t i = 0; i < N; ++i) {
    if (sampled_kind(gsl_vector_get(model->o_type, i)) == output_kind::other) continue;
    const chain_span rows = chain_observations(seq, i);
    for (size_t t = 0; t < L; ++t) set_rows(seq->obs, rows.offset, rows.count, t, GSL_NAN);
  }
}

}  // namespace

extern "C" {

/*
 * Column j of output := mean + U diag(sqrt(s)) z_j with covariance = U diag(s) V^T
 * and z_j standard normal, drawn row by row.  Sizes that do not fit and a
 * covariance with a non-finite entry, whose decomposition would be
 * meaningless, give an output of NaN throughout.  IM_ENOMEM, output
 * unchanged, when the generator or the decomposition's scratch cannot be had.
 */
int sample_gaussian(int count, const gsl_vector *mean, const gsl_matrix *covariance,
                    gsl_matrix *output) {
  if (!gaussian_shapes_fit(count, mean, covariance, output) || !all_finite(covariance)) {
    gsl_matrix_set_all(output, GSL_NAN);
    return IM_SUCCESS;
  }
  gaussian_sampler sampler;
  if (!sampler.reserve(covariance->size1, output->size2, false)) return IM_ENOMEM;
  gaussian_draws(sampler, count, mean, covariance, output);
  return IM_SUCCESS;
}

/*
 * Draws the hidden-state path of every chain, then the outputs: one symbol
 * per step for a discrete chain (code d), one Gaussian vector per step for a
 * continuous one (code c).  A state or symbol whose weights admit no draw is
 * NaN, and so are the outputs of a step without a state.
 */
int im_sample(const influence_model *model, im_sequence *seq) {
  const size_t N = chain_count(model);
  const size_t L = step_count(seq);
  const size_t S = stacked_state_count(model);
  if (!environment_names_known_generator()) {
    mark_not_drawn(model, seq);
    return IM_SUCCESS;
  }
  // The set-up first: it picks the type of every generator below.
  gsl_rng_env_setup();
  vector_owner current = make_vector(S);
  vector_owner predictive = make_vector(S);
  rng_owner generator(allocate_rng(gsl_rng_default));
  object_array<gaussian_sampler> samplers;
  if (!current || !predictive || !generator || !samplers.reserve(N)) return IM_ENOMEM;
  for (size_t i = 0; i < N; ++i)
    if (sampled_kind(gsl_vector_get(model->o_type, i)) == output_kind::continuous &&
        !samplers[i].reserve(chain_observations(seq, i).count, L, true))
      return IM_ENOMEM;
  gsl_vector_set_zero(current.get());
  gsl_rng_set(generator.get(), next_seed());

  draw_states(model, generator.get(), model->Pi, current.get(), seq->states, 0);
  for (size_t t = 1; t < L; ++t) {
    gsl_blas_dgemv(CblasTrans, 1.0, model->influence, current.get(), 0.0, predictive.get());
    gsl_vector_set_zero(current.get());
    draw_states(model, generator.get(), predictive.get(), current.get(), seq->states, t);
  }

  for (size_t i = 0; i < N; ++i) {
    switch (sampled_kind(gsl_vector_get(model->o_type, i))) {
      case output_kind::continuous:
        continuous_outputs(model, seq, i, samplers[i]);
        break;
      case output_kind::discrete:
        discrete_outputs(model, seq, generator.get(), i);
        break;
      case output_kind::other:
        break;
    }
  }
  return IM_SUCCESS;
}

}  // extern "C"
