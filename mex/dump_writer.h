// psc.smpl's file handling, free of the host: the new file beside it, the
// rename over it, and the writer thread that does both for a dump held in
// memory while the fit goes on.  Linked by the module and by its tests.
#ifndef TRELLFIT_DUMP_WRITER_H
#define TRELLFIT_DUMP_WRITER_H

#include <cstddef>
#include <cstdio>
#include <thread>

#include "trellfit.h"

constexpr char kDumpFileName[] = "psc.smpl";
constexpr char kDumpFileMode[] = "wt";

enum class dump_outcome { written, failed, interrupted };

// The tables of the iteration's E-step as the new psc.smpl, written on the
// calling thread: to a new file in the current folder, then renamed over
// psc.smpl.  On failure or interrupt the new file is removed and psc.smpl
// is as it was.
dump_outcome write_dump_now(const im_sequence *seq);

// A dump's text in memory, as pieces taken with malloc: each write is
// copied once and nothing already held is moved.
class dump_text {
 public:
  dump_text() = default;
  ~dump_text() { clear(); }
  dump_text(const dump_text &) = delete;
  dump_text &operator=(const dump_text &) = delete;

  // false when the memory could not be had (what was held stays).
  bool append(const char *bytes, std::size_t size) noexcept;
  // Empty, keeping the pieces for the next text of about the same size
  // (no new pages to touch on every dump).
  void reset() noexcept;
  // Empty, with the pieces freed.
  void clear() noexcept;
  std::size_t size() const { return size_; }

  struct chunk {
    chunk *next;
    std::size_t used;
    std::size_t capacity;
    char bytes[1];
  };
  // The pieces in order; those past the text's end hold nothing.
  const chunk *first() const { return first_; }

 private:
  chunk *first_ = nullptr;
  chunk *current_ = nullptr;  // the piece the next write goes to
  std::size_t size_ = 0;
};

// Whether this build can format a dump into memory (glibc's fopencookie).
bool dump_text_supported();

// imseq_print_fb's text into *text: IM_SUCCESS, IM_EINTR as the formatter
// returns it, or IM_ENOMEM when the text's memory (or the stream) could not
// be had.  Not supported: IM_ENOMEM.
int format_dump_text(const im_sequence *seq, dump_text *text);

// One dump at a time written by a thread of its own, which calls only the
// file system: it creates the new file as write_dump_now does, writes the
// text, closes it and renames it over psc.smpl (or removes it).  The text
// is the thread's until wait returns.  Destruction waits.
class dump_file_thread {
 public:
  dump_file_thread() = default;
  ~dump_file_thread() { wait(); }
  dump_file_thread(const dump_file_thread &) = delete;
  dump_file_thread &operator=(const dump_file_thread &) = delete;

  // Starts writing *text (which must stay untouched until wait); false
  // when no thread could be started (nothing was written then).  At most
  // one write is outstanding: call only when busy() is false.
  bool start(const dump_text *text) noexcept;
  bool busy() const { return thread_.joinable(); }
  // Waits for the outstanding write: written or failed; written when none
  // was outstanding.
  dump_outcome wait() noexcept;

 private:
  void run() noexcept;

  std::thread thread_;
  const dump_text *text_ = nullptr;
  dump_outcome outcome_ = dump_outcome::written;
};

// The most text imseq_print_fb writes for seq, and whether holding two
// such texts is within reason: below a quarter of the memory ceiling and
// below 1 GiB.
double dump_text_bound(const im_sequence *seq);
bool dump_text_fits(const im_sequence *seq, double memory_ceiling_bytes);

// The dumps of one fit, in order.  Each dump is either formatted into
// memory (while the previous dump's write may still run: two texts take
// turns) and then, once that write is done, written by the thread while
// the caller goes on; or written on the calling thread once the previous
// write is done.  The dump of one iteration is thus renamed over psc.smpl
// before the next one's.  Destruction waits for the outstanding write.
class dump_series {
 public:
  dump_series() = default;
  dump_series(const dump_series &) = delete;
  dump_series &operator=(const dump_series &) = delete;

  // Waits for the outstanding write, then dumps seq's tables: in memory
  // and on the thread when overlap is set and both can be had.  written
  // (or still being written), failed, or interrupted while formatting
  // (psc.smpl then holds the previous dump).
  dump_outcome write(const im_sequence *seq, bool overlap);
  // Waits for the outstanding write; the dumps that failed so far.
  int finish();

 private:
  void collect();

  dump_text texts_[2];  // declared before the thread: freed after it is joined
  int next_ = 0;        // the text the thread does not hold
  dump_file_thread thread_;
  int failed_ = 0;
};

#endif
