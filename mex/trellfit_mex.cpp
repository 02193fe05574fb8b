// The module's entry: bnet = trellfit(engine, ev, niter[, hidden]).
// Checks the call, converts the model and the evidence, runs the EM
// iterations with their progress line and dump file, and returns the
// re-estimated model.
#include <cstdio>

#include "gateway.h"

namespace {

// The tables of the iteration's E-step into a fresh "psc.smpl"; false when
// the file cannot be opened or written.
bool write_dump(const im_sequence *seq) {
  std::FILE *stream = std::fopen(kDumpFileName, kDumpFileMode);
  if (stream == nullptr) return false;
  imseq_print_fb(stream, seq);
  const bool written = std::ferror(stream) == 0;
  return std::fclose(stream) == 0 && written;
}

// Counts in *failed_dumps the iterations whose dump could not be written.
// Returns IM_SUCCESS, or the status of the step that failed, with the
// iteration it failed in in *iteration.
int run_em(influence_model *model, im_sequence *seq, int iterations, int *failed_dumps,
           int *iteration) {
  for (int i = 0; i < iterations; ++i) {
    *iteration = i;
    im_clear_stats(model);
    int status = im_estep(model, seq);
    if (status != IM_SUCCESS) return status;
    if (!write_dump(seq)) ++*failed_dumps;
    const double ll = im_loglik(model, seq);
    mexPrintf(kProgressFormat, i, ll);
    status = im_mstep(model);
    if (status != IM_SUCCESS) return status;
  }
  return IM_SUCCESS;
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
  mxFree(layout.codes);
  mexErrMsgIdAndTxt(problem.id, "%s", problem.text);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;  // the result always goes into the first slot
  if (nrhs < 3) {
    mexErrMsgTxt(kUsageText);
    return;
  }
  const mxArray *bnet = find_bnet(prhs[0]);
  if (bnet == nullptr) {
    mexErrMsgTxt(kMissingBnetText);
    return;
  }
  call_layout layout;
  call_problem problem;
  if (!validate_call(nrhs, prhs, bnet, &layout, &problem)) {
    mexErrMsgIdAndTxt(problem.id, "%s", problem.text);
    return;
  }

  // A host error unwinds without running our clean-up, so everything the
  // host might refuse (its memory, the result arrays) is taken before the
  // first engine record, and the one warning waits until the records are
  // gone: a warning the user has turned into an error must not leak them.
  gateway_scratch scratch = gateway_scratch_new(layout);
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
  imseq_load_evidence(seq, layout.ev, layout.hidden, scratch.values);
  int failed_dumps = 0;
  int iteration = 0;
  if (run_em(model, seq, layout.iterations, &failed_dumps, &iteration) != IM_SUCCESS) {
    char what[64];
    std::snprintf(what, sizeof what, "running iteration %d", iteration);  // numbered as printed
    raise_out_of_memory(layout, what, model, seq, &scratch, result);
    return;
  }
  im_to_bnet(model, result, scratch);
  im_free(model);
  imseq_free(seq);

  gateway_scratch_free(&scratch);
  mxFree(layout.codes);
  plhs[0] = result;
  if (failed_dumps > 0)
    mexWarnMsgIdAndTxt(kDumpFileWarning,
                       "%s could not be written in %d of %d iterations; the fit went on without "
                       "those dumps.",
                       kDumpFileName, failed_dumps, layout.iterations);
}
