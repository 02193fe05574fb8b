// The trellfit:notFinite warning: which iteration's log-likelihood first
// stopped being finite, where in the sequence and why, in the terms of the
// call (ev{chain,step} and hidden(chain,step), 1-based).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gateway.h"

namespace {

// Counts the terminating null, so a message has at most 639 characters.
constexpr size_t kMessageLength = 640;

// The fields of the result that hold estimated values.
const char *const kEstimatedFields[] = {"Pi", "B", "cov", "A", "T"};

// Meant for values that are not finite: a finite positive x would also come out as "Inf", so
// callers establish that first.
const char *special_text(double x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "Inf" : "-Inf";
}

// A NaN is counted in both nan and not_finite, so the two are equal exactly when no infinity was
// found.
struct value_counts {
  size_t values = 0, nan = 0, not_finite = 0;
};

// Cells are searched recursively. Null arrays, such as the unset cov cells of discrete chains, and
// arrays that are not double add nothing.
void count_values(const mxArray *array, value_counts *counts) {
  if (array == nullptr) return;
  if (mxIsCell(array)) {
    for (size_t k = 0; k < mxGetNumberOfElements(array); ++k)
      count_values(mxGetCell(array, k), counts);
    return;
  }
  if (!mxIsDouble(array)) return;
  const double *x = mxGetPr(array);
  for (size_t k = 0; k < mxGetNumberOfElements(array); ++k) {
    ++counts->values;
    if (std::isnan(x[k])) ++counts->nan;
    if (!std::isfinite(x[k])) ++counts->not_finite;
  }
}

// Appends printf-formatted text at *end, never past the buffer's last byte.
template <typename... Args>
void append(char *buffer, size_t *end, const char *format, Args... args) {
  if (*end >= kMessageLength) return;
  const int n = std::snprintf(buffer + *end, kMessageLength - *end, format, args...);
  // snprintf returns the length the whole text would have had, so the sum is capped. With *end at
  // 600 and 100 characters to add, 39 fit and *end becomes 639; later calls then add nothing.
  if (n > 0) *end = std::min(kMessageLength - 1, *end + static_cast<size_t>(n));
}

// The fault counts from 0 and the message from 1: chain 0, step 4 is reported as ev{1,5}.
void append_cause(char *text, size_t *end, const im_forward_fault &f) {
  const int chain = f.chain + 1, step = f.step + 1, state = f.state + 1;
  switch (f.cause) {
    case IM_FAULT_ZERO_LIKELIHOOD:
      append(text, end, "every state gives ev{%d,%d} a likelihood of 0", chain, step);
      break;
    case IM_FAULT_UNPREDICTED_STATE:
      append(text, end, "the known state hidden(%d,%d) = %d has a predicted probability of 0",
             chain, step, state);
      break;
    case IM_FAULT_UNPREDICTED_OBSERVATION:
      append(text, end,
             "every state that gives ev{%d,%d} a likelihood other than 0 has a predicted "
             "probability of 0",
             chain, step);
      break;
    case IM_FAULT_UNDERFLOW:
      append(text, end,
             "every state's predicted probability times its likelihood of ev{%d,%d} is below "
             "the smallest double",
             chain, step);
      break;
    case IM_FAULT_LIKELIHOOD_NOT_FINITE:
      append(text, end, "state %d gives ev{%d,%d} a likelihood that is not finite", state, chain,
             step);
      break;
    // The first step has no predecessor to predict from, so there the value at fault is the prior.
    case IM_FAULT_PREDICTION_NOT_FINITE:
      if (f.step == 0)
        append(text, end, "the prior of state %d of chain %d is not finite", state, chain);
      else
        append(text, end,
               "the predicted probability of state %d of chain %d at step %d is not finite", state,
               chain, step);
      break;
    case IM_FAULT_NEGATIVE:
      append(text, end, "negative probabilities or likelihoods enter the total for ev{%d,%d}",
             chain, step);
      break;
    // Also catches any cause without a case above; fit_watch_warn handles IM_FAULT_NONE before
    // calling.
    default:  // IM_FAULT_OVERFLOW
      append(text, end,
             "the predicted probabilities times the likelihoods of ev{%d,%d} exceed the largest "
             "double",
             chain, step);
      break;
  }
}

}  // namespace

