// Conversion between the MATLAB bnet struct and the engine's model record.
// MATLAB arrays are column-major, the engine's row-major; every matrix is
// converted element by element so that MATLAB's (r+1, c+1) is the engine's
// (r, c), never transposed.
#include "gateway.h"

namespace {

// bnet_result_new creates the struct with these fields in this order. It and im_to_bnet then find
// them by name, so a name changed here must change there too.
const char *const kResultFields[] = {"nchains", "n_states", "m_outputs", "o_type", "Pi",
                                     "B",       "cov",      "A",         "T"};
constexpr int kResultFieldCount = sizeof kResultFields / sizeof kResultFields[0];

constexpr unsigned kCodeMask = 0xFFu;  // a type code is written as one 8-bit character

// Sizes arrive as doubles, as MATLAB stores them. The cast drops any fraction, so it relies on
// whole numbers within the range of int.
int count_of(double v) { return static_cast<int>(v); }

// For a 2 by 3 matrix, the element at r = 0, c = 2 is read from src[4] and stored in dst[2]. dst
// needs rows * cols elements and must not overlap src.
void column_major_to_rows(const double *src, int rows, int cols, double *dst) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) dst[r * cols + c] = src[r + c * rows];
}

// The inverse of column_major_to_rows: in a 2 by 3 matrix, r = 1, c = 0 goes from src[3] to
// dst[1].
void rows_to_column_major(const double *src, int rows, int cols, double *dst) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) dst[r + c * rows] = src[r * cols + c];
}

// o_0 .. o_N of the stacked priors, as 32-bit integers.
void prior_offsets(const double *n_states, int N, int *offsets) {
  // Writes N + 1 entries: n_states of {2, 3} gives 0, 2, 5, the last being the total number of
  // states.
  offsets[0] = 0;
  for (int j = 0; j < N; ++j) offsets[j + 1] = offsets[j] + count_of(n_states[j]);
}

// The array still belongs to the struct and is not a copy, which is how im_to_bnet can fill the
// result through it.
mxArray *field(const mxArray *s, const char *name) { return mxGetField(s, 0, name); }

}  // namespace

// Needs only nchains from the layout, whereas gateway_scratch_new also needs steps and
// largest_copy.
void gateway_scratch_codes(const call_layout &layout, gateway_scratch *scratch) {
  scratch->codes =
      static_cast<double *>(mxMalloc(static_cast<size_t>(layout.nchains) * sizeof(double)));
}

// In a MEX-file a failed mxMalloc ends the call instead of returning null, and MATLAB reclaims the
// earlier blocks, so the results need no check.
void gateway_scratch_new(const call_layout &layout, gateway_scratch *scratch) {
  const size_t N = static_cast<size_t>(layout.nchains);
  const size_t cells = N * static_cast<size_t>(layout.steps);
  scratch->evidence = static_cast<evidence_cell *>(mxMalloc(cells * sizeof(evidence_cell)));
  // One buffer serves each conversion in turn, so largest_copy must cover the largest of them: a
  // B, covariance or A block, the N by N matrix T, the stacked priors and the N type codes.
  scratch->values = static_cast<double *>(mxMalloc(layout.largest_copy * sizeof(double)));
  scratch->offsets = static_cast<int *>(mxMalloc((N + 1) * sizeof(int)));
}

// mxFree ignores null, so buffers that were not allocated may be null here. The record is then
// reset so that no freed pointer stays in it.
void gateway_scratch_free(gateway_scratch *scratch) {
  mxFree(scratch->offsets);
  mxFree(scratch->values);
  mxFree(scratch->evidence);
  mxFree(scratch->codes);
  *scratch = gateway_scratch{};
}

