// Allocation failures and the working-memory estimate.  The engine's
// allocation gate (allocation.h) counts every allocation and can refuse
// the k-th; under the sanitizer build LeakSanitizer shows that nothing a
// failed constructor or operation took is left behind.
#include <gtest/gtest.h>

#include <gsl/gsl_errno.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "allocation.h"
#include "fixtures.h"

using fixtures::chain;

namespace {

// What the gate saw since the last reset; refuse_at = k refuses the k-th
// allocation (1-based), 0 refuses none.
struct gate_record {
  long count = 0;
  long refuse_at = 0;
  bool refused = false;
  double bytes = 0;
};

bool record_allocation(size_t bytes, void *context) {
  auto *r = static_cast<gate_record *>(context);
  if (++r->count == r->refuse_at) {
    r->refused = true;
    return false;
  }
  r->bytes += static_cast<double>(bytes);
  return true;
}

std::vector<std::string> &gsl_reports() {
  static std::vector<std::string> reports;
  return reports;
}

void record_gsl_error(const char *reason, const char *file, int line, int) {
  gsl_reports().push_back(std::string(reason) + " (" + file + ":" + std::to_string(line) + ")");
}

// The gate is installed for the test and removed after it; a recording GSL
// handler stands in for the default one, so that an error GSL reported
// (a null container passed on, say) fails the test instead of aborting it.
class Allocation : public ::testing::Test {
 protected:
  void SetUp() override {
    gsl_reports().clear();
    previous_ = gsl_set_error_handler(&record_gsl_error);
    trellfit::set_allocation_gate(&record_allocation, &gate);
  }
  void TearDown() override {
    trellfit::set_allocation_gate(nullptr, nullptr);
    EXPECT_EQ(gsl_set_error_handler(previous_), &record_gsl_error);
    EXPECT_TRUE(gsl_reports().empty()) << gsl_reports().front();
  }
  void reset(long refuse_at) { gate = gate_record{0, refuse_at, false, 0}; }

  // Runs body with the k-th allocation refused, for k = 1, 2, ... until a
  // run makes fewer than k allocations; then every allocation has failed once.
  void for_every_refusal(const std::function<void()> &body) {
    for (long k = 1;; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
      reset(k);
      body();
      if (!gate.refused) break;
    }
  }

  gate_record gate;

