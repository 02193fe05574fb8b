// The engine's text writers: the forward-backward dump ("psc.smpl"), the
// model listing and the data listing.  None of them tests a write; each
// takes its loop bounds from the containers it writes, so a window's view
// is written with its own length.
#include <cstdio>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "fixed_format.h"
#include "interrupt.h"
#include "layout.h"
#include "trellfit.h"

using trellfit::buffered_text_writer;
using trellfit::entry_index;
using trellfit::is_continuous;

namespace {

template <std::size_t Size>
void write_heading(std::FILE *stream, const char (&text)[Size]) {
  std::fwrite(text, 1, Size - 1, stream);
}

template <std::size_t Size>
void put_heading(buffered_text_writer &out, const char (&text)[Size]) {
  out.put_text(text, Size - 1);
}

// ---- forward-backward dump ----

constexpr char kObslikHeading[] = "#### obslik ####\n";
constexpr char kAlphaHeading[] = "#### alpha ####\n";
constexpr char kScaleHeading[] = "#### scale ####\n";
constexpr char kBetaHeading[] = "#### beta ####\n";
constexpr char kGammaHeading[] = "#### gamma ####\n";

// One line per time step.  A step-major table (alpha, scale, gamma) has one
// row per step; a state-major one (obslik, beta) one column per step and is
// written transposed.
enum class table_orientation { step_rows, step_columns };

// False when the interrupt check stopped it part way.
template <std::size_t Size>
bool write_table(buffered_text_writer &out, const char (&heading)[Size], const gsl_matrix *table,
                 table_orientation orientation) {
  put_heading(out, heading);
  const bool step_rows = orientation == table_orientation::step_rows;
  const size_t steps = step_rows ? table->size1 : table->size2;
  const size_t states = step_rows ? table->size2 : table->size1;
  const size_t step_stride = step_rows ? table->tda : 1;
  const size_t state_stride = step_rows ? 1 : table->tda;
  trellfit::interrupt_poller poller(states * trellfit::kFormattedValueWork);
  for (size_t t = 0; t < steps; ++t) {
    const double *value = table->data + t * step_stride;
    for (size_t s = 0; s < states; ++s, value += state_stride) out.put_fixed6(*value);
    out.put_char('\n');
    if (poller.stop_requested()) return false;
  }
  out.put_char('\n');
  return true;
}

// ---- model listing ----

constexpr char kStateCountHeading[] = "number of states for each chain ";
constexpr char kOutputCountHeading[] = "number of outputs for each chain ";
constexpr char kPriorHeading[] = "the prior is\n";
constexpr char kInfluenceHeading[] = "the influence matrix is\n";
constexpr char kOutputHeading[] = "the output matrices are\n";
constexpr char kCovarianceHeading[] = "covariance matrices are\n";
constexpr const char *kChainCountLine = "this influence model has %d chains";
constexpr const char *kCountFormat = "%2.0f ";
constexpr const char *kParameterFormat = "%8.4f";
constexpr const char *kOutputMatrixLine = "B[%d]\n";
constexpr const char *kCovarianceLine = "cov[%d]\n";

// The bytes gsl_vector_fprintf writes (every element with the format, each
// followed by a line feed), without its error handler, which would abort
// the host process on a failed write.
void write_counts(std::FILE *stream, const gsl_vector *counts) {
  for (size_t i = 0; i < counts->size; ++i) {
    std::fprintf(stream, kCountFormat, gsl_vector_get(counts, i));
    std::fputc('\n', stream);
  }
}

void write_parameter_rows(std::FILE *stream, const gsl_matrix *m) {
  for (size_t r = 0; r < m->size1; ++r) {
    for (size_t c = 0; c < m->size2; ++c) std::fprintf(stream, kParameterFormat, gsl_matrix_get(m, r, c));
    std::fputc('\n', stream);
  }
}

// Line r holds row r of every state's covariance matrix, one tab-terminated
// group per state.
void write_covariances(std::FILE *stream, gsl_matrix *const *per_state, size_t states) {
  const size_t dim = per_state[0]->size1;
  for (size_t r = 0; r < dim; ++r) {
    for (size_t s = 0; s < states; ++s) {
      const gsl_matrix *cov = per_state[s];
      for (size_t c = 0; c < cov->size2; ++c) std::fprintf(stream, kParameterFormat, gsl_matrix_get(cov, r, c));
      std::fputc('\t', stream);
    }
    std::fputc('\n', stream);
  }
}

// ---- data listing ----

constexpr const char *kStateFormat = "%10.2f";
constexpr const char *kObservationFormat = "%10.6f";

}  // namespace

extern "C" {

int imseq_print_fb(FILE *stream, const im_sequence *seq) {
  buffered_text_writer out(stream);
  const bool complete =
      write_table(out, kObslikHeading, seq->obslik, table_orientation::step_columns) &&
      write_table(out, kAlphaHeading, seq->alpha, table_orientation::step_rows) &&
      write_table(out, kScaleHeading, seq->scale, table_orientation::step_rows) &&
      write_table(out, kBetaHeading, seq->beta, table_orientation::step_columns) &&
      write_table(out, kGammaHeading, seq->gamma, table_orientation::step_rows);
  return complete ? IM_SUCCESS : IM_EINTR;
}

int im_print(FILE *stream, const influence_model *model) {
  const size_t N = model->T->size1;
  std::fprintf(stream, kChainCountLine, static_cast<int>(N));
  std::fputc('\n', stream);

  write_heading(stream, kStateCountHeading);
  write_counts(stream, model->n_states);
  std::fputc('\n', stream);
  write_heading(stream, kOutputCountHeading);
  write_counts(stream, model->m_outputs);
  std::fputc('\n', stream);

  write_heading(stream, kPriorHeading);
  for (size_t s = 0; s < model->Pi->size; ++s)
    std::fprintf(stream, kParameterFormat, gsl_vector_get(model->Pi, s));
  std::fputc('\n', stream);

  write_heading(stream, kInfluenceHeading);
  write_parameter_rows(stream, model->influence);
  std::fputc('\n', stream);

  write_heading(stream, kOutputHeading);
  for (size_t i = 0; i < N; ++i) {
    std::fprintf(stream, kOutputMatrixLine, static_cast<int>(i));
    write_parameter_rows(stream, model->B[i]);
    std::fputc('\n', stream);
  }

  // Every chain not coded d gets its section; only a continuous chain has
  // matrices to fill it, any other code keeps just the header and the
  // closing empty line.
  write_heading(stream, kCovarianceHeading);
  for (size_t i = 0; i < N; ++i) {
    const double code = gsl_vector_get(model->o_type, i);
    if (code == trellfit::kDiscreteCode) continue;
    std::fprintf(stream, kCovarianceLine, static_cast<int>(i));
    const size_t states = entry_index(model->n_states, i);
    if (is_continuous(code) && states > 0) write_covariances(stream, model->cov[i], states);
    std::fputc('\n', stream);
  }
  std::fputc('\n', stream);
  return 0;
}

int imseq_print_data(FILE *stream, const im_sequence *seq) {
  const size_t steps = seq->states->size2;
  const size_t chains = seq->states->size1;
  const size_t rows = seq->obs->size1;
  for (size_t t = 0; t < steps; ++t) {
    for (size_t i = 0; i < chains; ++i) std::fprintf(stream, kStateFormat, gsl_matrix_get(seq->states, i, t));
    for (size_t r = 0; r < rows; ++r) std::fprintf(stream, kObservationFormat, gsl_matrix_get(seq->obs, r, t));
    std::fputc('\n', stream);
  }
  return 0;
}

}  // extern "C"
