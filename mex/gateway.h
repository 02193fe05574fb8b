// The MEX gateway's internal interface: what validation learns about one
// call, the scratch the conversions share, and the conversions themselves.
#ifndef TRELLFIT_GATEWAY_H
#define TRELLFIT_GATEWAY_H

#include <cstddef>

#include "dump_writer.h"
#include "layout.h"
#include "mex.h"
#include "trellfit.h"

// The two errors whose texts callers already know; raised with mexErrMsgTxt.
constexpr char kUsageText[] = "usage: bnet = trellfit(engine,ev,niter).";
constexpr char kMissingBnetText[] = "influence_inf_engine does not have field bnet.";

constexpr char kProgressFormat[] = "iteration %d, ll=%f\n";

// Identifiers of the errors raised for input that would take the engine
// outside its limits.
constexpr char kBadField[] = "trellfit:badField";        // bnet field missing, wrong class or size
constexpr char kBadEvidence[] = "trellfit:badEvidence";  // ev layout or a continuous value
constexpr char kBadSymbol[] = "trellfit:badSymbol";      // a discrete symbol out of range
constexpr char kBadHidden[] = "trellfit:badHidden";      // the known-state matrix
constexpr char kBadNiter[] = "trellfit:badNiter";        // niter not a real scalar, or 2^31 or more
constexpr char kTooManyOutputs[] = "trellfit:tooManyOutputs";  // more than the one result requested
constexpr char kTooLarge[] = "trellfit:tooLarge";        // sizes beyond what one call may allocate
constexpr char kOutOfMemory[] = "trellfit:outOfMemory";  // an allocation failed all the same
constexpr char kDumpFileWarning[] = "trellfit:dumpFile";
constexpr char kNotFiniteWarning[] = "trellfit:notFinite";
constexpr char kInterrupted[] =
    "trellfit:interrupted";  // the host's interrupt (Ctrl-C) stopped the fit

// What Octave holds for each cell of ev once the gateway has read it:
// 152 bytes measured (VmRSS before and after mxGetCell over every cell of
// 4e6-cell arrays of scalars, 3- and 20-vectors, Octave 7.3), rounded up.
constexpr double kHostBytesPerCell = 160.0;
// What Octave holds for each array of the result beyond its values, taken
// as a cell's.
constexpr double kHostBytesPerArray = kHostBytesPerCell;
// Octave copies the result once it is returned: the peak resident memory of
// a call returning a 488 MiB matrix grew by 977 MiB.
constexpr double kResultCopies = 2.0;

// What loading needs of one ev cell, recorded while validation checks it,
// so that the host is asked for each cell once: Octave records every data
// pointer mxGetPr hands out in a tree, a lookup per call.  A cell of which
// one value is read (cell_values 1) keeps the value, from mxGetScalar,
// which records nothing; any other keeps where the host holds its values.
union evidence_cell {
  double value;
  const double *values;
};

// What validation learned about one call.  Everything after validation
// trusts it: every count is whole and at least 1, every size fits in an int.
// The pointers lead into the inputs' own data or into the call's scratch.
struct call_layout {
  const mxArray *bnet = nullptr;
  const mxArray *ev = nullptr;
  const mxArray *hidden = nullptr;  // null unless the call has exactly four inputs
  int nchains = 0;
  int steps = 0;                      // columns of ev
  int stacked_states = 0;             // S, the sum of n_states
  int iterations = 0;                 // niter truncated; 0 when it counts as none
  const double *n_states = nullptr;   // bnet's own data, first nchains values
  const double *m_outputs = nullptr;  // likewise
  const mxChar *o_type = nullptr;     // likewise, first nchains characters
  const double *codes = nullptr;      // type codes as doubles, in the scratch
  // Every ev cell, in ev's storage order (chain i, step t at
  // i + t*nchains), in the scratch.
  const evidence_cell *evidence = nullptr;
  const double *known_states = nullptr;  // hidden's own data; null without hidden
  size_t largest_copy = 0;               // doubles any one conversion copies at once
  double needed_bytes = 0;               // what the call needs at its peak, engine and host
};

// Why validation refused a call.
struct call_problem {
  const char *id = nullptr;
  char text[512] = {0};
};