 private:
  gsl_error_handler_t *previous_ = nullptr;
};

// Every value of every container of both records, bit for bit.
struct snapshot {
  std::vector<unsigned char> bytes;
  void add(const gsl_vector *v) {
    for (size_t k = 0; k < v->size; ++k) add_value(gsl_vector_get(v, k));
  }
  void add(const gsl_matrix *m) {
    for (size_t r = 0; r < m->size1; ++r)
      for (size_t c = 0; c < m->size2; ++c) add_value(gsl_matrix_get(m, r, c));
  }
  void add_value(double x) {
    unsigned char b[sizeof x];
    std::memcpy(b, &x, sizeof x);
    bytes.insert(bytes.end(), b, b + sizeof x);
  }
};

snapshot snapshot_of(const influence_model *model, const im_sequence *seq) {
  snapshot s;
  for (const gsl_vector *v : {model->n_states, model->state_offset, model->m_outputs, model->o_type,
                              model->Pi, model->Pi_stats, model->occupancy})
    s.add(v);
  for (const gsl_matrix *m :
       {model->influence, model->A, model->T, model->chain_mask, model->trans_stats})
    s.add(m);
  for (size_t i = 0; i < model->n_states->size; ++i) {
    s.add(model->B[i]);
    s.add(model->B_stats[i]);
    if (gsl_vector_get(model->o_type, i) != IM_CONTINUOUS) continue;
    for (size_t k = 0; k < gsl_vector_get(model->n_states, i); ++k) {
      s.add(model->cov[i][k]);
      s.add(model->cov_stats[i][k]);
    }
  }
  for (const gsl_vector *v :
       {seq->n_states, seq->state_offset, seq->obs_dim, seq->obs_offset, seq->o_type})
    s.add(v);
  for (const gsl_matrix *m :
       {seq->states, seq->obs, seq->alpha, seq->beta, seq->scale, seq->gamma, seq->obslik})
    s.add(m);
  return s;
}

// Layouts of the tests: discrete only, as in the host's largest fits; mixed
// with Gaussian chains of several dimensions; one step (no transition
// counts); one chain of high dimension.
struct layout_case {
  const char *name;
  std::vector<chain> chains;
  int L;
};
const std::vector<layout_case> kLayouts = {
    {"discrete", {{5, 2, IM_DISCRETE}, {3, 4, IM_DISCRETE}}, 50},
    {"mixed", {{3, 4, IM_CONTINUOUS}, {4, 3, IM_DISCRETE}, {2, 1, IM_CONTINUOUS}}, 40},
    {"one step", {{2, 2, IM_DISCRETE}, {3, 2, IM_CONTINUOUS}}, 1},
    {"wide Gaussian", {{6, 12, IM_CONTINUOUS}}, 30},
};

std::vector<double> column(const std::vector<chain> &chains, int chain::*member) {
  std::vector<double> v;
  for (const chain &c : chains) v.push_back(c.*member);
  return v;
}
std::vector<double> codes_of(const std::vector<chain> &chains) {
  std::vector<double> v;
  for (const chain &c : chains) v.push_back(c.code);
  return v;
}

// A filled model and sequence made outside the gate's count.
struct fit_records {
  fixtures::model_ptr model;
  fixtures::sequence_ptr seq;
};
fit_records random_records(const layout_case &layout) {
  fit_records r;
  r.model = fixtures::make_random_model(layout.chains, 7);
  r.seq = fixtures::make_random_sequence(r.model.get(), layout.chains, layout.L, 11);
  // The tables hold a pattern before the first E-step, so an operation that
  // failed is seen to have left them alone.
  for (gsl_matrix *m : {r.seq->alpha, r.seq->beta, r.seq->scale, r.seq->gamma, r.seq->obslik})
    gsl_matrix_set_all(m, 0.25);
  imseq_set_state(r.seq.get(), 0, 0, 1.0);
  return r;
}

// Copies the parameters of `from` into a fresh model through the setters.
void copy_parameters(const influence_model *from, influence_model *to, const layout_case &layout) {
  const int N = static_cast<int>(layout.chains.size());
  size_t largest = from->A->size1 * from->A->size2;
  for (const chain &c : layout.chains)
    largest = std::max(largest, static_cast<size_t>(c.outputs) * std::max(c.outputs, c.states));
  std::vector<double> buffer(largest);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      im_get_A(from, i, j, buffer.data());
      im_set_A(to, i, j, buffer.data());
    }
    im_get_B(from, i, buffer.data());
    im_set_B(to, i, buffer.data());
    if (layout.chains[i].code != IM_CONTINUOUS) continue;
    for (int s = 0; s < layout.chains[i].states; ++s) {
      im_get_cov(from, i, s, buffer.data());
      im_set_cov(to, i, s, buffer.data());
    }
  }
  im_get_T(from, buffer.data());
  im_set_T(to, buffer.data());
  im_get_Pi(from, buffer.data());
  im_set_Pi(to, buffer.data());
}

}  // namespace

// What im_working_bytes says against what a fit allocates: the records from
// the constructors, plus the larger of the E-step's and the M-step's
// scratch.  Each operation holds all its scratch until it returns, so the
// bytes it allocated are its peak.  Never below; at most kSlack above.
TEST_F(Allocation, EstimateHoldsAgainstTheBytesAllocated) {
  // "A few percent": what the estimate may overstate.
  constexpr double kSlack = 0.03;
  for (const layout_case &layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const int N = static_cast<int>(layout.chains.size());
    const std::vector<double> n = column(layout.chains, &chain::states);
    const std::vector<double> m = column(layout.chains, &chain::outputs);
    const std::vector<double> codes = codes_of(layout.chains);
    const fit_records source = random_records(layout);

    reset(0);
    fixtures::model_ptr model(im_new(N, n.data(), m.data(), codes.data()));
    ASSERT_NE(model, nullptr);
    copy_parameters(source.model.get(), model.get(), layout);
    im_update_influence(model.get());
    fixtures::sequence_ptr seq(imseq_new(model.get(), layout.L));
    ASSERT_NE(seq, nullptr);
    gsl_matrix_memcpy(seq->obs, source.seq->obs);
    const double records = gate.bytes;

    double estep = 0, mstep = 0;
    for (int iteration = 0; iteration < 2; ++iteration) {
      im_clear_stats(model.get());
      reset(0);
      ASSERT_EQ(im_estep(model.get(), seq.get()), IM_SUCCESS);
      estep = std::fmax(estep, gate.bytes);
      reset(0);
      im_loglik(model.get(), seq.get());
      EXPECT_EQ(gate.count, 0) << "im_loglik allocates";
      ASSERT_EQ(im_mstep(model.get()), IM_SUCCESS);
      mstep = std::fmax(mstep, gate.bytes);
    }
    const double peak = records + std::fmax(estep, mstep);
    const double estimate = im_working_bytes(N, n.data(), m.data(), codes.data(), layout.L);
    EXPECT_GE(estimate, peak);
    EXPECT_LE(estimate, peak * (1 + kSlack));
  }
}

