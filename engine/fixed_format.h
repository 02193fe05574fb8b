// The "%8.6f " text of doubles without one printf call per value, for the
// forward-backward dump, whose tables hold 5 x L x S values per iteration.
#ifndef TRELLFIT_FIXED_FORMAT_H
#define TRELLFIT_FIXED_FORMAT_H

#include <cstddef>
#include <cstdio>

namespace trellfit {

// The dump's per-value format: six decimals, at least eight characters, a blank.
constexpr const char *kDumpValueFormat = "%8.6f ";

// Longest "%8.6f " text of any double: the sign and the 309 integer digits
// of -DBL_MAX, the point, six decimals and the blank.
constexpr std::size_t kDumpValueMaxLength = 318;

// Longest text of a value below kDumpShortValueLimit in magnitude, and of
// NaN and the infinities: a sign, 13 integer digits, the point, six
// decimals and the blank.
constexpr std::size_t kDumpShortValueMaxLength = 22;
constexpr double kDumpShortValueLimit = 1e13;

// How a thread's values are turned into text.  The fast formatter gives
// printf's text only while the formatting thread rounds to nearest; in any
// other mode snprintf must do it, in that thread's mode.
enum class fixed6_method { fast, printf };

// The method for the calling thread's current rounding mode.  fegetround is
// slow next to one value's formatting: ask once per table, not per value.
fixed6_method fixed6_method_for_current_rounding();

// Writes the text that printf gives x under "%8.6f " at out, which must have
// room for kDumpValueMaxLength + 1 bytes, and returns the end of the text
// (no terminating zero).  Rounds as printf does under round-to-nearest, and
// requires the calling thread to be in that mode.
char *append_fixed6(char *out, double x);

// Bytes that append_fixed6_row may write for these values (one more than it
// writes at most, for snprintf's terminating zero).
std::size_t fixed6_row_bound(const double *values, std::size_t count, std::size_t stride);

// Writes the "%8.6f " texts of values[0], values[stride], ...,
// values[(count - 1) * stride] at out, back to back and nothing else, and
// returns the end of the text.  out must have room for fixed6_row_bound
// bytes.  Keeps no state: threads may format separate rows at once, each
// with the method of the thread whose printf the text must match.
char *append_fixed6_row(char *out, const double *values, std::size_t count, std::size_t stride,
                        fixed6_method method);

// As append_fixed6_row without a bound computed beforehand: stops before the
// first value that might not fit in [out, end), that is when fewer than
// kDumpValueMaxLength + 1 bytes remain, and sets *formatted to the number of
// values written.  For a buffer sized by the usual length of a value, to be
// flushed or grown when a row does not fit.
char *append_fixed6_row_within(char *out, const char *end, const double *values, std::size_t count,
                               std::size_t stride, fixed6_method method, std::size_t *formatted);

// Gathers text in a large buffer and hands it to the stream with fwrite in
// big chunks.  Write results are not reported, as for every text writer of
// the engine.  Under a rounding mode other than round-to-nearest, values go
// through snprintf so that the text still equals printf's.
class buffered_text_writer {
 public:
  explicit buffered_text_writer(std::FILE *stream);
  ~buffered_text_writer();
  buffered_text_writer(const buffered_text_writer &) = delete;
  buffered_text_writer &operator=(const buffered_text_writer &) = delete;

  void put_fixed6(double x);
  // The same bytes as put_fixed6 on each of values[0], values[stride], ...
  void put_fixed6_row(const double *values, std::size_t count, std::size_t stride);
  void put_text(const char *text, std::size_t length);
  void put_char(char c);
  void flush();

 private:
  // Big enough that fwrite bypasses the stream's own buffer, small enough to
  // live on the caller's stack.
  static constexpr std::size_t kCapacity = std::size_t{1} << 15;

  std::FILE *stream_;
  fixed6_method method_;
  std::size_t used_ = 0;
  char buffer_[kCapacity];
};

}  // namespace trellfit

#endif
