// Where a forward pass broke down: the first per-chain total that is not
// finite and positive, and why.
#include <cmath>

#include <gsl/gsl_matrix.h>

#include "gsl_owner.h"
#include "layout.h"
#include "trellfit.h"

using namespace trellfit;

namespace {

// The two tests cover different values: NaN and the infinities fail isfinite, zero and negative
// totals fail the comparison. A tiny positive total such as 1e-310 still passes.
bool usable_total(double total) { return std::isfinite(total) && total > 0.0; }

// The chain's block of the prediction that step t multiplies by obslik:
// Pi at step 0, influence' alpha_{t-1} after.
void predicted(const influence_model *model, const im_sequence *seq, size_t t,
               const chain_span &block, double *p) {
  const size_t S = stacked_state_count(seq);
  for (size_t k = 0; k < block.count; ++k) {
    const size_t s = block.offset + k;
    if (t == 0) {
      p[k] = gsl_vector_get(model->Pi, s);
      continue;
    }
    // Row t - 1 exists here because step 0 was handled above. The sum runs over all S stacked
    // states, since every chain influences this one, while only the block's own columns s are
    // computed.
    const double *previous = gsl_matrix_const_ptr(seq->alpha, t - 1, 0);
    double sum = 0.0;
    for (size_t i = 0; i < S; ++i) sum += gsl_matrix_get(model->influence, i, s) * previous[i];
    p[k] = sum;
  }
}

int first_not_finite(const double *v, size_t count) {
  for (size_t k = 0; k < count; ++k)
    if (!std::isfinite(v[k])) return static_cast<int>(k);
  return -1;
}

// Why the chain's total at step t is not finite and positive; lik and pred
// have room for the chain's states.
void diagnose(const influence_model *model, const im_sequence *seq, size_t t, size_t chain,
              const chain_span &block, double *lik, double *pred, im_forward_fault *fault) {
  for (size_t k = 0; k < block.count; ++k)
    lik[k] = gsl_matrix_get(seq->obslik, block.offset + k, t);
  predicted(model, seq, t, block, pred);

  // first_not_finite returns -1 when all values are finite, so falling through leaves state at -1,
  // which the causes not tied to a single state keep. A bad likelihood is reported ahead of a bad
  // prediction.
  if ((fault->state = first_not_finite(lik, block.count)) >= 0) {
    fault->cause = IM_FAULT_LIKELIHOOD_NOT_FINITE;
    return;
  }
  if ((fault->state = first_not_finite(pred, block.count)) >= 0) {
    fault->cause = IM_FAULT_PREDICTION_NOT_FINITE;
    return;
  }
  // NaN means that no state is known at this step, and it must be ruled out before the conversion
  // to an integer. The bound then keeps the read inside pred; a negative index wraps to a huge
  // size_t and fails it too.
  const double known = gsl_matrix_get(seq->states, chain, t);
  if (!std::isnan(known) && truncate_index(known) < block.count &&
      pred[truncate_index(known)] == 0.0) {
    fault->cause = IM_FAULT_UNPREDICTED_STATE;
    fault->state = static_cast<int>(truncate_index(known));
    return;
  }
  // The product flags tell a true zero from a lost one: 1e-200 * 1e-200 gives 0.0 although neither
  // factor is zero, so every_product_zero holds and a_factor_zero_each does not.
  bool every_likelihood_zero = true, every_product_zero = true, a_factor_zero_each = true;
  bool negative = false, products_finite = true;
  for (size_t k = 0; k < block.count; ++k) {
    const double product = pred[k] * lik[k];
    every_likelihood_zero = every_likelihood_zero && lik[k] == 0.0;
    every_product_zero = every_product_zero && product == 0.0;
    a_factor_zero_each = a_factor_zero_each && (pred[k] == 0.0 || lik[k] == 0.0);
    negative = negative || product < 0.0;
    products_finite = products_finite && std::isfinite(product);
  }
  // All-zero likelihoods also make every product zero, so this test has to come first.
  if (every_likelihood_zero)
    fault->cause = IM_FAULT_ZERO_LIKELIHOOD;
  else if (every_product_zero)
    fault->cause = a_factor_zero_each ? IM_FAULT_UNPREDICTED_OBSERVATION : IM_FAULT_UNDERFLOW;
  else if (negative && products_finite)
    fault->cause = IM_FAULT_NEGATIVE;
  else
    fault->cause = IM_FAULT_OVERFLOW;
}

}  // namespace

// Steps form the outer loop, so the earliest broken step wins, and within it the lowest chain. A
// pass without a fault returns IM_SUCCESS with the cause still IM_FAULT_NONE.
extern "C" int im_find_forward_fault(const influence_model *model, const im_sequence *seq,
                                     im_forward_fault *fault) {
  *fault = {IM_FAULT_NONE, -1, -1, -1, 0.0};
  const size_t N = chain_count(model);
  const size_t L = step_count(seq);
  for (size_t t = 0; t < L; ++t)
    for (size_t c = 0; c < N; ++c) {
      const chain_span block = chain_states(model, c);
      // The total is read from the column of the chain's first state.
      const double total = gsl_matrix_get(seq->scale, t, block.offset);
      if (usable_total(total)) continue;
      fault->step = static_cast<int>(t);
      fault->chain = static_cast<int>(c);
      fault->total = total;
      array_owner<double> lik = make_array<double>(block.count);
      array_owner<double> pred = make_array<double>(block.count);
      if (!lik || !pred) return IM_ENOMEM;  // the place is known, the cause is not
      diagnose(model, seq, t, c, block, lik.get(), pred.get(), fault);
      return IM_SUCCESS;
    }
  return IM_SUCCESS;
}
