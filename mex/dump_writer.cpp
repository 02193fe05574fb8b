// psc.smpl is replaced, never rewritten in place: each dump goes to a new
// file of its own in the same folder, which is then renamed over psc.smpl.
// A reader, a kill at any moment or another fit in the same folder thus
// only ever sees one whole dump; a link, FIFO or other file that stands at
// psc.smpl is replaced, never opened.
#include "dump_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// "psc.smpl.<letters>.tmp": a kill during a dump can leave one behind, and
// the name says whose it is.
constexpr int kTempNameLetters = 6;
constexpr char kTempNameFormat[] = "%s.%s.tmp";
constexpr std::size_t kTempNameSize = sizeof kDumpFileName + kTempNameLetters + 8;
// Names already taken (by other fits or leftovers) tried before giving up.
constexpr int kTempNameAttempts = 100;
// Bytes handed to one write call: below every system's limit for one.
constexpr std::size_t kMaxWritePiece = std::size_t{1} << 30;

#ifdef _WIN32
int create_exclusive(const char *path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
std::FILE *stream_on(int fd) { return _fdopen(fd, kDumpFileMode); }
void close_descriptor(int fd) { _close(fd); }
std::uint64_t process_id() { return static_cast<std::uint64_t>(_getpid()); }
bool replace_dump(const char *path) {
  return MoveFileExA(path, kDumpFileName, MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
// As fopen creates a file: read and write for all, less the umask.
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
int create_exclusive(const char *path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
std::FILE *stream_on(int fd) { return fdopen(fd, kDumpFileMode); }
void close_descriptor(int fd) { close(fd); }
std::uint64_t process_id() { return static_cast<std::uint64_t>(getpid()); }
bool replace_dump(const char *path) { return std::rename(path, kDumpFileName) == 0; }
#endif

// splitmix64: spreads a seed's bits over the whole word.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

void temp_name(char (&path)[kTempNameSize], std::uint64_t bits) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::uint64_t kLetterCount = sizeof kLetters - 1;
  char letters[kTempNameLetters + 1];
  for (int k = 0; k < kTempNameLetters; ++k, bits /= kLetterCount)
    letters[k] = kLetters[bits % kLetterCount];
  letters[kTempNameLetters] = '\0';
  std::snprintf(path, sizeof path, kTempNameFormat, kDumpFileName, letters);
}

// A new file under a name no one else holds; -1 when none could be made.
int create_temp(char (&path)[kTempNameSize]) {
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  std::uint64_t bits = mix(static_cast<std::uint64_t>(now.tv_sec) ^ (process_id() << 32)) ^
                       static_cast<std::uint64_t>(now.tv_nsec);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    bits = mix(bits);
    temp_name(path, bits);
    const int fd = create_exclusive(path);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The whole of bytes to fd; false on the first error.
bool write_all(int fd, const char *bytes, std::size_t size) {
  while (size > 0) {
#ifdef _WIN32
    const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(size, kMaxWritePiece));
    const int done = _write(fd, bytes, piece);
#else
    const ssize_t done = ::write(fd, bytes, std::min<std::size_t>(size, kMaxWritePiece));
#endif
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Pieces of the text are at least this large, so that a formatter's small
// writes (headings, short lines) share one.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

}  // namespace

dump_outcome write_dump_now(const im_sequence *seq) {
  char path[kTempNameSize];
  const int fd = create_temp(path);
  if (fd < 0) return dump_outcome::failed;
  std::FILE *stream = stream_on(fd);
  if (stream == nullptr) {
    close_descriptor(fd);
    std::remove(path);
    return dump_outcome::failed;
  }
  // The writer hands over its text in large pieces; a stream buffer would
  // only split each into two writes.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  const int status = imseq_print_fb(stream, seq);
  const bool written = std::ferror(stream) == 0;
  const bool closed = std::fclose(stream) == 0;
  if (status == IM_EINTR) {
    std::remove(path);
    return dump_outcome::interrupted;
  }
  if (!written || !closed || !replace_dump(path)) {
    std::remove(path);
    return dump_outcome::failed;
  }
  return dump_outcome::written;
}

// ---- the text in memory ----

bool dump_text::append(const char *bytes, std::size_t size) noexcept {
  if (size == 0) return true;
  if (current_ == nullptr || current_->capacity - current_->used < size) {
    chunk *next = current_ == nullptr ? first_ : current_->next;
    if (next == nullptr || next->capacity < size) {
      const std::size_t capacity = std::max(size, kChunkBytes);
      auto *fresh = static_cast<chunk *>(std::malloc(offsetof(chunk, bytes) + capacity));
      if (fresh == nullptr) return false;
      fresh->next = next;
      fresh->used = 0;
      fresh->capacity = capacity;
      (current_ == nullptr ? first_ : current_->next) = fresh;
      next = fresh;
    }
    current_ = next;
  }
  std::memcpy(current_->bytes + current_->used, bytes, size);
  current_->used += size;
  size_ += size;
  return true;
}

void dump_text::reset() noexcept {
  for (chunk *c = first_; c != nullptr; c = c->next) c->used = 0;
  current_ = nullptr;
  size_ = 0;
}

void dump_text::clear() noexcept {
  while (first_ != nullptr) {
    chunk *next = first_->next;
    std::free(first_);
    first_ = next;
  }
  current_ = nullptr;
  size_ = 0;
}

#if defined(__GLIBC__)

namespace {

ssize_t append_to_text(void *cookie, const char *bytes, std::size_t size) {
  // A short count makes the stream report an error, which the caller sees.
  return static_cast<dump_text *>(cookie)->append(bytes, size) ? static_cast<ssize_t>(size) : 0;
}

}  // namespace

bool dump_text_supported() { return true; }

int format_dump_text(const im_sequence *seq, dump_text *text) {
  text->reset();
  cookie_io_functions_t functions{};
  functions.write = append_to_text;
  std::FILE *stream = fopencookie(text, "w", functions);
  if (stream == nullptr) return IM_ENOMEM;
  // As on the file: every block of the formatter is one write.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  const int status = imseq_print_fb(stream, seq);
  const bool written = std::ferror(stream) == 0;
  const bool closed = std::fclose(stream) == 0;
  if (status != IM_SUCCESS || !written || !closed) {
    text->reset();
    return status == IM_EINTR ? IM_EINTR : IM_ENOMEM;
  }
  return IM_SUCCESS;
}

#else

bool dump_text_supported() { return false; }

int format_dump_text(const im_sequence *, dump_text *) { return IM_ENOMEM; }

#endif

// ---- the writer thread ----

bool dump_file_thread::start(const dump_text *text) noexcept {
  if (thread_.joinable()) return false;
  text_ = text;
  outcome_ = dump_outcome::failed;
  try {
    thread_ = std::thread(&dump_file_thread::run, this);
  } catch (...) {  // std::system_error, or the thread's state not allocated
    text_ = nullptr;
    outcome_ = dump_outcome::written;
    return false;
  }
  return true;
}

dump_outcome dump_file_thread::wait() noexcept {
  if (!thread_.joinable()) return dump_outcome::written;
  try {
    thread_.join();
  } catch (...) {  // only when not joinable, which was checked
  }
  text_ = nullptr;
  return outcome_;
}

void dump_file_thread::run() noexcept {
  char path[kTempNameSize];
  const int fd = create_temp(path);
  if (fd < 0) {
    outcome_ = dump_outcome::failed;
    return;
  }
  bool written = true;
  for (const dump_text::chunk *c = text_->first(); c != nullptr && written; c = c->next)
    written = write_all(fd, c->bytes, c->used);
#ifdef _WIN32
  const bool closed = _close(fd) == 0;
#else
  const bool closed = ::close(fd) == 0;
#endif
  if (!written || !closed || !replace_dump(path)) {
    std::remove(path);
    outcome_ = dump_outcome::failed;
    return;
  }
  outcome_ = dump_outcome::written;
}

// ---- the dumps of one fit ----

namespace {

// Bytes of text per value at most ("%8.6f " of a value below 1000) and
// for the five headings and empty lines: what the bound below counts.
constexpr double kTextBytesPerValue = 10.0;
constexpr double kHeadingBytes = 4096.0;
// The share of the memory ceiling a retained dump may take, and a bound of
// its own: beyond either the dump goes straight to the file.
constexpr double kRetainedCeilingShare = 0.25;
constexpr double kMaxRetainedBytes = 1073741824.0;
// One text being written, the next being formatted.
constexpr double kRetainedTexts = 2.0;

double table_values(const gsl_matrix *m) {
  return m == nullptr ? 0.0 : static_cast<double>(m->size1) * static_cast<double>(m->size2);
}

}  // namespace

double dump_text_bound(const im_sequence *seq) {
  const double values = table_values(seq->obslik) + table_values(seq->alpha) +
                        table_values(seq->scale) + table_values(seq->beta) +
                        table_values(seq->gamma);
  return values * kTextBytesPerValue + kHeadingBytes;
}

bool dump_text_fits(const im_sequence *seq, double memory_ceiling_bytes) {
  const double bound = kRetainedTexts * dump_text_bound(seq);
  return bound < kRetainedCeilingShare * memory_ceiling_bytes && bound < kMaxRetainedBytes;
}

dump_outcome dump_series::write(const im_sequence *seq, bool overlap) {
  // Formatted into the text the thread does not hold, so the previous
  // write goes on meanwhile; it is renamed over psc.smpl before this one.
  dump_text &text = texts_[next_];
  if (overlap) {
    const int status = format_dump_text(seq, &text);
    if (status == IM_EINTR) return dump_outcome::interrupted;
    collect();
    if (status == IM_SUCCESS && thread_.start(&text)) {
      next_ = 1 - next_;
      return dump_outcome::written;
    }
    text.clear();
  }
  collect();
  const dump_outcome outcome = write_dump_now(seq);
  if (outcome == dump_outcome::failed) ++failed_;
  return outcome;
}

int dump_series::finish() {
  collect();
  return failed_;
}

void dump_series::collect() {
  if (thread_.busy() && thread_.wait() == dump_outcome::failed) ++failed_;
}
