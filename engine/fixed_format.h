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

// Writes the text that printf gives x under "%8.6f " at out, which must have
// room for kDumpValueMaxLength + 1 bytes, and returns the end of the text
// (no terminating zero).  Rounds as printf does under round-to-nearest.
char *append_fixed6(char *out, double x);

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
  void put_text(const char *text, std::size_t length);
  void put_char(char c);
  void flush();

 private:
  // Big enough that fwrite bypasses the stream's own buffer, small enough to
  // live on the caller's stack.
  static constexpr std::size_t kCapacity = std::size_t{1} << 15;

  std::FILE *stream_;
  bool nearest_rounding_;
  std::size_t used_ = 0;
  char buffer_[kCapacity];
};

}  // namespace trellfit

#endif
