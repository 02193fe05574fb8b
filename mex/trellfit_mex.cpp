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

// Returns the number of iterations whose dump could not be written.
int run_em(influence_model *model, im_sequence *seq, int iterations) {
  int failed_dumps = 0;
  for (int i = 0; i < iterations; ++i) {
    im_clear_stats(model);
    im_estep(model, seq);
    if (!write_dump(seq)) ++failed_dumps;
    const double ll = im_loglik(model, seq);
    mexPrintf(kProgressFormat, i, ll);
    im_mstep(model);
  }
  return failed_dumps;
}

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
  // first engine record, and the one warning waits until the records are
  // gone: a warning the user has turned into an error must not leak them.
  mxArray *result = bnet_result_new(layout);

  influence_model *model = im_from_bnet(bnet, layout, scratch);
  im_sequence *seq = imseq_new(model, layout.steps);
  load_evidence(seq, layout);
  const int failed_dumps = run_em(model, seq, layout.iterations);
  im_to_bnet(model, result, scratch);
  im_free(model);
  imseq_free(seq);

  gateway_scratch_free(&scratch);
  plhs[0] = result;
  if (failed_dumps > 0)
    mexWarnMsgIdAndTxt(kDumpFileWarning,
                       "%s could not be written in %d of %d iterations; the fit went on without "
                       "those dumps.",
                       kDumpFileName, failed_dumps, layout.iterations);
}
