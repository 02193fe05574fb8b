// psc.smpl is replaced, never rewritten in place: each dump goes to a new
// file of its own in the same folder, which is then renamed over psc.smpl.
// A reader, a kill at any moment or another fit in the same folder thus
// only ever sees one whole dump; a link, FIFO or other file that stands at
// psc.smpl is replaced, never opened.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "gateway.h"

namespace {

// "psc.smpl.<letters>.tmp": a kill during a dump can leave one behind, and
// the name says whose it is.
constexpr int kTempNameLetters = 6;
constexpr char kTempNameFormat[] = "%s.%s.tmp";
constexpr std::size_t kTempNameSize = sizeof kDumpFileName + kTempNameLetters + 8;
// Names already taken (by other fits or leftovers) tried before giving up.
constexpr int kTempNameAttempts = 100;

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
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::uint64_t kLetterCount = sizeof kLetters - 1;
  char letters[kTempNameLetters + 1];
  for (int k = 0; k < kTempNameLetters; ++k, bits /= kLetterCount) letters[k] = kLetters[bits % kLetterCount];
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

}  // namespace

dump_outcome write_dump_file(const im_sequence *seq) {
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
