// psc.smpl written by the writer thread: the same bytes, name, mode and
// leftovers as the write on the calling thread; failures counted; the
// previous dump kept whole when formatting is interrupted.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dump_writer.h"
#include "fixtures.h"
#include "text_output.h"
#include "worker_threads.h"

using fixtures::make_model;
using fixtures::model_ptr;
using fixtures::sequence_ptr;

namespace {

constexpr size_t kSmallBlockBytes = 97;  // several blocks even for short tables
constexpr int kLongSteps = 20000;

// Each test in a new empty folder of its own, left again afterwards.
class DumpWriter : public ::testing::Test {
 protected:
  // The dump's name is relative, so changing into the new folder isolates each test's file. The
  // old folder is recorded first, for the way back. Four threads and a minimum of 0 with tiny
  // blocks are process-wide settings that TearDown must undo.
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_ = here;
    char name[] = "/tmp/trellfit_dump_writer_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    trellfit::set_thread_budget_override(4);
    trellfit::set_parallel_dump_tuning({0, kSmallBlockBytes});
  }
  void TearDown() override {
    trellfit::set_thread_budget_override(0);
    trellfit::set_parallel_dump_tuning(trellfit::default_parallel_dump_tuning());
    im_set_interrupt_check(nullptr);
    // entries() lists the current folder, so this has to run before the chdir back. A directory
    // left under the dump's name is removed too.
    for (const std::string &f : entries()) {
      const std::string path = folder_ + "/" + f;
      if (std::remove(path.c_str()) != 0) rmdir(path.c_str());
    }
    rmdir(folder_.c_str());
    if (!previous_.empty()) {
      EXPECT_EQ(chdir(previous_.c_str()), 0);
    }
  }