// Returns null when im_new gives no model. Each parameter passes through the same block, which the
// next conversion overwrites, so a setter must be done with it when it returns.
influence_model *im_from_bnet(const mxArray *bnet, const call_layout &layout,
                              gateway_scratch &scratch) {
  const int N = layout.nchains;
  const double *n_states = layout.n_states;
  const double *m_outputs = layout.m_outputs;
  double *block = scratch.values;
  influence_model *model = im_new(N, n_states, m_outputs, layout.codes);
  if (model == nullptr) return nullptr;

  const mxArray *B = field(bnet, "B");
  for (int j = 0; j < N; ++j) {
    column_major_to_rows(mxGetPr(mxGetCell(B, j)), count_of(n_states[j]), count_of(m_outputs[j]),
                         block);
    im_set_B(model, j, block);
  }

  for (int j = 0; j < N; ++j) {
    // A discrete chain has no covariances, so its cov cell is not even looked up.
    if (chain_kind(layout, static_cast<size_t>(j)) == trellfit::output_kind::discrete) continue;
    const double *pages = mxGetPr(mxGetCell(field(bnet, "cov"), j));
    const int m = count_of(m_outputs[j]);
    for (int s = 0; s < count_of(n_states[j]); ++s) {
      // Page s holds the covariance of state s and starts s * m * m elements in: for m = 2, state
      // 3 starts at element 12. The cast comes first so that the product is formed in size_t.
      column_major_to_rows(pages + static_cast<size_t>(s) * m * m, m, m, block);
      im_set_cov(model, j, s, block);
    }
  }

  const mxArray *A = field(bnet, "A");
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      // The cell array is column-major as well: with N = 3, i = 1 and j = 2 the index is 7. The
      // block has a row for each state of chain i and a column for each state of chain j.
      const size_t index = static_cast<size_t>(i) + static_cast<size_t>(j) * N;
      column_major_to_rows(mxGetPr(mxGetCell(A, index)), count_of(n_states[i]),
                           count_of(n_states[j]), block);
      im_set_A(model, i, j, block);
    }

  const mxArray *Pi = field(bnet, "Pi");
  int *offsets = scratch.offsets;
  // The engine takes the priors as one vector, chain after chain: with n_states of {2, 3}, the
  // second chain fills block[2] to block[4].
  prior_offsets(n_states, N, offsets);
  for (int j = 0; j < N; ++j) {
    const double *prior = mxGetPr(mxGetCell(Pi, j));
    for (int k = 0; k < count_of(n_states[j]); ++k) block[offsets[j] + k] = prior[k];
  }
  im_set_Pi(model, block);

  column_major_to_rows(mxGetPr(field(bnet, "T")), N, N, block);
  im_set_T(model, block);

  // Comes after the last setter, so that it sees the complete set of parameters; a setter added
  // later belongs above it.
  im_update_influence(model);
  return model;
}

// Creates each array at its final size, taken from the layout, so that im_to_bnet only fills in
// values and creates no arrays.
mxArray *bnet_result_new(const call_layout &layout) {
  const int N = layout.nchains;
  const double *n_states = layout.n_states;
  const double *m_outputs = layout.m_outputs;
  mxArray *result =
      mxCreateStructMatrix(1, 1, kResultFieldCount, const_cast<const char **>(kResultFields));

  mxSetField(result, 0, "nchains", mxCreateDoubleScalar(0));
  mxSetField(result, 0, "n_states", mxCreateDoubleMatrix(1, N, mxREAL));
  mxSetField(result, 0, "m_outputs", mxCreateDoubleMatrix(1, N, mxREAL));

  // Placeholder characters of the right count; im_to_bnet writes the codes.
  char *text = static_cast<char *>(mxMalloc(static_cast<size_t>(N) + 1));
  for (int j = 0; j < N; ++j) text[j] = ' ';
  // mxCreateString takes its length from the terminator, so the N spaces before it give exactly N
  // characters to overwrite.
  text[N] = '\0';
  mxSetField(result, 0, "o_type", mxCreateString(text));
  mxFree(text);

  mxArray *Pi = mxCreateCellMatrix(1, N);
  mxArray *B = mxCreateCellMatrix(1, N);
  mxArray *cov = mxCreateCellMatrix(1, N);
  mxArray *A = mxCreateCellMatrix(N, N);
  for (int j = 0; j < N; ++j) {
    const int n = count_of(n_states[j]);
    const int m = count_of(m_outputs[j]);
    mxSetCell(Pi, j, mxCreateDoubleMatrix(1, n, mxREAL));
    mxSetCell(B, j, mxCreateDoubleMatrix(n, m, mxREAL));
    // A discrete chain's cell stays unset, and im_to_bnet takes that as the sign to skip its
    // covariances.
    if (chain_kind(layout, static_cast<size_t>(j)) != trellfit::output_kind::discrete) {
      const mwSize dims[3] = {static_cast<mwSize>(m), static_cast<mwSize>(m),
                              static_cast<mwSize>(n)};
      mxSetCell(cov, j, mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL));
    }
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      mxSetCell(A, static_cast<size_t>(i) + static_cast<size_t>(j) * N,
                mxCreateDoubleMatrix(count_of(n_states[i]), count_of(n_states[j]), mxREAL));
  // From here the struct owns the cell arrays, and they must not be freed separately.
  mxSetField(result, 0, "Pi", Pi);
  mxSetField(result, 0, "B", B);
  mxSetField(result, 0, "cov", cov);
  mxSetField(result, 0, "A", A);
  mxSetField(result, 0, "T", mxCreateDoubleMatrix(N, N, mxREAL));
  return result;
}

