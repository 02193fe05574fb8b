// The engine's text writers: the forward-backward dump ("psc.smpl"), the
// model listing and the data listing.  None of them tests a write; each
// takes its loop bounds from the containers it writes, so a window's view
// is written with its own length.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "allocation.h"
#include "fixed_format.h"
#include "interrupt.h"
#include "layout.h"
#include "text_output.h"
#include "trellfit.h"
#include "worker_threads.h"

using trellfit::buffered_text_writer;
using trellfit::output_kind;
using trellfit::output_kind_of;

namespace {

template <std::size_t Size>
void write_heading(std::FILE *stream, const char (&text)[Size]) {
  std::fwrite(text, 1, Size - 1, stream);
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

// One table of the dump: its heading and where line t's values lie.
struct dump_table {
  const char *heading;
  size_t heading_length;
  const double *data;
  size_t steps, states, step_stride, state_stride;

  const double *line(size_t t) const { return data + t * step_stride; }
};

template <std::size_t Size>
dump_table dump_table_of(const char (&heading)[Size], const gsl_matrix *table,
                         table_orientation orientation) {
  const bool step_rows = orientation == table_orientation::step_rows;
  return {heading,
          Size - 1,
          table->data,
          step_rows ? table->size1 : table->size2,
          step_rows ? table->size2 : table->size1,
          step_rows ? table->tda : 1,
          step_rows ? 1 : table->tda};
}

constexpr size_t kDumpTables = 5;

trellfit::interrupt_poller line_poller(const dump_table &table) {
  return trellfit::interrupt_poller(table.states * trellfit::kFormattedValueWork);
}

// Lines *line..to - 1 of a table, *line left past the last one written;
// false when the interrupt check stopped it part way.
bool write_lines(buffered_text_writer &out, const dump_table &table, size_t *line, size_t to,
                 trellfit::interrupt_poller &poller) {
  for (; *line < to; ++*line) {
    out.put_fixed6_row(table.line(*line), table.states, table.state_stride);
    out.put_char('\n');
    if (poller.stop_requested()) return false;
  }
  return true;
}

// Lines from..steps - 1 of a table and the empty line after them.
bool write_rest_of_table(buffered_text_writer &out, const dump_table &table, size_t from,
                         trellfit::interrupt_poller &poller) {
  if (!write_lines(out, table, &from, table.steps, poller)) return false;
  out.put_char('\n');
  return true;
}

// Tables first..4 of the dump on the calling thread alone.
bool write_serially(std::FILE *stream, const dump_table (&tables)[kDumpTables], size_t first) {
  buffered_text_writer out(stream);
  for (size_t k = first; k < kDumpTables; ++k) {
    const dump_table &table = tables[k];
    trellfit::interrupt_poller poller = line_poller(table);
    out.put_text(table.heading, table.heading_length);
    if (!write_rest_of_table(out, table, 0, poller)) return false;
  }
  return true;
}

// ---- the dump formatted by worker threads ----
//
// The tables are cut into blocks of lines.  Workers format blocks into
// buffers of their own, in file order as they claim them; the calling
// thread alone writes them, in that order, each with one fwrite, and
// consults the interrupt check line by line exactly as the serial writer
// does, so the file and the moments of consultation are the same.

// Text aimed at per block: large writes, and little hand-over per value.
constexpr size_t kBlockBytes = size_t{1} << 18;
// Fewest values in the five tables for which starting threads pays: a
// millisecond or so of formatting on one core.
constexpr size_t kParallelDumpMinValues = size_t{1} << 17;
// Workers at most: each formats about as fast as the writer hands text to
// the page cache, so a few keep it busy and more only crowd the memory bus.
constexpr size_t kMaxDumpWorkers = 4;
// Buffers per worker: one waits to be written while the worker fills the other.
constexpr size_t kBuffersPerWorker = 2;
// Room before a block's text for the headings and empty lines due before
// it, so that they go out in the block's write.
constexpr size_t kLeadRoom = 128;
// How often the writer, waiting for a block, looks whether its worker is
// gone (which only a failed lock could cause).
constexpr std::chrono::milliseconds kWorkerCheckPeriod{100};
constexpr size_t kNoBlock = static_cast<size_t>(-1);

// Buffers are sized for values below the short-value limit; a line with a
// longer value may not fit, and the calling thread formats it and the rest
// of its block.

size_t line_bound(const dump_table &table) {
  return table.states * trellfit::kDumpShortValueMaxLength + 1;
}

trellfit::parallel_dump_tuning tuning = {kParallelDumpMinValues, kBlockBytes};

size_t lines_per_block(const dump_table &table, size_t block_bytes) {
  return std::max<size_t>(1, block_bytes / line_bound(table));
}

size_t dump_values(const dump_table (&tables)[kDumpTables]) {
  size_t values = 0;
  for (const dump_table &table : tables) values += table.steps * table.states;
  return values;
}

class parallel_dump {
 public:
  explicit parallel_dump(const dump_table (&tables)[kDumpTables])
      : tables_(tables), block_bytes_(tuning.block_bytes) {
    for (size_t k = 0; k < kDumpTables; ++k) {
      const size_t lines = lines_per_block(tables[k], block_bytes_);
      first_block_[k] = blocks_;
      blocks_ += (tables[k].steps + lines - 1) / lines;
      max_lines_ = std::max(max_lines_, lines);
      capacity_ =
          std::max(capacity_, lines * line_bound(tables[k]) + trellfit::kDumpValueMaxLength + 1);
    }
    first_block_[kDumpTables] = blocks_;
  }
  ~parallel_dump() {
    stop_workers();
    for (size_t i = 0; i < slot_count_; ++i) {
      std::free(slots_[i].text);
      std::free(slots_[i].line_ends);
      slots_[i].~slot();
    }
    std::free(slots_);
  }
  parallel_dump(const parallel_dump &) = delete;
  parallel_dump &operator=(const parallel_dump &) = delete;

  // Buffers for the workers and the workers themselves; false, with no
  // thread running, when not even one could be had.
  bool start(size_t workers) {
    workers = std::min(workers, blocks_);
    if (workers == 0 || !allocate(workers * kBuffersPerWorker)) return false;
    return threads_.start(workers, entry_) > 0;
  }

  // The whole dump; false when the interrupt check stopped it.
  bool write(std::FILE *stream) {
    try {
      return write_blocks(stream);
    } catch (...) {  // a lost worker or a failed lock: finish here without the workers
      stop_workers();
      return finish_serially(stream);
    }
  }

 private:
  struct slot {
    char *text = nullptr;           // kLeadRoom bytes, then the block's lines
    size_t *line_ends = nullptr;    // end of each line, counted from text + kLeadRoom
    size_t free_for = kNoBlock;     // the block that may fill it next
    size_t ready_block = kNoBlock;  // the block it holds, formatted
    size_t lines = 0, bytes = 0;    // lines formatted and their bytes
    std::condition_variable freed;  // free_for has changed
  };

  // The lines of a block: table, first line, one past the last.
  struct block_lines {
    size_t table, from, to;
  };

  block_lines lines_of(size_t block) const {
    size_t k = 0;
    while (block >= first_block_[k + 1]) ++k;
    const size_t per_block = lines_per_block(tables_[k], block_bytes_);
    const size_t from = (block - first_block_[k]) * per_block;
    return {k, from, std::min(tables_[k].steps, from + per_block)};
  }

  bool allocate(size_t count) {
    slots_ = trellfit::allocate_array<slot>(count);
    if (slots_ == nullptr) return false;
    for (; slot_count_ < count; ++slot_count_) {
      slot *s = new (slots_ + slot_count_) slot;
      s->free_for = slot_count_;
      s->text = trellfit::allocate_array<char>(kLeadRoom + capacity_);
      s->line_ends = trellfit::allocate_array<size_t>(max_lines_);
      if (s->text == nullptr || s->line_ends == nullptr) {
        ++slot_count_;  // freed by the destructor
        return false;
      }
    }
    return true;
  }

  struct worker_entry {
    parallel_dump *dump;
    void operator()(size_t) const { dump->work(); }
  };
  struct lost_worker {};

  void work() {
    try {
      claim_blocks();
    } catch (...) {
      worker_lost_.store(true);
      block_ready_.notify_all();
    }
  }

  // A worker: claims blocks in order until none is left or it is told to stop.
  void claim_blocks() {
    const trellfit::fixed6_method method = trellfit::fixed6_method_for_current_rounding();
    for (;;) {
      const size_t block = next_block_.fetch_add(1);
      if (block >= blocks_) return;
      slot &s = slots_[block % slot_count_];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        s.freed.wait(lock, [&] { return stopping_ || s.free_for == block; });
        if (stopping_) return;
      }
      format(block, s, method);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        s.ready_block = block;
      }
      block_ready_.notify_one();  // the writer is its only waiter
    }
  }