  // Names come in readdir order, unsorted; the tests compare against a single name, where order
  // does not matter.
  static std::vector<std::string> entries() {
    std::vector<std::string> names;
    DIR *dir = opendir(".");
    if (dir == nullptr) return names;
    while (const dirent *e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }

  std::string previous_;
  std::string folder_;
};

std::string file_text(const char *path) {
  std::string text;
  FILE *f = std::fopen(path, "rb");
  // A marker instead of an empty string, so a missing file cannot pass for an empty one.
  if (f == nullptr) return "<missing>";
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return text;
}

std::string text_of(const dump_text &text) {
  std::string s;
  // Copies c->used bytes of each piece, since a piece may have room beyond its text.
  for (const dump_text::chunk *c = text.first(); c != nullptr; c = c->next)
    s.append(c->bytes, c->used);
  return s;
}

// What the calling thread alone writes as psc.smpl.
std::string synchronous_dump(const im_sequence *seq) {
  // Replaces any dump already in the folder.
  EXPECT_EQ(write_dump_now(seq), dump_outcome::written);
  return file_text(kDumpFileName);
}

// The same seed and shapes give the same tables, so a test can change the contents by changing the
// seed.
void fill_randomly(im_sequence *seq, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  gsl_matrix *const tables[] = {seq->obslik, seq->alpha, seq->scale, seq->beta, seq->gamma};
  for (gsl_matrix *m : tables)
    for (size_t r = 0; r < m->size1; ++r)
      for (size_t c = 0; c < m->size2; ++c) {
        const double u = unit(random);
        // About one value in twenty becomes negative and larger, down to -500: u = 0.03 is stored
        // as -300. Numbers of differing printed length result.
        gsl_matrix_set(m, r, c, u < 0.05 ? -1e4 * u : u);
      }
}

// Members are destroyed in reverse order, so the sequence goes before the model it was made from.
struct problem {
  model_ptr model;
  sequence_ptr seq;
};

problem make_problem(int steps, unsigned seed) {
  problem p{make_model({{3, 2, IM_DISCRETE}, {2, 4, IM_DISCRETE}}), nullptr};
  p.seq.reset(imseq_new(p.model.get(), steps));
  fill_randomly(p.seq.get(), seed);
  return p;
}

int always_interrupt() { return 1; }

TEST(DumpText, ReusedPiecesHoldEachTextWhole) {
  constexpr size_t kLarge = size_t{3} << 20;  // beyond any one piece
  std::mt19937 random(3);
  dump_text text;
  for (int round = 0; round < 4; ++round) {
    std::string expected;
    text.reset();
    for (size_t size : {size_t{1}, size_t{5000}, kLarge, size_t{17}, kLarge / 2, size_t{0},
                        kLarge + static_cast<size_t>(round), size_t{9}}) {
      // Odd rounds append a third of each size: 5000 becomes 1666, 3 MiB becomes 1 MiB and 1
      // becomes 0. Shorter texts thus follow longer ones in the same object, and stale bytes or
      // old lengths would show in the comparison.
      const size_t n = round % 2 == 0 ? size : size / 3;
      std::string piece(n, '\0');
      for (char &c : piece) c = static_cast<char>('a' + random() % 26);
      ASSERT_TRUE(text.append(piece.data(), piece.size()));
      expected += piece;
    }
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_EQ(text_of(text), expected) << "round " << round;
  }
  // Unlike the end of a round, clear() must leave no piece at all.
  text.clear();
  EXPECT_EQ(text.size(), 0u);
  EXPECT_EQ(text.first(), nullptr);
}

TEST_F(DumpWriter, TextInMemoryIsTheFilesText) {
  if (!dump_text_supported()) GTEST_SKIP() << "no in-memory streams in this build";
  dump_text text;  // reused: a shorter text after a longer one, and back
  for (int steps : {1000, 1, 37, 2, 4000}) {
    problem p = make_problem(steps, static_cast<unsigned>(steps));
    ASSERT_EQ(format_dump_text(p.seq.get(), &text), IM_SUCCESS);
    EXPECT_EQ(text.size(), text_of(text).size());
    EXPECT_EQ(text_of(text), synchronous_dump(p.seq.get())) << "L = " << steps;
    EXPECT_LE(text.size(), dump_text_bound(p.seq.get()));
  }
}

TEST_F(DumpWriter, SeriesWritesTheSynchronousBytesWhileTablesChange) {
  for (int steps : {1, 5, 300, 4000}) {
    problem p = make_problem(steps, 7u + static_cast<unsigned>(steps));
    std::string last;
    dump_series dumps;
    for (unsigned iteration = 0; iteration < 4; ++iteration) {
      fill_randomly(p.seq.get(), iteration);
      last.clear();
      {
        dump_text expected;
        if (dump_text_supported()) {
          // The expected text is taken before the write, because the tables are refilled right
          // after it.
          ASSERT_EQ(format_dump_text(p.seq.get(), &expected), IM_SUCCESS);
          last = text_of(expected);
        }
      }
      ASSERT_EQ(dumps.write(p.seq.get(), true), dump_outcome::written);
      // The next E-step rewrites the tables while the file is written.
      fill_randomly(p.seq.get(), 100 + iteration);
    }
    // finish() waits for the last write and returns the number of failed dumps. Reading the file
    // earlier could find a previous iteration's text.
    EXPECT_EQ(dumps.finish(), 0);
    if (dump_text_supported()) {
      EXPECT_EQ(file_text(kDumpFileName), last) << "L = " << steps;
    }
    // The dump is the sole entry, so no temporary file remains.
    EXPECT_EQ(entries(), std::vector<std::string>{kDumpFileName});
  }
}

TEST_F(DumpWriter, WriterThreadGivesTheSynchronousFile) {
  if (!dump_text_supported()) GTEST_SKIP() << "no in-memory streams in this build";
  // umask can be read only by setting it, hence the second call to restore the old value.
  const mode_t mask = umask(022);
  umask(mask);
  for (int steps : {3, 2500}) {
    problem p = make_problem(steps, 11u);
    const std::string expected = synchronous_dump(p.seq.get());
    // Without the removal, the synchronous file could satisfy the comparison even if the thread
    // wrote nothing.
    ASSERT_EQ(std::remove(kDumpFileName), 0);
    // Declared before the thread, so the text outlives it: start() gets a pointer to it.
    dump_text text;
    ASSERT_EQ(format_dump_text(p.seq.get(), &text), IM_SUCCESS);
    dump_file_thread thread;
    ASSERT_TRUE(thread.start(&text));
    // Refused even if the writer has already finished its work, as the job counts as under way
    // until wait().
    EXPECT_FALSE(thread.start(&text));  // one write at a time
    EXPECT_EQ(thread.wait(), dump_outcome::written);
    EXPECT_FALSE(thread.busy());
    EXPECT_EQ(file_text(kDumpFileName), expected);
    struct stat st {};
    // lstat does not follow links, so a symbolic link under this name would fail the regular-file
    // check.
    ASSERT_EQ(lstat(kDumpFileName, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mode an ordinary fopen gives: with a mask of 022 it is 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(entries(), std::vector<std::string>{kDumpFileName});
  }
}

TEST_F(DumpWriter, DirectoryAtTheNameCountsEveryDump) {
  // A directory cannot be replaced by a regular file, so each dump fails.
  ASSERT_EQ(mkdir(kDumpFileName, 0755), 0);
  problem p = make_problem(50, 3u);
  constexpr int kDumps = 3;
  for (bool overlap : {true, false}) {
    dump_series dumps;
    // The result is compared only with interrupted, because an overlapping write may fail after
    // write() has returned; the count from finish() settles it.
    for (int i = 0; i < kDumps; ++i)
      EXPECT_EQ(dumps.write(p.seq.get(), overlap) == dump_outcome::interrupted, false);
    EXPECT_EQ(dumps.finish(), kDumps);
    EXPECT_EQ(dumps.finish(), kDumps);  // counted once
    EXPECT_EQ(entries(), std::vector<std::string>{kDumpFileName});
  }
}

TEST_F(DumpWriter, InterruptedFormattingKeepsThePreviousDump) {
  // Long enough that the formatter consults the interrupt check.
  problem p{make_model({{40, 4, IM_DISCRETE}}), nullptr};
  p.seq.reset(imseq_new(p.model.get(), kLongSteps));
  fill_randomly(p.seq.get(), 5u);
  dump_series dumps;
  ASSERT_EQ(dumps.write(p.seq.get(), true), dump_outcome::written);
  dump_text expected;
  std::string previous;
  if (dump_text_supported()) {
    // Formatted from the tables just dumped, before they are refilled and before the interrupt
    // check is installed, which would stop this call as well.
    ASSERT_EQ(format_dump_text(p.seq.get(), &expected), IM_SUCCESS);
    previous = text_of(expected);
  }
  fill_randomly(p.seq.get(), 99u);
  im_set_interrupt_check(always_interrupt);
  EXPECT_EQ(dumps.write(p.seq.get(), true), dump_outcome::interrupted);
  im_set_interrupt_check(nullptr);
  // An interrupted dump is not counted as a failure, and waiting here ensures the first dump is
  // complete before it is read.
  EXPECT_EQ(dumps.finish(), 0);
  if (dump_text_supported()) {
    EXPECT_EQ(file_text(kDumpFileName), previous);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{kDumpFileName});
}

TEST_F(DumpWriter, DestructionWaitsForTheWrite) {
  problem p = make_problem(3000, 8u);
  {
    // No finish() here: leaving the scope has to wait for the writer, or the checks below could
    // meet a missing or partial file.
    dump_series dumps;
    ASSERT_EQ(dumps.write(p.seq.get(), true), dump_outcome::written);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{kDumpFileName});
  EXPECT_EQ(file_text(kDumpFileName), synchronous_dump(p.seq.get()));
}

TEST_F(DumpWriter, RetainedTextIsBounded) {
  problem p = make_problem(1000, 1u);
  const double bound = dump_text_bound(p.seq.get());
  // Two texts within a quarter of the ceiling.
  EXPECT_TRUE(dump_text_fits(p.seq.get(), 9.0 * bound));
  // Two texts need 2 bounds. A quarter of 9 bounds is 2.25, which is enough; a quarter of 7 is
  // 1.75, which is not.
  EXPECT_FALSE(dump_text_fits(p.seq.get(), 7.0 * bound));
}

}  // namespace