// Scratch of the conversions and the evidence loader, taken from mxMalloc
// before any engine record exists and released by the gateway, on a
// refusal too.
struct gateway_scratch {
  double *codes = nullptr;            // nchains type codes
  evidence_cell *evidence = nullptr;  // nchains * steps cells
  double *values = nullptr;           // layout.largest_copy doubles
  int *offsets = nullptr;             // nchains + 1 stacked-prior offsets
};
// The codes, once the chain count is known; then the rest, sized by the
// layout's counts and largest_copy.
void gateway_scratch_codes(const call_layout &layout, gateway_scratch *scratch);
void gateway_scratch_new(const call_layout &layout, gateway_scratch *scratch);
void gateway_scratch_free(gateway_scratch *scratch);

// The kind of a chain's type code (codes filled in); validation admits c
// and d only, so it is never `other` once validation has passed.
inline trellfit::output_kind chain_kind(const call_layout &layout, size_t chain) {
  return trellfit::output_kind_of(layout.codes[chain]);
}

// The number of values the engine reads from each ev cell of a chain: a
// continuous chain's outputs, one symbol otherwise (codes filled in).
inline size_t cell_values(const call_layout &layout, size_t chain) {
  return chain_kind(layout, chain) == trellfit::output_kind::continuous
             ? static_cast<size_t>(layout.m_outputs[chain])
             : 1;
}

// The field bnet of the first input, or null when there is none.
const mxArray *find_bnet(const mxArray *engine);

// Checks every input the engine would trust; false, with the reason in
// *problem, at the first violation.  It sets up *scratch (empty on entry):
// the codes once the chain count is known, the rest as soon as the sizes
// are known to be within the ceiling, and fills in the codes and the
// evidence cells that the layout then leads to; the caller
// frees the scratch whatever the outcome.
bool validate_call(int nrhs, const mxArray *prhs[], const mxArray *bnet, call_layout *layout,
                   gateway_scratch *scratch, call_problem *problem);

// The trellfit:outOfMemory error for an allocation that failed while doing
// `what` ("building the model", ...), with the call's need and the memory
// available now.
void out_of_memory_text(const call_layout &layout, const char *what, call_problem *problem);

// The two conversions keep the engine's im_ prefix as each has the engine's
// model record on one side; they are the gateway's own (bnet_convert.cpp).
// bnet struct -> engine model, ready for the EM steps; null when the
// engine cannot have the memory.
influence_model *im_from_bnet(const mxArray *bnet, const call_layout &layout,
                              gateway_scratch &scratch);
// The result struct with every field shaped for the layout, values unset.
mxArray *bnet_result_new(const call_layout &layout);
// Fills a struct made by bnet_result_new from the model.
void im_to_bnet(const influence_model *model, mxArray *result, gateway_scratch &scratch);

// Copies the evidence (symbols made 0-based) and, when given, the known
// states (made 0-based) into a sequence laid out for the model, from what
// validation recorded.
void load_evidence(im_sequence *seq, const call_layout &layout);

// Nonzero when the host has an interrupt (Ctrl-C) pending; the engine's
// interrupt check for the length of the EM loop.
extern "C" int host_interrupt_pending(void);
// Takes the pending interrupt off the host, so that the caller sees the
// gateway's error and the session goes on.  A request to end the host that
// came up while polling (Octave on SIGTERM or SIGHUP) is passed on instead,
// by rethrowing it.  Call with everything of the call freed.
void host_interrupt_acknowledge();

// Whether this call's dumps (of seq's tables) go through the writer
// thread of dump_series; otherwise each is written as it is formatted.
bool dump_overlap_wanted(const im_sequence *seq);

// What the EM loop saw of log-likelihoods that are not finite: the first
// such iteration, where its forward pass broke down, and how the
// iterations after it went.
struct fit_watch {
  int first = -1;  // first iteration whose log-likelihood is not finite
  double first_loglik = 0.0;
  im_forward_fault fault = {IM_FAULT_NONE, -1, -1, -1, 0.0};
  int from_first = 0;      // iterations run from `first` on
  int nan_from_first = 0;  // of them, those whose log-likelihood is NaN
  int not_finite_from_first = 0;
};

// Records one iteration's log-likelihood; the first that is not finite
// also has its forward pass diagnosed, while the tables are still there.
void fit_watch_note(fit_watch *watch, const influence_model *model, const im_sequence *seq,
                    int iteration, double loglik);

// The trellfit:notFinite warning, when some log-likelihood was not finite.
// Raise it only once every record is freed: the user may have turned it
// into an error.  result is the returned struct, read to say whether it
// holds values that are not finite.
void fit_watch_warn(const fit_watch &watch, const mxArray *result);

#endif
