// The module's entry: bnet = trellfit(engine, ev, niter[, hidden]).
// Checks the call, converts the model and the evidence, runs the EM
// iterations with their progress line and dump file, and returns the
// re-estimated model.
#include <cstdio>

#include "gateway.h"

namespace {

struct em_outcome {
  int completed = 0;     // iterations run to their M-step
  int failed_dumps = 0;  // of those, the ones whose dump could not be written
  bool interrupted = false;
  bool out_of_memory = false;
};

// The host is asked for an interrupt before every iteration, and the engine
// asks it inside the E-step and the dump; an interrupted iteration prints
// nothing and leaves psc.smpl as the last whole dump.  A step whose scratch
// cannot be had stops the loop with out_of_memory set.  A dump's write may
// run on beside the next steps; every exit waits for it, so psc.smpl then
// holds the last dump that was whole.
em_outcome run_em(influence_model *model, im_sequence *seq, int iterations, fit_watch *watch) {
  em_outcome outcome;
  dump_series dumps;
  const bool overlap = dump_overlap_wanted(seq);
  for (int i = 0; i < iterations; ++i, ++outcome.completed) {
    outcome.interrupted = host_interrupt_pending() != 0;
    if (outcome.interrupted) break;
    im_clear_stats(model);
    const int status = im_estep(model, seq);
    outcome.interrupted = status == IM_EINTR;
    outcome.out_of_memory = status == IM_ENOMEM;
    if (status != IM_SUCCESS) break;
    outcome.interrupted = dumps.write(seq, overlap) == dump_outcome::interrupted;
    if (outcome.interrupted) break;
    const double ll = im_loglik(model, seq);
    mexPrintf(kProgressFormat, i, ll);
    fit_watch_note(watch, model, seq, i, ll);
    outcome.out_of_memory = im_mstep(model) == IM_ENOMEM;
    if (outcome.out_of_memory) break;
  }
  outcome.failed_dumps = dumps.finish();
  return outcome;
}

// The records (either may be null), the gateway's scratch and the result
// go back before the error is raised: the host unwinds past our frames.
void raise_out_of_memory(const call_layout &layout, const char *what, influence_model *model,
                         im_sequence *seq, gateway_scratch *scratch, mxArray *result) {
  if (model != nullptr) im_free(model);
  if (seq != nullptr) imseq_free(seq);
  gateway_scratch_free(scratch);
  mxDestroyArray(result);
  call_problem problem;
  out_of_memory_text(layout, what, &problem);
  mexErrMsgIdAndTxt(problem.id, "%s", problem.text);
}

// The engine asks the host for interrupts while this lives; cleared also
// when a host error unwinds through it.
struct host_interrupt_scope {
  host_interrupt_scope() { im_set_interrupt_check(host_interrupt_pending); }
  ~host_interrupt_scope() { im_set_interrupt_check(nullptr); }
  host_interrupt_scope(const host_interrupt_scope &) = delete;
  host_interrupt_scope &operator=(const host_interrupt_scope &) = delete;
};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 3) {
    mexErrMsgTxt(kUsageText);
    return;
  }
  const mxArray *bnet = find_bnet(prhs[0]);
  if (bnet == nullptr) {
    mexErrMsgTxt(kMissingBnetText);
    return;
  }
  // Only the first slot is ever filled; the host would leave the others
  // undefined after a whole fit, so refuse before anything runs.
  if (nlhs > 1) {
    mexErrMsgIdAndTxt(kTooManyOutputs, "only one output is returned; %d were requested.", nlhs);
    return;
  }
  call_layout layout;
  gateway_scratch scratch;
  call_problem problem;
  if (!validate_call(nrhs, prhs, bnet, &layout, &scratch, &problem)) {
    gateway_scratch_free(&scratch);
    mexErrMsgIdAndTxt(problem.id, "%s", problem.text);
    return;
  }

  // A host error unwinds without running our clean-up, so everything the
  // host might refuse (its memory, the result arrays) is taken before the
  // first engine record, and the warnings wait until the records are gone:
  // a warning the user has turned into an error must not leak them.  The
  // dump warning comes first, then the one on a fit that is not finite.
  mxArray *result = bnet_result_new(layout);

  influence_model *model = im_from_bnet(bnet, layout, scratch);
  if (model == nullptr) {
    raise_out_of_memory(layout, "building the model", nullptr, nullptr, &scratch, result);
    return;
  }
  im_sequence *seq = imseq_new(model, layout.steps);
  if (seq == nullptr) {
    raise_out_of_memory(layout, "laying out the evidence", model, nullptr, &scratch, result);
    return;
  }
  load_evidence(seq, layout);
  fit_watch watch;
  em_outcome em;
  {
    const host_interrupt_scope polling;
    em = run_em(model, seq, layout.iterations, &watch);
  }
  if (em.out_of_memory) {
    char what[64];
    std::snprintf(what, sizeof what, "running iteration %d", em.completed);  // numbered as printed
    raise_out_of_memory(layout, what, model, seq, &scratch, result);
    return;
  }
  if (!em.interrupted) im_to_bnet(model, result, scratch);
  im_free(model);
  imseq_free(seq);

  gateway_scratch_free(&scratch);
  if (em.interrupted) {
    mxDestroyArray(result);
    host_interrupt_acknowledge();
    mexErrMsgIdAndTxt(kInterrupted, "interrupted after iteration %d of %d", em.completed,
                      layout.iterations);
    return;
  }
  plhs[0] = result;
  if (em.failed_dumps > 0)
    mexWarnMsgIdAndTxt(kDumpFileWarning,
                       "%s could not be written in %d of %d iterations; the fit went on without "
                       "those dumps.",
                       kDumpFileName, em.failed_dumps, layout.iterations);
  fit_watch_warn(watch, result);
}