// Call once per iteration, in order, while model and seq still hold what produced loglik, because
// the fault is searched for in them. Log-likelihoods of -10, NaN, -Inf, -9 from iteration 1 on
// give first = 2, from_first = 3, nan_from_first = 1 and not_finite_from_first = 2.
void fit_watch_note(fit_watch *watch, const influence_model *model, const im_sequence *seq,
                    int iteration, double loglik) {
  // A negative first means that no bad iteration has been seen. Once it is set, finite iterations
  // are counted in from_first too.
  if (watch->first < 0) {
    if (std::isfinite(loglik)) return;
    watch->first = iteration;
    watch->first_loglik = loglik;
    im_find_forward_fault(model, seq, &watch->fault);
  }
  ++watch->from_first;
  if (std::isnan(loglik)) ++watch->nan_from_first;
  if (!std::isfinite(loglik)) ++watch->not_finite_from_first;
}

// Gives no warning if every noted log-likelihood was finite. Otherwise one sentence is built from
// the cause, the course of the later iterations and the state of the returned model.
void fit_watch_warn(const fit_watch &watch, const mxArray *result) {
  if (watch.first < 0) return;
  char text[kMessageLength] = {0};
  size_t end = 0;
  const im_forward_fault &f = watch.fault;
  append(text, &end, "iteration %d: ", watch.first);
  if (f.cause == IM_FAULT_NONE) {
    append(text, &end, "the log-likelihood is %s", special_text(watch.first_loglik));
  } else {
    append_cause(text, &end, f);
    append(text, &end, ", so the forward total of chain %d at step %d is ", f.chain + 1,
           f.step + 1);
    // Tested apart so that a negative zero is not printed as "-0".
    if (f.total == 0.0)
      append(text, &end, "0");
    else if (std::isfinite(f.total))
      append(text, &end, "%g", f.total);
    else
      append(text, &end, "%s", special_text(f.total));
  }

  // The narrowest case comes first, since a single NaN iteration would also pass the next two
  // tests. Two bad iterations out of three reach the last branch and read "in 2 of the 3
  // iterations".
  if (watch.from_first == 1)
    append(text, &end, "; the log-likelihood of iteration %d is %s", watch.first,
           special_text(watch.first_loglik));
  else if (watch.nan_from_first == watch.from_first)
    append(text, &end, "; the log-likelihood is NaN from iteration %d on", watch.first);
  else if (watch.not_finite_from_first == watch.from_first)
    append(text, &end, "; the log-likelihood is not finite from iteration %d on", watch.first);
  else
    append(text, &end, "; the log-likelihood is not finite in %d of the %d iterations from %d on",
           watch.not_finite_from_first, watch.from_first, watch.first);

  value_counts counts;
  for (const char *name : kEstimatedFields) count_values(mxGetField(result, 0, name), &counts);
  // The first test keeps a result without values from being called NaN throughout. With 3 NaN
  // among 10 values the message says it holds NaN; one infinity more makes the counts 3 and 4 and
  // selects the last wording.
  if (counts.values > 0 && counts.nan == counts.values)
    append(text, &end, ", and the returned model is NaN throughout");
  else if (counts.not_finite > 0 && counts.not_finite == counts.nan)
    append(text, &end, ", and the returned model holds NaN");
  else if (counts.not_finite > 0)
    append(text, &end, ", and the returned model holds values that are not finite");
  append(text, &end, ".");
  // The text goes in as an argument, so that a percent sign in it could not be read as a format.
  mexWarnMsgIdAndTxt(kNotFiniteWarning, "%s", text);
}