// A whole fit with the k-th allocation refused, for every k: the step that
// meets the refusal reports it (null or IM_ENOMEM) and no other does; a
// failed operation leaves both records as they were; the fit is then torn
// down as the gateway would, and LeakSanitizer checks that nothing is lost.
TEST_F(Allocation, EveryRefusedAllocationOfAFitIsReported) {
  for (const layout_case &layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const int N = static_cast<int>(layout.chains.size());
    const std::vector<double> n = column(layout.chains, &chain::states);
    const std::vector<double> m = column(layout.chains, &chain::outputs);
    const std::vector<double> codes = codes_of(layout.chains);
    trellfit::set_allocation_gate(nullptr, nullptr);
    const fit_records source = random_records(layout);
    trellfit::set_allocation_gate(&record_allocation, &gate);

    for_every_refusal([&] {
      influence_model *model = im_new(N, n.data(), m.data(), codes.data());
      EXPECT_EQ(model == nullptr, gate.refused) << "im_new";
      if (model == nullptr) return;
      copy_parameters(source.model.get(), model, layout);
      EXPECT_EQ(im_update_influence(model), IM_SUCCESS);
      EXPECT_FALSE(gate.refused) << "a setter or im_update_influence allocated";
      im_sequence *seq = imseq_new(model, layout.L);
      EXPECT_EQ(seq == nullptr, gate.refused) << "imseq_new";
      if (seq == nullptr) {
        im_free(model);
        return;
      }
      gsl_matrix_memcpy(seq->obs, source.seq->obs);
      gsl_matrix_memcpy(seq->states, source.seq->states);
      for (gsl_matrix *t : {seq->alpha, seq->beta, seq->scale, seq->gamma, seq->obslik})
        gsl_matrix_set_all(t, 0.25);

      const struct {
        const char *name;
        std::function<int()> run;
      } steps[] = {
          {"im_clear_stats", [&] { return im_clear_stats(model); }},
          {"im_estep", [&] { return im_estep(model, seq); }},
          {"im_loglik", [&] { return std::isfinite(im_loglik(model, seq)) ? IM_SUCCESS : -1; }},
          {"im_mstep", [&] { return im_mstep(model); }},
      };
      bool failed = false;
      for (int iteration = 0; iteration < 2 && !failed; ++iteration)
        for (const auto &step : steps) {
          const snapshot before = snapshot_of(model, seq);
          const bool was_refused = gate.refused;
          const int rc = step.run();
          if (gate.refused && !was_refused) {
            EXPECT_EQ(rc, IM_ENOMEM) << step.name;
            EXPECT_TRUE(snapshot_of(model, seq).bytes == before.bytes)
                << step.name << " changed the records and failed";
            failed = true;
            break;
          }
          EXPECT_EQ(rc, IM_SUCCESS) << step.name;
        }
      im_free(model);
      imseq_free(seq);
    });
  }
}

