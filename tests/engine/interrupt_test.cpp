// The calling thread's interrupt check: consulted often enough inside the
// E-step and the dump, answered with IM_EINTR, and without effect when it
// never fires or is not set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "configuration.h"
#include "fixtures.h"
#include "interrupt.h"

using fixtures::chain;
using fixtures::make_random_model;
using fixtures::make_random_sequence;
using fixtures::model_ptr;
using fixtures::sequence_ptr;

namespace {

// The check's state; thread-local like the check itself.
thread_local long checks_seen = 0;
thread_local long fire_at = 0;  // the call that asks to stop; 0: never

int counting_check(void) {
  ++checks_seen;
  return checks_seen == fire_at ? 1 : 0;
}

int always_stop(void) { return 1; }

// Sets the counting check for one scope and clears it on the way out.
struct check_scope {
  explicit check_scope(long fire) {
    checks_seen = 0;
    fire_at = fire;
    im_set_interrupt_check(counting_check);
  }
  ~check_scope() { im_set_interrupt_check(nullptr); }
};

std::vector<double> contents(const gsl_matrix *m) {
  return std::vector<double>(m->data, m->data + m->size1 * m->tda);
}

struct estep_result {
  std::vector<double> alpha, scale, beta, gamma, trans_stats;
};

estep_result estep_of(influence_model *model, im_sequence *seq) {
  im_clear_stats(model);
  EXPECT_EQ(im_estep(model, seq), IM_SUCCESS);
  return {contents(seq->alpha), contents(seq->scale), contents(seq->beta), contents(seq->gamma),
          contents(model->trans_stats)};
}

void expect_same(const estep_result &a, const estep_result &b) {
  EXPECT_EQ(a.alpha, b.alpha);
  EXPECT_EQ(a.scale, b.scale);
  EXPECT_EQ(a.beta, b.beta);
  EXPECT_EQ(a.gamma, b.gamma);
  EXPECT_EQ(a.trans_stats, b.trans_stats);
}

std::string dump_of(const im_sequence *seq, int expected_status) {
  char *data = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&data, &size);
  EXPECT_EQ(imseq_print_fb(stream, seq), expected_status);
  std::fclose(stream);
  std::string text(data, size);
  std::free(data);
  return text;
}

struct layout_case {
  const char *label;
  std::vector<chain> chains;
  int steps;
};

// Long enough that every polled loop of the E-step and the dump consults
// the check several times.
const std::vector<layout_case> &layouts() {
  static const std::vector<layout_case> cases = {
      {"one wide discrete chain", {{40, 4, IM_DISCRETE}}, 20000},
      {"one continuous chain of wide outputs", {{10, 20, IM_CONTINUOUS}}, 5000},
      {"discrete and continuous", {{30, 3, IM_DISCRETE}, {10, 8, IM_CONTINUOUS}}, 20000},
  };
  return cases;
}

TEST(InterruptCheck, NeverFiringOrUnsetChangesNoTableAndNoByte) {
  for (const layout_case &c : layouts()) {
    SCOPED_TRACE(c.label);
    model_ptr model = make_random_model(c.chains, 7);
    sequence_ptr seq = make_random_sequence(model.get(), c.chains, c.steps, 8);
    const estep_result unset = estep_of(model.get(), seq.get());
    const std::string unset_dump = dump_of(seq.get(), IM_SUCCESS);
    check_scope scope(0);
    expect_same(estep_of(model.get(), seq.get()), unset);
    EXPECT_EQ(dump_of(seq.get(), IM_SUCCESS), unset_dump);
    EXPECT_GT(checks_seen, 0);
  }
}