  // Whole lines only: a line that does not fit ends the block's text.
  void format(size_t block, slot &s, trellfit::fixed6_method method) const {
    const block_lines range = lines_of(block);
    const dump_table &table = tables_[range.table];
    char *const start = s.text + kLeadRoom;
    const char *const end = start + capacity_ - 1;  // room for the line feed
    char *out = start;
    size_t lines = 0;
    for (size_t t = range.from; t < range.to; ++t, ++lines) {
      size_t formatted = 0;
      char *line_end = trellfit::append_fixed6_row_within(out, end, table.line(t), table.states,
                                                          table.state_stride, method, &formatted);
      if (formatted < table.states) break;
      *line_end++ = '\n';
      out = line_end;
      s.line_ends[lines] = static_cast<size_t>(out - start);
    }
    s.lines = lines;
    s.bytes = static_cast<size_t>(out - start);
  }

  void stop_workers() noexcept {
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    } catch (...) {
      // Locking a mutex this thread does not hold does not fail on the
      // systems built for; should it, a worker waiting for a slot is woken
      // below but may not see the stop, and the join waits for it.
    }
    for (size_t i = 0; i < slot_count_; ++i) slots_[i].freed.notify_all();
    threads_.join();
  }

  void add_pending(std::FILE *stream, const char *text, size_t length) {
    if (pending_ + length > kLeadRoom) {
      std::fwrite(pending_text_, 1, pending_, stream);
      pending_ = 0;
    }
    std::memcpy(pending_text_ + pending_, text, length);
    pending_ += length;
  }

  bool write_blocks(std::FILE *stream) {
    for (; table_ < kDumpTables; ++table_, line_ = 0) {
      const dump_table &table = tables_[table_];
      add_pending(stream, table.heading, table.heading_length);
      poller_.emplace(line_poller(table));
      for (size_t block = first_block_[table_]; block < first_block_[table_ + 1]; ++block) {
        if (!write_block(stream, block)) return false;
      }
      add_pending(stream, "\n", 1);
    }
    std::fwrite(pending_text_, 1, pending_, stream);
    pending_ = 0;
    return true;
  }

  bool write_block(std::FILE *stream, size_t block) {
    slot &s = slots_[block % slot_count_];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto ready_or_lost = [&] { return s.ready_block == block || worker_lost_.load(); };
      while (!block_ready_.wait_for(lock, kWorkerCheckPeriod, ready_or_lost)) {
      }
      if (s.ready_block != block) throw lost_worker{};
    }
    const block_lines range = lines_of(block);
    size_t lines = 0;
    bool stop = false;
    while (lines < s.lines && !stop) {
      stop = poller_->stop_requested();
      ++lines;
    }
    const size_t bytes = lines == 0 ? 0 : s.line_ends[lines - 1];
    char *const start = s.text + kLeadRoom - pending_;
    std::memcpy(start, pending_text_, pending_);
    std::fwrite(start, 1, pending_ + bytes, stream);
    pending_ = 0;
    line_ = range.from + lines;
    if (stop) return false;
    if (s.lines < range.to - range.from && !write_overflow(stream, range)) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.free_for = block + slot_count_;
    }
    s.freed.notify_all();  // workers that claimed blocks far ahead may wait here too
    return true;
  }

  // The lines of a block that its buffer could not take.
  bool write_overflow(std::FILE *stream, const block_lines &range) {
    buffered_text_writer out(stream);
    return write_lines(out, tables_[range.table], &line_, range.to, *poller_);
  }

  // The rest of the dump, from where the writer stands, without the workers.
  bool finish_serially(std::FILE *stream) {
    std::fwrite(pending_text_, 1, pending_, stream);
    pending_ = 0;
    if (table_ >= kDumpTables) return true;
    {
      buffered_text_writer out(stream);
      if (!poller_) poller_.emplace(line_poller(tables_[table_]));
      if (!write_rest_of_table(out, tables_[table_], line_, *poller_)) return false;
    }
    return write_serially(stream, tables_, table_ + 1);
  }

  const dump_table (&tables_)[kDumpTables];
  const size_t block_bytes_;
  size_t first_block_[kDumpTables + 1] = {};
  size_t blocks_ = 0, max_lines_ = 1, capacity_ = 0;

  slot *slots_ = nullptr;
  size_t slot_count_ = 0;
  std::atomic<size_t> next_block_{0};
  std::mutex mutex_;
  std::condition_variable block_ready_;
  bool stopping_ = false;  // guarded by mutex_
  std::atomic<bool> worker_lost_{false};
  worker_entry entry_{this};
  trellfit::worker_threads threads_;

  // The writer's place: table, next line, and the text due before it.
  size_t table_ = 0, line_ = 0;
  std::optional<trellfit::interrupt_poller> poller_;
  char pending_text_[kLeadRoom];
  size_t pending_ = 0;
};