// result must come from bnet_result_new for a layout with this model's sizes, since the values are
// written into its arrays with no size check.
void im_to_bnet(const influence_model *model, mxArray *result, gateway_scratch &scratch) {
  const int N = static_cast<int>(im_nchains(model));
  double *block = scratch.values;
  *mxGetPr(field(result, "nchains")) = N;

  double *n_states = mxGetPr(field(result, "n_states"));
  double *m_outputs = mxGetPr(field(result, "m_outputs"));
  // Read back first, because the loops below take their block sizes from these two arrays.
  im_get_n_states(model, n_states);
  im_get_m_outputs(model, m_outputs);

  // Borrows the shared block, so the codes must become characters before im_get_B overwrites them.
  double *codes = block;
  im_get_o_type(model, codes);
  mxChar *chars = mxGetChars(field(result, "o_type"));
  // The mask keeps a negative code within one byte: -56 becomes 200, where the 16-bit mxChar alone
  // would hold 65480.
  for (int j = 0; j < N; ++j)
    chars[j] = static_cast<mxChar>(static_cast<unsigned>(static_cast<int>(codes[j])) & kCodeMask);

  // bnet_result_new gave exactly the chains with covariances a cov cell.
  const mxArray *cov = field(result, "cov");
  const mxArray *B = field(result, "B");
  for (int j = 0; j < N; ++j) {
    const int n = count_of(n_states[j]);
    const int m = count_of(m_outputs[j]);
    im_get_B(model, j, block);
    rows_to_column_major(block, n, m, mxGetPr(mxGetCell(B, j)));
    const mxArray *chain_cov = mxGetCell(cov, j);
    if (chain_cov == nullptr || mxIsEmpty(chain_cov)) continue;
    double *pages = mxGetPr(chain_cov);
    for (int s = 0; s < n; ++s) {
      im_get_cov(model, j, s, block);
      rows_to_column_major(block, m, m, pages + static_cast<size_t>(s) * m * m);
    }
  }

  const mxArray *A = field(result, "A");
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      im_get_A(model, i, j, block);
      rows_to_column_major(
          block, count_of(n_states[i]), count_of(n_states[j]),
          mxGetPr(mxGetCell(A, static_cast<size_t>(i) + static_cast<size_t>(j) * N)));
    }

  int *offsets = scratch.offsets;
  prior_offsets(n_states, N, offsets);
  // Fetches the priors of all chains at once; the offsets then cut the vector back into one row
  // per chain.
  im_get_Pi(model, block);
  const mxArray *Pi = field(result, "Pi");
  for (int j = 0; j < N; ++j) {
    double *prior = mxGetPr(mxGetCell(Pi, j));
    for (int k = 0; k < count_of(n_states[j]); ++k) prior[k] = block[offsets[j] + k];
  }

  im_get_T(model, block);
  rows_to_column_major(block, N, N, mxGetPr(field(result, "T")));
}