// However late in the E-step the check fires, the E-step stops with
// IM_EINTR; clearing the statistics and running again gives the tables of
// an E-step never interrupted.
TEST(InterruptCheck, EStepStopsAtEveryConsultationAndRecovers) {
  for (const layout_case &c : layouts()) {
    SCOPED_TRACE(c.label);
    model_ptr model = make_random_model(c.chains, 11);
    sequence_ptr seq = make_random_sequence(model.get(), c.chains, c.steps, 12);
    const estep_result clean = estep_of(model.get(), seq.get());
    long consultations = 0;
    {
      check_scope scope(0);
      im_clear_stats(model.get());
      ASSERT_EQ(im_estep(model.get(), seq.get()), IM_SUCCESS);
      consultations = checks_seen;
    }
    for (long k = 1; k <= consultations; ++k) {
      {
        check_scope scope(k);
        im_clear_stats(model.get());
        EXPECT_EQ(im_estep(model.get(), seq.get()), IM_EINTR) << "check firing on call " << k;
        EXPECT_EQ(checks_seen, k) << "consulted again after it asked to stop";
      }
      if (k == 1 || k == consultations / 2 || k == consultations)
        expect_same(estep_of(model.get(), seq.get()), clean);
    }
  }
}

// No stretch of the forward pass, the backward pass or the per-chain
// statistics runs for more than kInterruptPollWork without a consultation,
// counting each step's arithmetic and its fixed cost.
TEST(InterruptCheck, EStepConsultsOncePerPollWork) {
  for (const layout_case &c : layouts()) {
    SCOPED_TRACE(c.label);
    model_ptr model = make_random_model(c.chains, 3);
    sequence_ptr seq = make_random_sequence(model.get(), c.chains, c.steps, 4);
    const size_t S = seq->alpha->size2, L = seq->alpha->size1;
    const size_t recursion = (L - 1) * (S * S + S + trellfit::kStepOverheadWork);
    const size_t recursions = fixtures::backward_is_full() ? 2 : 1;
    check_scope scope(0);
    im_clear_stats(model.get());
    ASSERT_EQ(im_estep(model.get(), seq.get()), IM_SUCCESS);
    EXPECT_GE(static_cast<size_t>(checks_seen),
              recursions * (recursion / trellfit::kInterruptPollWork));
  }
}

TEST(InterruptCheck, DumpStopsPartWayWithAPrefixOfTheWholeDump) {
  const layout_case &c = layouts()[0];
  model_ptr model = make_random_model(c.chains, 5);
  sequence_ptr seq = make_random_sequence(model.get(), c.chains, c.steps, 6);
  estep_of(model.get(), seq.get());
  const std::string whole = dump_of(seq.get(), IM_SUCCESS);
  long consultations = 0;
  {
    check_scope scope(0);
    dump_of(seq.get(), IM_SUCCESS);
    consultations = checks_seen;
  }
  // Every table is polled several times per block.
  ASSERT_GE(consultations, 5 * 2);
  for (long k : {1L, consultations / 2, consultations}) {
    check_scope scope(k);
    const std::string part = dump_of(seq.get(), IM_EINTR);
    EXPECT_LT(part.size(), whole.size()) << "check firing on call " << k;
    EXPECT_EQ(whole.compare(0, part.size(), part), 0) << "check firing on call " << k;
    EXPECT_EQ(checks_seen, k);
  }
}

// The check belongs to the thread that set it.
TEST(InterruptCheck, AnotherThreadsCheckDoesNotReachThisOne) {
  const layout_case &c = layouts()[1];
  model_ptr model = make_random_model(c.chains, 9);
  sequence_ptr own = make_random_sequence(model.get(), c.chains, c.steps, 10);
  model_ptr other_model = make_random_model(c.chains, 9);
  sequence_ptr other = make_random_sequence(other_model.get(), c.chains, c.steps, 10);
  int other_status = -1;
  std::thread worker([&] {
    im_set_interrupt_check(always_stop);
    im_clear_stats(other_model.get());
    other_status = im_estep(other_model.get(), other.get());
    im_set_interrupt_check(nullptr);
  });
  im_clear_stats(model.get());
  EXPECT_EQ(im_estep(model.get(), own.get()), IM_SUCCESS);
  worker.join();
  EXPECT_EQ(other_status, IM_EINTR);
}

}  // namespace