// Workers for a dump of these tables: none when the calling thread must do
// it alone (a budget of one, a small dump, or a rounding mode the fast
// formatter does not follow, which workers would have to copy).
size_t dump_workers(const dump_table (&tables)[kDumpTables]) {
  if (trellfit::fixed6_method_for_current_rounding() != trellfit::fixed6_method::fast) return 0;
  if (dump_values(tables) < tuning.min_values) return 0;
  return std::min(trellfit::thread_budget() - 1, kMaxDumpWorkers);
}

bool write_dump(std::FILE *stream, const dump_table (&tables)[kDumpTables]) {
  const size_t workers = dump_workers(tables);
  if (workers > 0) {
    std::optional<parallel_dump> parallel;
    try {
      parallel.emplace(tables);
      if (!parallel->start(workers)) parallel.reset();
    } catch (...) {  // no lock or condition to be had: the serial writer needs none
      parallel.reset();
    }
    if (parallel) return parallel->write(stream);
  }
  return write_serially(stream, tables, 0);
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
    for (size_t c = 0; c < m->size2; ++c)
      std::fprintf(stream, kParameterFormat, gsl_matrix_get(m, r, c));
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
      for (size_t c = 0; c < cov->size2; ++c)
        std::fprintf(stream, kParameterFormat, gsl_matrix_get(cov, r, c));
      std::fputc('\t', stream);
    }
    std::fputc('\n', stream);
  }
}