// The other operations that take scratch: each reports a refusal and
// leaves what it would write unchanged.
TEST_F(Allocation, EveryRefusedAllocationOfAnOperationIsReported) {
  trellfit::set_allocation_gate(nullptr, nullptr);
  const layout_case &layout = kLayouts[1];
  const fit_records records = random_records(layout);
  influence_model *model = records.model.get();
  im_sequence *seq = records.seq.get();
  // A wide matrix takes the transposed path of the pseudo-inverse.
  std::vector<double> wide = {2, 0, 1, 0, 3, 1}, wide_result(6, -1.0);
  gsl_matrix_view A = gsl_matrix_view_array(wide.data(), 2, 3);
  gsl_matrix_view Ap = gsl_matrix_view_array(wide_result.data(), 3, 2);
  std::vector<double> mean = {0.5, -1}, cov = {2, 0.3, 0.3, 1}, draws(8, -1.0), x = {1, 2, 0, 1},
                      lik(2, -1.0);
  gsl_vector_view mu = gsl_vector_view_array(mean.data(), 2);
  gsl_matrix_view C = gsl_matrix_view_array(cov.data(), 2, 2);
  gsl_matrix_view D = gsl_matrix_view_array(draws.data(), 2, 4);
  gsl_matrix_view X = gsl_matrix_view_array(x.data(), 2, 2);
  gsl_vector_view out = gsl_vector_view_array(lik.data(), 2);
  trellfit::set_allocation_gate(&record_allocation, &gate);

  const struct {
    const char *name;
    std::function<int()> run;
    std::function<std::vector<unsigned char>()> written;
  } operations[] = {
      {"pinv_svd", [&] { return pinv_svd(&A.matrix, &Ap.matrix); },
       [&] {
         snapshot s;
         s.add(&Ap.matrix);
         return s.bytes;
       }},
      {"gauss_lik", [&] { return gauss_lik(&mu.vector, &C.matrix, &X.matrix, &out.vector); },
       [&] {
         snapshot s;
         s.add(&out.vector);
         return s.bytes;
       }},
      {"sample_gaussian", [&] { return sample_gaussian(4, &mu.vector, &C.matrix, &D.matrix); },
       [&] {
         snapshot s;
         s.add(&D.matrix);
         return s.bytes;
       }},
      {"im_obslik", [&] { return im_obslik(model, seq); },
       [&] { return snapshot_of(model, seq).bytes; }},
      {"im_sample", [&] { return im_sample(model, seq); },
       [&] { return snapshot_of(model, seq).bytes; }},
  };
  for (const auto &op : operations) {
    SCOPED_TRACE(op.name);
    for_every_refusal([&] {
      const std::vector<unsigned char> before = op.written();
      const int rc = op.run();
      if (gate.refused) {
        EXPECT_EQ(rc, IM_ENOMEM);
        EXPECT_TRUE(op.written() == before) << "changed what it writes and failed";
      } else {
        EXPECT_EQ(rc, IM_SUCCESS);
      }
    });
  }
}

// The diagnosis of a broken forward pass still names the place when its
// two small arrays cannot be had, and says no cause.
TEST_F(Allocation, RefusedForwardFaultDiagnosisKeepsThePlace) {
  trellfit::set_allocation_gate(nullptr, nullptr);
  const layout_case &layout = kLayouts[1];
  const fit_records records = random_records(layout);
  ASSERT_EQ(im_estep(records.model.get(), records.seq.get()), IM_SUCCESS);
  gsl_matrix_set(records.seq->scale, 1, 0, 0.0);  // chain 0's total at step 1
  trellfit::set_allocation_gate(&record_allocation, &gate);
  for_every_refusal([&] {
    im_forward_fault fault;
    const int rc = im_find_forward_fault(records.model.get(), records.seq.get(), &fault);
    EXPECT_EQ(fault.step, 1);
    EXPECT_EQ(fault.chain, 0);
    EXPECT_EQ(fault.total, 0.0);
    if (gate.refused) {
      EXPECT_EQ(rc, IM_ENOMEM);
      EXPECT_EQ(fault.cause, IM_FAULT_NONE);
    } else {
      EXPECT_EQ(rc, IM_SUCCESS);
      EXPECT_NE(fault.cause, IM_FAULT_NONE);
    }
  });
}

// imwin_new returns null, and imwin_advance null with the window where it
// was, when their memory cannot be had.
TEST_F(Allocation, EveryRefusedAllocationOfAWindowIsReported) {
  trellfit::set_allocation_gate(nullptr, nullptr);
  const layout_case &layout = kLayouts[1];
  const fit_records records = random_records(layout);
  trellfit::set_allocation_gate(&record_allocation, &gate);
  constexpr int kBuffer = 10, kWidth = 4, kPastTheEnd = 8;  // 8 + 4 > 10: a move to the front
  for_every_refusal([&] {
    im_window *window = imwin_new(records.model.get(), kBuffer, kWidth);
    EXPECT_EQ(window == nullptr, gate.refused) << "imwin_new";
    if (window == nullptr) return;
    gsl_matrix_set_all(window->seq->obs, 0.5);
    const int start = window->start;
    const snapshot before = snapshot_of(records.model.get(), window->seq);
    const im_sequence *view = imwin_advance(window, kPastTheEnd);
    if (gate.refused) {
      EXPECT_EQ(view, nullptr) << "imwin_advance";
      EXPECT_EQ(window->start, start);
      EXPECT_TRUE(snapshot_of(records.model.get(), window->seq).bytes == before.bytes);
    } else {
      EXPECT_NE(view, nullptr);
    }
    imwin_free(window);
  });
}
