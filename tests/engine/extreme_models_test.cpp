// Valid but extreme models: EM must run to the end, and a zero total shows
// up as NaN in the log-likelihood rather than as a crash or an error.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "fixtures.h"

using fixtures::chain;
using fixtures::make_random_model;
using fixtures::make_random_sequence;

namespace {

// What the first log-likelihood must look like. For finite, the later iterations are held to it as
// well; any leaves only the check against plus infinity.
enum class expect_ll { finite, nan_first, any };

// A null tweak leaves the random model as built; otherwise it edits the model in place before EM
// starts.
struct extreme_case {
  const char *name;
  std::vector<chain> chains;
  int L;
  std::function<void(influence_model *)> tweak;
  expect_ll first;
};

// Statistics add up over E-steps, so each iteration clears them first. The log-likelihood is taken
// before im_mstep changes the parameters, so entry i belongs to the model that entered iteration
// i.
std::vector<double> run_em(influence_model *model, im_sequence *seq, int iterations) {
  std::vector<double> lls;
  for (int i = 0; i < iterations; ++i) {
    im_clear_stats(model);
    im_estep(model, seq);
    lls.push_back(im_loglik(model, seq));
    im_mstep(model);
  }
  return lls;
}

// Discrete chains are skipped; only continuous ones get a covariance here.
void set_all_covariances(influence_model *model, double diagonal) {
  for (size_t i = 0; i < model->n_states->size; ++i) {
    if (gsl_vector_get(model->o_type, i) != IM_CONTINUOUS) continue;
    for (size_t s = 0; s < gsl_vector_get(model->n_states, i); ++s) {
      gsl_matrix_set_identity(model->cov[i][s]);
      gsl_matrix_scale(model->cov[i][s], diagonal);
    }
  }
}

}  // namespace

TEST(ExtremeModels, RunToTheEnd) {
  const std::vector<chain> mixed = {{2, 3, IM_DISCRETE}, {3, 2, IM_CONTINUOUS}};
  const std::vector<extreme_case> table = {
      {"one step", mixed, 1, nullptr, expect_ll::finite},
      {"zero column of T", mixed, 20,
       [](influence_model *m) {
         // Column 1 is zeroed for both source chains, so nothing predicts chain 1 after step 0 and
         // its total becomes 0 at step 1. The influence matrix has to be brought up to date after
         // T is edited.
         gsl_matrix_set(m->T, 0, 1, 0.0);
         gsl_matrix_set(m->T, 1, 1, 0.0);
         im_update_influence(m);
       },
       expect_ll::nan_first},
      {"zero prior of a chain", mixed, 20,
       [](influence_model *m) {
         // Entries 0 and 1 are chain 0's two states, so its total is already 0 at step 0.
         for (int s = 0; s < 2; ++s) gsl_vector_set(m->Pi, s, 0.0);
       },
       expect_ll::nan_first},
      {"tiny covariances", mixed, 20, [](influence_model *m) { set_all_covariances(m, 1e-300); },
       expect_ll::any},
      {"huge covariances", mixed, 20, [](influence_model *m) { set_all_covariances(m, 1e300); },
       expect_ll::any},
      {"near-singular covariances",
       {{2, 3, IM_CONTINUOUS}},
       20,
       [](influence_model *m) {
         for (int s = 0; s < 2; ++s) {
           // The matrix is all ones except for a first entry just above 1, which leaves a
           // determinant of about 1e-15.
           gsl_matrix_set_all(m->cov[0][s], 1.0);
           gsl_matrix_set(m->cov[0][s], 0, 0, 1.0 + 1e-15);
         }
       },
       expect_ll::any},
      {"one chain of one state", {{1, 2, IM_CONTINUOUS}}, 20, nullptr, expect_ll::finite},
      {"sixteen chains of one state", std::vector<chain>(16, chain{1, 2, IM_DISCRETE}), 20, nullptr,
       expect_ll::finite},
  };
  for (const extreme_case &c : table) {
    SCOPED_TRACE(c.name);
    auto model = make_random_model(c.chains, 3);
    if (c.tweak) c.tweak(model.get());
    auto seq = make_random_sequence(model.get(), c.chains, c.L, 4);
    const std::vector<double> lls = run_em(model.get(), seq.get(), 4);
    // NaN and minus infinity both pass here, because neither compares greater than 0.
    for (double ll : lls) EXPECT_FALSE(ll > 0 && std::isinf(ll));
    switch (c.first) {
      case expect_ll::finite:
        for (double ll : lls) EXPECT_TRUE(std::isfinite(ll)) << ll;
        break;
      case expect_ll::nan_first:
        EXPECT_TRUE(std::isnan(lls[0])) << lls[0];
        break;
      case expect_ll::any:
        break;
    }
  }
}