// ---- data listing ----

constexpr const char *kStateFormat = "%10.2f";
constexpr const char *kObservationFormat = "%10.6f";

}  // namespace

namespace trellfit {

parallel_dump_tuning default_parallel_dump_tuning() {
  return {kParallelDumpMinValues, kBlockBytes};
}

void set_parallel_dump_tuning(const parallel_dump_tuning &t) { tuning = t; }

}  // namespace trellfit

extern "C" {

int imseq_print_fb(FILE *stream, const im_sequence *seq) {
  const dump_table tables[kDumpTables] = {
      dump_table_of(kObslikHeading, seq->obslik, table_orientation::step_columns),
      dump_table_of(kAlphaHeading, seq->alpha, table_orientation::step_rows),
      dump_table_of(kScaleHeading, seq->scale, table_orientation::step_rows),
      dump_table_of(kBetaHeading, seq->beta, table_orientation::step_columns),
      dump_table_of(kGammaHeading, seq->gamma, table_orientation::step_rows)};
  try {
    return write_dump(stream, tables) ? IM_SUCCESS : IM_EINTR;
  } catch (...) {  // nothing leaves a C function; reported as a dump cut short
    return IM_EINTR;
  }
}

int im_print(FILE *stream, const influence_model *model) {
  const size_t N = trellfit::chain_count(model);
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
    const output_kind kind = output_kind_of(gsl_vector_get(model->o_type, i));
    if (kind == output_kind::discrete) continue;
    std::fprintf(stream, kCovarianceLine, static_cast<int>(i));
    const size_t states = trellfit::chain_states(model, i).count;
    if (kind == output_kind::continuous && states > 0)
      write_covariances(stream, model->cov[i], states);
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
    for (size_t i = 0; i < chains; ++i)
      std::fprintf(stream, kStateFormat, gsl_matrix_get(seq->states, i, t));
    for (size_t r = 0; r < rows; ++r)
      std::fprintf(stream, kObservationFormat, gsl_matrix_get(seq->obs, r, t));
    std::fputc('\n', stream);
  }
  return 0;
}

}  // extern "C"
