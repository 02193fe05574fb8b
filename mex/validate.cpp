// Input checks of the gateway.  The engine trusts its input (an out-of-range
// symbol or a missing field would crash the user's session), so every limit
// it relies on is checked here, before any engine record exists; the only
// allocation is the gateway's scratch, once the sizes are accepted.
// Messages name fields, chains and steps 1-based, as the user writes them.
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "gateway.h"
#include "memory_ceiling.h"

using trellfit::output_kind;
using trellfit::output_kind_of;

namespace {

// At most this many time steps or states fit the engine's int arguments.
constexpr double kMaxCount = static_cast<double>(INT_MAX);

#if defined(__GNUC__)
bool fail(call_problem &problem, const char *id, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
#endif

bool fail(call_problem &problem, const char *id, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(problem.text, sizeof problem.text, format, args);
  va_end(args);
  problem.id = id;
  return false;
}

// A value as the user would type it back: NaN, Inf, or the shortest of
// %.15g / %.17g that reads back as the same double.
struct value_text {
  char text[32];
};
value_text describe(double v) {
  value_text out{};
  if (std::isnan(v)) {
    std::snprintf(out.text, sizeof out.text, "NaN");
  } else if (std::isinf(v)) {
    std::snprintf(out.text, sizeof out.text, v > 0 ? "Inf" : "-Inf");
  } else {
    std::snprintf(out.text, sizeof out.text, "%.15g", v);
    if (std::strtod(out.text, nullptr) != v) std::snprintf(out.text, sizeof out.text, "%.17g", v);
  }
  return out;
}

bool is_real_double(const mxArray *a) {
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

bool is_real_numeric_scalar(const mxArray *a) {
  return a != nullptr && mxIsNumeric(a) && !mxIsComplex(a) && mxGetNumberOfElements(a) == 1;
}

bool is_whole_count(double v) { return std::isfinite(v) && v >= 1.0 && v == std::trunc(v); }

// Index of a 0-based value in 0 .. limit-1 after the engine's truncation
// toward zero, which maps exactly the open interval (-1, limit) there.
bool truncates_into(double zero_based, double limit) {
  return zero_based > -1.0 && zero_based < limit;
}

unsigned char_code(mxChar c) {
  return static_cast<unsigned>(static_cast<std::make_unsigned_t<mxChar>>(c));
}

// The engine's type code of an o_type character: c and d are IM_CONTINUOUS
// and IM_DISCRETE.
double code_of(mxChar c) { return static_cast<double>(char_code(c)); }

// Sizes derived from the per-chain counts, gathered while they are checked.
struct layout_totals {
  double stacked_states = 0;    // S
  double observation_rows = 0;  // R
  double output_cells = 0;      // sum of n*m
  double covariance_cells = 0;  // sum over continuous chains of n*m*m
  double largest_states = 0;
  double largest_block = 0;  // largest n*m, a chain's B
  double largest_covariance_dim = 0;
  bool any_continuous = false;
};

bool check_count_array(const mxArray *bnet, const char *name, int N, call_problem &problem,
                       const double **values) {
  const mxArray *a = mxGetField(bnet, 0, name);
  if (!is_real_double(a) || mxGetNumberOfElements(a) < static_cast<size_t>(N))
    return fail(problem, kBadField,
                "bnet.%s must be a real double array with at least %d elements.", name, N);
  const double *v = mxGetPr(a);
  for (int j = 0; j < N; ++j) {
    if (!is_whole_count(v[j]))
      return fail(problem, kBadField,
                  "bnet.%s(%d) is %s; counts must be whole numbers of at least 1.", name, j + 1,
                  describe(v[j]).text);
    if (v[j] > kMaxCount)
      return fail(problem, kTooLarge, "bnet.%s(%d) is %s; counts above %d are not supported.", name,
                  j + 1, describe(v[j]).text, INT_MAX);
  }
  *values = v;
  return true;
}

// nchains, n_states, m_outputs and o_type: the layout everything else is read by.
bool check_header(const mxArray *bnet, call_layout &layout, layout_totals &totals,
                  call_problem &problem) {
  if (!mxIsStruct(bnet) || mxGetNumberOfElements(bnet) < 1)
    return fail(problem, kBadField, "bnet must be a struct with at least one element.");
  static const char *const required[] = {"nchains", "n_states", "m_outputs", "o_type",
                                         "Pi",      "B",        "A",         "T"};
  for (const char *name : required)
    if (mxGetField(bnet, 0, name) == nullptr)
      return fail(problem, kBadField, "bnet has no field %s.", name);

  const mxArray *nchains = mxGetField(bnet, 0, "nchains");
  if (!is_real_numeric_scalar(nchains))
    return fail(problem, kBadField, "bnet.nchains must be a real numeric scalar.");
  const double n = mxGetScalar(nchains);
  if (!is_whole_count(n))
    return fail(problem, kBadField,
                "bnet.nchains is %s; counts must be whole numbers of at least 1.",
                describe(n).text);
  if (n > kMaxCount)
    return fail(problem, kTooLarge, "bnet.nchains is %s; counts above %d are not supported.",
                describe(n).text, INT_MAX);
  const int N = static_cast<int>(n);
  layout.nchains = N;

  if (!check_count_array(bnet, "n_states", N, problem, &layout.n_states) ||
      !check_count_array(bnet, "m_outputs", N, problem, &layout.m_outputs))
    return false;

  const mxArray *o_type = mxGetField(bnet, 0, "o_type");
  if (!mxIsChar(o_type) || mxGetNumberOfElements(o_type) < static_cast<size_t>(N))
    return fail(problem, kBadField, "bnet.o_type must be a char array with at least %d characters.",
                N);
  const mxChar *chars = mxGetChars(o_type);
  for (int j = 0; j < N; ++j) {
    const unsigned code = char_code(chars[j]);
    if (output_kind_of(code_of(chars[j])) == output_kind::other) {
      char shown[16];
      if (code >= 0x20 && code < 0x7f)
        std::snprintf(shown, sizeof shown, "'%c'", static_cast<char>(code));
      else
        std::snprintf(shown, sizeof shown, "char(%u)", code);
      return fail(problem, kBadField,
                  "bnet.o_type(%d) is %s; each chain's type must be 'c' (continuous) or 'd' "
                  "(discrete).",
                  j + 1, shown);
    }
  }
  layout.o_type = chars;

  for (int j = 0; j < N; ++j) {
    const double states = layout.n_states[j];
    const double outputs = layout.m_outputs[j];
    const bool continuous = output_kind_of(code_of(chars[j])) == output_kind::continuous;
    totals.stacked_states += states;
    totals.observation_rows += continuous ? outputs : 1.0;
    totals.output_cells += states * outputs;
    totals.largest_states = std::fmax(totals.largest_states, states);
    totals.largest_block = std::fmax(totals.largest_block, states * outputs);
    if (continuous) {
      totals.any_continuous = true;
      totals.covariance_cells += states * outputs * outputs;
      totals.largest_covariance_dim = std::fmax(totals.largest_covariance_dim, outputs);
    }
  }
  if (totals.stacked_states > kMaxCount)
    return fail(problem, kTooLarge, "the chains have %s states together; at most %d are supported.",
                describe(totals.stacked_states).text, INT_MAX);
  if (totals.observation_rows > kMaxCount)
    return fail(problem, kTooLarge,
                "the chains have %s observation rows together; at most %d are supported.",
                describe(totals.observation_rows).text, INT_MAX);
  layout.stacked_states = static_cast<int>(totals.stacked_states);
  return true;
}

bool check_evidence_shape(const mxArray *ev, call_layout &layout, call_problem &problem) {
  if (!mxIsCell(ev))
    return fail(problem, kBadEvidence,
                "ev must be a cell array with one row per chain and one column per time step.");
  if (mxGetM(ev) != static_cast<size_t>(layout.nchains))
    return fail(problem, kBadEvidence, "ev has %zu rows; it needs one per chain, %d.", mxGetM(ev),
                layout.nchains);
  // mxGetN's count (every dimension after the first) from the element
  // count: Octave's mxGetN on an input not yet converted caches its
  // dimensions in memory that the conversion by the first mxGetCell leaks.
  const size_t steps = mxGetNumberOfElements(ev) / static_cast<size_t>(layout.nchains);
  if (steps < 1)
    return fail(problem, kBadEvidence,
                "ev has no columns; it needs one per time step, at least one.");
  if (steps > static_cast<size_t>(INT_MAX))
    return fail(problem, kTooLarge, "ev has %zu time steps; at most %d are supported.", steps,
                INT_MAX);
  layout.steps = static_cast<int>(steps);
  return true;
}

// The doubles any one conversion copies at once: a B block, a covariance
// page, an A block, the stacked prior or T.
size_t largest_copy(const call_layout &layout, const layout_totals &totals) {
  return static_cast<size_t>(std::fmax(
      std::fmax(totals.stacked_states, static_cast<double>(layout.nchains) * layout.nchains),
      std::fmax(totals.largest_block,
                std::fmax(totals.largest_states * totals.largest_states,
                          totals.largest_covariance_dim * totals.largest_covariance_dim))));
}

// What the call holds at its peak: the engine's records and scratch
// (im_working_bytes), what Octave holds for the cells it has converted, the
// gateway's scratch and the result; and, once the records are gone, the
// result and Octave's copy of it.
double needed_bytes(const call_layout &layout, const layout_totals &totals) {
  const double N = layout.nchains;
  const double S = totals.stacked_states;
  const double engine = im_working_bytes(layout.nchains, layout.n_states, layout.m_outputs,
                                         layout.codes, layout.steps);
  // Every cell of ev, and of bnet's B, cov, A and Pi, once it has been read.
  const double cells = (N * layout.steps + N * N + 3 * N) * kHostBytesPerCell;
  const double scratch = static_cast<double>(largest_copy(layout, totals)) * sizeof(double) +
                         (N + 1) * sizeof(int) + N * sizeof(double) +
                         N * layout.steps * sizeof(evidence_cell);
  const double result_values =
      3 * N + 1 + S + totals.output_cells + totals.covariance_cells + S * S + N * N;
  const double result_arrays = 9 + 3 * N + N * N;
  const double result = result_values * sizeof(double) + result_arrays * kHostBytesPerArray;
  return cells + std::fmax(engine + scratch + result, kResultCopies * result);
}

// MiB figures that never read the same when one is larger: the need
// rounded up, the ceiling down.
constexpr double kMiB = 1024.0 * 1024.0;
double need_mib(double bytes) { return std::ceil(bytes / kMiB); }
double ceiling_mib(double bytes) { return std::floor(bytes / kMiB); }

bool check_working_memory(call_layout &layout, const layout_totals &totals, call_problem &problem) {
  layout.needed_bytes = needed_bytes(layout, totals);
  const double ceiling = memory_ceiling_bytes();
  if (!(layout.needed_bytes <= ceiling))
    return fail(problem, kTooLarge,
                "this model and evidence need about %.0f MiB of working memory; %.0f MiB are "
                "available to this process.",
                need_mib(layout.needed_bytes), ceiling_mib(ceiling));
  return true;
}

// "bnet.A{2,3}" for a cell array shaped N x N as the model expects, the
// linear "bnet.A{8}" otherwise, so the name always finds the cell.
struct cell_text {
  char text[64];
};
cell_text cell_name(const char *field, const mxArray *cells, size_t index) {
  cell_text out{};
  const size_t rows = mxGetM(cells);
  if (mxGetNumberOfDimensions(cells) == 2 && rows > 1)
    std::snprintf(out.text, sizeof out.text, "bnet.%s{%zu,%zu}", field, index % rows + 1,
                  index / rows + 1);
  else
    std::snprintf(out.text, sizeof out.text, "bnet.%s{%zu}", field, index + 1);
  return out;
}

const mxArray *cell_field(const mxArray *bnet, const char *name, size_t needed,
                          call_problem &problem) {
  const mxArray *cells = mxGetField(bnet, 0, name);
  if (!mxIsCell(cells) || mxGetNumberOfElements(cells) < needed) {
    fail(problem, kBadField, "bnet.%s must be a cell array with at least %zu cells.", name, needed);
    return nullptr;
  }
  return cells;
}

// A shape the model gives an array, as the user writes it: two sizes, or
// three when there is more than one page ("2x3", "2x2x3", "1x1x4").
struct shape {
  size_t dims[3] = {1, 1, 1};
  size_t count = 2;
};
shape shape_of(size_t rows, size_t cols, size_t pages) {
  shape out;
  out.dims[0] = rows;
  out.dims[1] = cols;
  out.dims[2] = pages;
  out.count = pages == 1 ? 2 : 3;
  return out;
}

// The dimensions of a, trailing singletons dropped, at least two.  The data
// is fetched first: Octave keeps the dimensions of an array it has not yet
// handed out in memory that handing it out later leaks.
size_t trimmed_dims(const mxArray *a, const mwSize **dims) {
  (void)mxGetPr(a);
  size_t count = mxGetNumberOfDimensions(a);
  *dims = mxGetDimensions(a);
  while (count > 2 && (*dims)[count - 1] == 1) --count;
  return count;
}

// How many sizes above 1 there are; *length is the last of them (1 when
// there is none).
template <typename Size>
size_t long_dims(const Size *dims, size_t count, size_t *length) {
  size_t found = 0;
  *length = 1;
  for (size_t k = 0; k < count; ++k)
    if (dims[k] != 1) ++found, *length = static_cast<size_t>(dims[k]);
  return found;
}

// Whether a has the needed shape.  Where that shape is a vector (at most
// one size above 1), any vector of the same length will do: a row, a
// column and a 1x1xn array hold their values in the same order.
bool has_shape(const mxArray *a, const shape &needed) {
  const mwSize *dims = nullptr;
  const size_t count = trimmed_dims(a, &dims);
  size_t needed_length = 0;
  if (long_dims(needed.dims, needed.count, &needed_length) <= 1) {
    size_t found_length = 0;
    return long_dims(dims, count, &found_length) <= 1 && found_length == needed_length;
  }
  if (count != needed.count) return false;
  for (size_t k = 0; k < count; ++k)
    if (static_cast<size_t>(dims[k]) != needed.dims[k]) return false;
  return true;
}

struct shape_text {
  char text[160];
};
template <typename Size>
shape_text describe_dims(const Size *dims, size_t count) {
  shape_text out{};
  size_t used = 0;
  for (size_t k = 0; k < count && used < sizeof out.text; ++k) {
    const int n = std::snprintf(out.text + used, sizeof out.text - used, k == 0 ? "%zu" : "x%zu",
                                static_cast<size_t>(dims[k]));
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
  return out;
}

// "bnet.B{1} is 3x2; chain 1 has 2 states and 3 symbols, so it must be 2x3."
bool fail_shape(call_problem &problem, const char *id, const char *name, const mxArray *a,
                const char *reason, const shape &needed) {
  const mwSize *dims = nullptr;
  const size_t count = trimmed_dims(a, &dims);
  const shape_text found = describe_dims(dims, count);
  const shape_text need = describe_dims(needed.dims, needed.count);
  size_t length = 0;
  if (long_dims(needed.dims, needed.count, &length) == 1)
    return fail(problem, id, "%s is %s; %s, so it must be %s (or any vector of %zu values).", name,
                found.text, reason, need.text, length);
  return fail(problem, id, "%s is %s; %s, so it must be %s.", name, found.text, reason, need.text);
}

// "2 states", "1 symbol".
struct count_text {
  char text[48];
};
count_text counted(size_t n, const char *one, const char *many) {
  count_text out{};
  std::snprintf(out.text, sizeof out.text, "%zu %s", n, n == 1 ? one : many);
  return out;
}

// A cell that must hold a real double array of exactly the needed shape
// (bnet.B, bnet.A, bnet.cov); reason says where that shape comes from.
bool check_cell_array(const mxArray *cells, const char *field, size_t index, const char *owner,
                      const shape &needed, const char *reason, call_problem &problem) {
  const mxArray *a = mxGetCell(cells, index);
  const cell_text name = cell_name(field, cells, index);
  if (!is_real_double(a))
    return fail(problem, kBadField, "%s (%s) must be a real double array of %s elements.",
                name.text, owner, describe_dims(needed.dims, needed.count).text);
  if (!has_shape(a, needed)) return fail_shape(problem, kBadField, name.text, a, reason, needed);
  return true;
}

// A cell that must hold a real double array of at least `needed` values,
// read in storage order (bnet.Pi).
bool check_cell_values(const mxArray *cells, const char *field, size_t index, const char *owner,
                       size_t needed, call_problem &problem) {
  const mxArray *a = mxGetCell(cells, index);
  if (!is_real_double(a) || mxGetNumberOfElements(a) < needed)
    return fail(problem, kBadField,
                "%s (%s) must be a real double array with at least %zu elements.",
                cell_name(field, cells, index).text, owner, needed);
  return true;
}

bool check_parameters(const call_layout &layout, const layout_totals &totals,
                      call_problem &problem) {
  const mxArray *bnet = layout.bnet;
  const size_t N = static_cast<size_t>(layout.nchains);
  char owner[64];
  char reason[160];

  const mxArray *B = cell_field(bnet, "B", N, problem);
  if (B == nullptr) return false;
  for (size_t j = 0; j < N; ++j) {
    const size_t n = static_cast<size_t>(layout.n_states[j]);
    const size_t m = static_cast<size_t>(layout.m_outputs[j]);
    const bool continuous = chain_kind(layout, j) == output_kind::continuous;
    std::snprintf(owner, sizeof owner, "chain %zu", j + 1);
    std::snprintf(
        reason, sizeof reason, "chain %zu has %s and %s", j + 1, counted(n, "state", "states").text,
        continuous ? counted(m, "output", "outputs").text : counted(m, "symbol", "symbols").text);
    if (!check_cell_array(B, "B", j, owner, shape_of(n, m, 1), reason, problem)) return false;
  }

  if (totals.any_continuous) {
    if (mxGetField(bnet, 0, "cov") == nullptr)
      return fail(problem, kBadField, "bnet has no field cov; it is needed for continuous chains.");
    const mxArray *cov = cell_field(bnet, "cov", N, problem);
    if (cov == nullptr) return false;
    for (size_t j = 0; j < N; ++j) {
      if (chain_kind(layout, j) != output_kind::continuous) continue;
      const size_t n = static_cast<size_t>(layout.n_states[j]);
      const size_t m = static_cast<size_t>(layout.m_outputs[j]);
      std::snprintf(owner, sizeof owner, "chain %zu", j + 1);
      std::snprintf(reason, sizeof reason, "chain %zu has %s and %s", j + 1,
                    counted(n, "state", "states").text, counted(m, "output", "outputs").text);
      if (!check_cell_array(cov, "cov", j, owner, shape_of(m, m, n), reason, problem)) return false;
    }
  }

  const mxArray *A = cell_field(bnet, "A", N * N, problem);
  if (A == nullptr) return false;
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j) {
      const size_t rows = static_cast<size_t>(layout.n_states[i]);
      const size_t cols = static_cast<size_t>(layout.n_states[j]);
      std::snprintf(owner, sizeof owner, "chain %zu to chain %zu", i + 1, j + 1);
      if (i == j)
        std::snprintf(reason, sizeof reason, "chain %zu has %s", i + 1,
                      counted(rows, "state", "states").text);
      else
        std::snprintf(reason, sizeof reason, "chain %zu has %s and chain %zu has %zu", i + 1,
                      counted(rows, "state", "states").text, j + 1, cols);
      if (!check_cell_array(A, "A", i + j * N, owner, shape_of(rows, cols, 1), reason, problem))
        return false;
    }

  const mxArray *Pi = cell_field(bnet, "Pi", N, problem);
  if (Pi == nullptr) return false;
  for (size_t j = 0; j < N; ++j) {
    std::snprintf(owner, sizeof owner, "chain %zu", j + 1);
    if (!check_cell_values(Pi, "Pi", j, owner, static_cast<size_t>(layout.n_states[j]), problem))
      return false;
  }

  const mxArray *T = mxGetField(bnet, 0, "T");
  const shape chains = shape_of(N, N, 1);
  if (!is_real_double(T))
    return fail(problem, kBadField, "bnet.T must be a real double array of %zux%zu elements.", N,
                N);
  if (!has_shape(T, chains)) {
    std::snprintf(reason, sizeof reason, "there %s %s", N == 1 ? "is" : "are",
                  counted(N, "chain", "chains").text);
    return fail_shape(problem, kBadField, "bnet.T", T, reason, chains);
  }
  return true;
}

// Records each cell in evidence (ev's storage order) as it goes.
bool check_evidence_cells(const call_layout &layout, evidence_cell *evidence,
                          call_problem &problem) {
  const mxArray *ev = layout.ev;
  const size_t M = static_cast<size_t>(layout.nchains);
  const size_t L = static_cast<size_t>(layout.steps);
  for (size_t t = 0; t < L; ++t)
    for (size_t i = 0; i < M; ++i) {
      const size_t values = cell_values(layout, i);
      const mxArray *cell = mxGetCell(ev, i + t * M);
      const size_t elements = is_real_double(cell) ? mxGetNumberOfElements(cell) : 0;
      if (elements < values)
        return fail(
            problem, kBadEvidence,
            "ev{%zu,%zu} (chain %zu, step %zu) must be a real double array with at least %zu "
            "value%s.",
            i + 1, t + 1, i + 1, t + 1, values, values == 1 ? "" : "s");
      evidence_cell &recorded = evidence[i + t * M];
      if (values > 1) {
        recorded.values = mxGetPr(cell);
        continue;
      }
      // mxGetScalar only on a single element: on a longer array Octave may
      // warn of the conversion.
      recorded.value = elements == 1 ? mxGetScalar(cell) : mxGetPr(cell)[0];
      if (chain_kind(layout, i) == output_kind::discrete && !std::isnan(recorded.value) &&
          !truncates_into(recorded.value - 1.0, layout.m_outputs[i]))
        return fail(problem, kBadSymbol,
                    "ev{%zu,%zu} (chain %zu, step %zu) holds symbol %s; chain %zu has symbols 1 to "
                    "%.0f, and NaN marks a missing one.",
                    i + 1, t + 1, i + 1, t + 1, describe(recorded.value).text, i + 1,
                    layout.m_outputs[i]);
    }
  return true;
}

// Records hidden's data in *known_states.
bool check_hidden(const call_layout &layout, const double **known_states, call_problem &problem) {
  const mxArray *hidden = layout.hidden;
  const size_t M = static_cast<size_t>(layout.nchains);
  const size_t L = static_cast<size_t>(layout.steps);
  if (!is_real_double(hidden))
    return fail(
        problem, kBadHidden,
        "hidden must be a real double array of known states, NaN where a state is not given.");
  const shape needed = shape_of(M, L, 1);
  if (!has_shape(hidden, needed)) {
    char reason[128];
    std::snprintf(reason, sizeof reason, "ev has %s and %s", counted(M, "row", "rows").text,
                  counted(L, "column", "columns").text);
    return fail_shape(problem, kBadHidden, "hidden", hidden, reason, needed);
  }
  const bool same_rows = mxGetM(hidden) == M;
  const double *q = mxGetPr(hidden);
  *known_states = q;
  for (size_t t = 0; t < L; ++t)
    for (size_t i = 0; i < M; ++i) {
      const double v = q[i + t * M];
      if (std::isnan(v) || truncates_into(v - 1.0, layout.n_states[i])) continue;
      char name[64];  // "hidden(%zu,%zu)" with two 20-digit counts fits
      if (same_rows)
        std::snprintf(name, sizeof name, "hidden(%zu,%zu)", i + 1, t + 1);
      else
        std::snprintf(name, sizeof name, "hidden(%zu)", i + t * M + 1);
      return fail(problem, kBadHidden,
                  "%s (chain %zu, step %zu) is %s; chain %zu has states 1 to %.0f, and NaN marks a "
                  "state not given.",
                  name, i + 1, t + 1, describe(v).text, i + 1, layout.n_states[i]);
    }
  return true;
}

// The least niter that does not truncate into an int32: 2^31.
constexpr double kAboveInt32 = 2147483648.0;

// niter truncated toward zero to an int32 once.  Counts of 2^31 or more
// (+Inf among them) are refused before; NaN and what truncates to 0 or
// less, -Inf included, run no iteration.
int iteration_count(double niter) {
  if (!(niter >= 1.0 && niter < kAboveInt32)) return 0;
  return static_cast<int>(niter);
}

}  // namespace

const mxArray *find_bnet(const mxArray *engine) {
  // Octave refuses mxGetField on anything but a struct, and hands back a
  // dangling pointer for an empty struct array, so both are tested first.
  if (!(mxIsStruct(engine) || mxIsClass(engine, "influence_inf_engine"))) return nullptr;
  if (mxGetNumberOfElements(engine) < 1) return nullptr;
  return mxGetField(engine, 0, "bnet");
}

void out_of_memory_text(const call_layout &layout, const char *what, call_problem *problem) {
  fail(*problem, kOutOfMemory,
       "memory ran out while %s: the fit needs about %.0f MiB and %.0f MiB are available to this "
       "process now.",
       what, need_mib(layout.needed_bytes), ceiling_mib(memory_ceiling_bytes()));
}

bool validate_call(int nrhs, const mxArray *prhs[], const mxArray *bnet, call_layout *layout,
                   gateway_scratch *scratch, call_problem *problem) {
  layout->bnet = bnet;
  layout->ev = prhs[1];
  layout->hidden = nrhs == 4 ? prhs[3] : nullptr;
  layout_totals totals;
  if (!check_header(bnet, *layout, totals, *problem)) return false;
  // The codes first, no larger than bnet's own o_type: the memory estimate
  // reads them.
  gateway_scratch_codes(*layout, scratch);
  for (int j = 0; j < layout->nchains; ++j) scratch->codes[j] = code_of(layout->o_type[j]);
  layout->codes = scratch->codes;
  if (!check_evidence_shape(layout->ev, *layout, *problem) ||
      !check_working_memory(*layout, totals, *problem))
    return false;
  // The sizes are accepted: the rest of the scratch comes now, so that the
  // checks below can record what loading needs.
  layout->largest_copy = largest_copy(*layout, totals);
  gateway_scratch_new(*layout, scratch);
  layout->evidence = scratch->evidence;
  if (!check_parameters(*layout, totals, *problem) ||
      !check_evidence_cells(*layout, scratch->evidence, *problem))
    return false;
  if (layout->hidden != nullptr && !check_hidden(*layout, &layout->known_states, *problem))
    return false;
  if (!is_real_numeric_scalar(prhs[2]))
    return fail(*problem, kBadNiter, "niter must be a real numeric scalar.");
  const double niter = mxGetScalar(prhs[2]);
  if (niter >= kAboveInt32)
    return fail(*problem, kBadNiter, "niter is %s; at most %d iterations are supported.",
                describe(niter).text, INT_MAX);
  layout->iterations = iteration_count(niter);
  return true;
}
