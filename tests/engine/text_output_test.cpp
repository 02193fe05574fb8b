// Byte-exact formats of the forward-backward dump and the two listings.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_nan.h>
#include <gsl/gsl_vector.h>
#include <gtest/gtest.h>

#include "model_builder.h"
#include "trellfit.h"

namespace {

// Frees a sequence when its pointer goes out of scope, which also covers a test that an ASSERT
// leaves early.
struct record_deleter {
  void operator()(im_sequence *s) const { imseq_free(s); }
};
using fixtures::model_ptr;
using sequence_ptr = std::unique_ptr<im_sequence, record_deleter>;

// The chain count comes from n_states alone. The other two vectors are passed as bare pointers, so
// they must hold at least as many entries.
model_ptr make_model(const std::vector<double> &n_states, const std::vector<double> &m_outputs,
                     const std::vector<double> &codes) {
  return model_ptr(
      im_new(static_cast<int>(n_states.size()), n_states.data(), m_outputs.data(), codes.data()));
}

// Everything a writer sends to a stream.
std::string capture(const std::function<void(FILE *)> &write) {
  char *data = nullptr;
  size_t size = 0;
  // The stream writes to a growing buffer in memory. data and size can be relied on only after a
  // flush or close, so fclose must come before the string is built.
  FILE *stream = open_memstream(&data, &size);
  write(stream);
  std::fclose(stream);
  std::string text(data, size);
  std::free(data);
  return text;
}

std::string dump_of(const im_sequence *seq) {
  return capture([seq](FILE *f) { EXPECT_EQ(imseq_print_fb(f, seq), 0); });
}
std::string listing_of(const influence_model *model) {
  return capture([model](FILE *f) { EXPECT_EQ(im_print(f, model), 0); });
}
std::string data_listing_of(const im_sequence *seq) {
  return capture([seq](FILE *f) { EXPECT_EQ(imseq_print_data(f, seq), 0); });
}

std::string printed(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Fills every table so that the value at step t and stacked state s is
// table_base + first_step + t + s / 10, whatever the table's orientation.
void fill_tables(im_sequence *seq, double first_step) {
  struct table {
    gsl_matrix *m;
    // True where rows are steps and columns are stacked states; false for the opposite layout.
    bool step_rows;
    double base;
  };
  const table tables[] = {{seq->obslik, false, 0},
                          {seq->alpha, true, 10},
                          {seq->scale, true, 20},
                          {seq->beta, false, 30},
                          {seq->gamma, true, 40}};
  for (const table &tab : tables) {
    const size_t steps = tab.step_rows ? tab.m->size1 : tab.m->size2;
    const size_t states = tab.step_rows ? tab.m->size2 : tab.m->size1;
    for (size_t t = 0; t < steps; ++t)
      for (size_t s = 0; s < states; ++s) {
        // The tens tell the table, the units the step and the first decimal the state. With
        // first_step 0, alpha at step 1 and state 2 gets 10 + 0 + 1 + 0.2 = 11.2. Values stay
        // distinct for fewer than ten states and ten steps.
        const double v =
            tab.base + first_step + static_cast<double>(t) + static_cast<double>(s) / 10;
        if (tab.step_rows)
          gsl_matrix_set(tab.m, t, s, v);
        else
          gsl_matrix_set(tab.m, s, t, v);
      }
  }
}

// The smallest layout: a table's single step becomes one line, a blank follows each value, and an
// extra newline closes the block.
TEST(ForwardBackwardDump, TwoStatesOneStepGivesHeadingLineAndEmptyLinePerBlock) {
  model_ptr model = make_model({2}, {2}, {100});
  sequence_ptr seq(imseq_new(model.get(), 1));
  gsl_matrix_set(seq->obslik, 0, 0, 0.5);
  gsl_matrix_set(seq->obslik, 1, 0, 1.0);
  gsl_matrix_set(seq->alpha, 0, 0, 0.25);
  gsl_matrix_set(seq->alpha, 0, 1, 0.75);
  gsl_matrix_set_all(seq->scale, 2.0);
  gsl_matrix_set_all(seq->beta, 1.0);
  gsl_matrix_set(seq->gamma, 0, 0, 0.125);
  gsl_matrix_set(seq->gamma, 0, 1, 0.875);

  EXPECT_EQ(dump_of(seq.get()),
            "#### obslik ####\n0.500000 1.000000 \n\n"
            "#### alpha ####\n0.250000 0.750000 \n\n"
            "#### scale ####\n2.000000 2.000000 \n\n"
            "#### beta ####\n1.000000 1.000000 \n\n"
            "#### gamma ####\n0.125000 0.875000 \n\n");
}

// obslik and beta hold one column per step, the others one row per step;
// every block must still give one line per step in stacked-state order.
TEST(ForwardBackwardDump, EveryLineIsOneTimeStepInEveryBlock) {
  // One plus two states stack to three, so with two steps obslik and beta are 3 by 2 and the other
  // tables 2 by 3. A writer that walked rows in both layouts would print three lines of two values
  // for obslik.
  model_ptr model = make_model({1, 2}, {2, 3}, {100, 100});
  sequence_ptr seq(imseq_new(model.get(), 2));
  fill_tables(seq.get(), 0);

  EXPECT_EQ(dump_of(seq.get()),
            "#### obslik ####\n"
            "0.000000 0.100000 0.200000 \n"
            "1.000000 1.100000 1.200000 \n\n"
            "#### alpha ####\n"
            "10.000000 10.100000 10.200000 \n"
            "11.000000 11.100000 11.200000 \n\n"
            "#### scale ####\n"
            "20.000000 20.100000 20.200000 \n"
            "21.000000 21.100000 21.200000 \n\n"
            "#### beta ####\n"
            "30.000000 30.100000 30.200000 \n"
            "31.000000 31.100000 31.200000 \n\n"
            "#### gamma ####\n"
            "40.000000 40.100000 40.200000 \n"
            "41.000000 41.100000 41.200000 \n\n");
}

TEST(ForwardBackwardDump, NegativeLargeAndNotANumberValuesKeepTheirBlank) {
  model_ptr model = make_model({6}, {2}, {100});
  sequence_ptr seq(imseq_new(model.get(), 1));
  gsl_matrix_set_all(seq->obslik, 0.0);
  gsl_matrix_set_all(seq->alpha, 0.0);
  gsl_matrix_set_all(seq->scale, 0.0);
  gsl_matrix_set_all(seq->beta, 0.0);
  // Width 8 is a minimum: -0.25 takes nine characters and widens the line, while nan is padded to
  // eight. 0.0078125 lies exactly halfway between two six-decimal values and rounds to the even
  // digit, giving 0.007812.
  const double gamma[] = {-0.25, 12.5, std::nan(""), -std::nan(""), -0.0, 0.0078125};
  for (size_t s = 0; s < 6; ++s) gsl_matrix_set(seq->gamma, 0, s, gamma[s]);

  const std::string dump = dump_of(seq.get());
  const std::string gamma_block =
      "#### gamma ####\n-0.250000 12.500000      nan     -nan -0.000000 0.007812 \n\n";
  // Stops before the subtraction below, which is unsigned and would wrap to a huge offset if the
  // dump were shorter than the block.
  ASSERT_GE(dump.size(), gamma_block.size());
  EXPECT_EQ(dump.substr(dump.size() - gamma_block.size()), gamma_block);
}

// A window's view shares a longer sequence's storage, so its rows are
// strided; it must be written with its own length only.
TEST(ForwardBackwardDump, ViewOfSomeStepsIsWrittenWithItsOwnLength) {
  model_ptr model = make_model({2, 1}, {2, 2}, {100, 100});
  sequence_ptr whole(imseq_new(model.get(), 5));
  fill_tables(whole.get(), 0);
  sequence_ptr expected(imseq_new(model.get(), 2));
  // Starting at 2 gives step 0 here the values of step 2 in the whole sequence, for instance 12.0
  // in alpha's first column.
  fill_tables(expected.get(), 2);

  const size_t S = 3;
  // Steps 2 and 3 are cut out: the offset is a column for obslik and beta, a row for the rest. The
  // views keep the row stride of the longer tables, so code that assumed packed rows would read
  // wrong values from obslik.
  gsl_matrix_view obslik = gsl_matrix_submatrix(whole->obslik, 0, 2, S, 2);
  gsl_matrix_view alpha = gsl_matrix_submatrix(whole->alpha, 2, 0, 2, S);
  gsl_matrix_view scale = gsl_matrix_submatrix(whole->scale, 2, 0, 2, S);
  gsl_matrix_view beta = gsl_matrix_submatrix(whole->beta, 0, 2, S, 2);
  gsl_matrix_view gamma = gsl_matrix_submatrix(whole->gamma, 2, 0, 2, S);
  // A shallow copy in which only the five table pointers are replaced, so the dump's step count
  // has to come from the tables' sizes. The copy owns nothing and must not go to imseq_free, and
  // the matrix views above must outlive its use.
  im_sequence view = *whole;
  view.obslik = &obslik.matrix;
  view.alpha = &alpha.matrix;
  view.scale = &scale.matrix;
  view.beta = &beta.matrix;
  view.gamma = &gamma.matrix;

  EXPECT_EQ(dump_of(&view), dump_of(expected.get()));
}

// Long enough to fill the writer's buffer many times over.
TEST(ForwardBackwardDump, EqualsOneFprintfPerValueOnALargeSequence) {
  // 1500 steps of 7 states in 5 tables make 52,500 values, each at least nine bytes with its
  // blank, so more than 470,000 bytes.
  const size_t L = 1500;
  model_ptr model = make_model({3, 4}, {2, 2}, {100, 100});
  sequence_ptr seq(imseq_new(model.get(), static_cast<int>(L)));
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // About 1 value in 100 is NaN, 4 are negative and 5 range up to 10,000, so fields wider than
  // eight characters are mixed with the usual ones.
  auto value = [&]() {
    const double u = unit(random);
    if (u < 0.01) return std::nan("");
    if (u < 0.05) return -unit(random);
    if (u < 0.10) return unit(random) * 1e4;
    return unit(random);
  };
  // The order must match headings and transposed below, since the index b selects from all three.
  gsl_matrix *const tables[] = {seq->obslik, seq->alpha, seq->scale, seq->beta, seq->gamma};
  for (gsl_matrix *m : tables)
    for (size_t r = 0; r < m->size1; ++r)
      for (size_t c = 0; c < m->size2; ++c) gsl_matrix_set(m, r, c, value());

  const std::string expected = capture([&](FILE *f) {
    const char *headings[] = {"#### obslik ####\n", "#### alpha ####\n", "#### scale ####\n",
                              "#### beta ####\n", "#### gamma ####\n"};
    const bool transposed[] = {true, false, false, true, false};
    for (int b = 0; b < 5; ++b) {
      std::fputs(headings[b], f);
      for (size_t t = 0; t < L; ++t) {
        for (size_t s = 0; s < 7; ++s)
          std::fprintf(
              f, "%8.6f ",
              transposed[b] ? gsl_matrix_get(tables[b], s, t) : gsl_matrix_get(tables[b], t, s));
        std::fputc('\n', f);
      }
      std::fputc('\n', f);
    }
  });
  EXPECT_EQ(dump_of(seq.get()), expected);
}

// ---- model listing ----

// Chain 0 continuous (2 states, 2 outputs), chain 1 discrete (3 states,
// 2 symbols); T(i,j) differs from 1 so that influence is not A.
model_ptr make_listed_model() {
  // Chain pairs (0,1) and (1,0) carry the factors 2 and 0.5. The first row of the (0,1) block, 0.2
  // 0.3 0.5, is therefore listed as 0.4 0.6 1.0, and 0.5 0.5 in the (1,0) block becomes 0.25 0.25.
  return fixtures::build_model({{{2, 2, 99}, {3, 2, 100}},
                                {{0, 0, {0.9, 0.1, 0.2, 0.8}},
                                 {0, 1, {0.2, 0.3, 0.5, 0.1, 0.1, 0.8}},
                                 {1, 0, {0.5, 0.5, 0.25, 0.75, 1, 0}},
                                 {1, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}}},
                                {1, 2, 0.5, 1},
                                {0.25, 0.75, 0.2, 0.3, 0.5},
                                {{1.5, -2.0, 1234.5, -100.25}, {0.1, 0.9, 0.5, 0.5, 0.8, 0.2}},
                                {{0, 0, {1, 0.5, 0.5, 2}}, {0, 1, {3, 0, 0, 4}}}});
}

// A listing with placeholder parameters, for tests of its structure.
model_ptr make_plain_model(const std::vector<double> &n_states,
                           const std::vector<double> &m_outputs, const std::vector<double> &codes) {
  // The listed parameters are overwritten, so the text does not depend on what the constructor
  // leaves. They are not normalised: with three states the prior sums to 1.5.
  model_ptr model = make_model(n_states, m_outputs, codes);
  gsl_vector_set_all(model->Pi, 0.5);
  gsl_matrix_set_all(model->influence, 0.25);
  for (size_t i = 0; i < n_states.size(); ++i) {
    gsl_matrix_set_all(model->B[i], 0.5);
    // cov is touched only for code 99, because chains with other codes have no matrices to fill.
    if (codes[i] == 99)
      for (size_t s = 0; s < static_cast<size_t>(n_states[i]); ++s)
        gsl_matrix_set_all(model->cov[i][s], 1.0);
  }
  return model;
}

TEST(ModelListing, WritesEverySectionInOrder) {
  model_ptr model = make_listed_model();
  // Fields are at least eight wide with no separator, so 1234.5000 and -100.2500 touch. In the
  // covariance section the matrices of a chain's states stand side by side: a line holds row r of
  // state 0, a tab, row r of state 1 and a tab.
  EXPECT_EQ(listing_of(model.get()),
            "this influence model has 2 chains\n"
            "number of states for each chain  2 \n 3 \n\n"
            "number of outputs for each chain  2 \n 2 \n\n"
            "the prior is\n  0.2500  0.7500  0.2000  0.3000  0.5000\n"
            "the influence matrix is\n"
            "  0.9000  0.1000  0.4000  0.6000  1.0000\n"
            "  0.2000  0.8000  0.2000  0.2000  1.6000\n"
            "  0.2500  0.2500  1.0000  0.0000  0.0000\n"
            "  0.1250  0.3750  0.0000  1.0000  0.0000\n"
            "  0.5000  0.0000  0.0000  0.0000  1.0000\n"
            "\n"
            "the output matrices are\n"
            "B[0]\n"
            "  1.5000 -2.0000\n"
            "1234.5000-100.2500\n"
            "\n"
            "B[1]\n"
            "  0.1000  0.9000\n"
            "  0.5000  0.5000\n"
            "  0.8000  0.2000\n"
            "\n"
            "covariance matrices are\n"
            "cov[0]\n"
            "  1.0000  0.5000\t  3.0000  0.0000\t\n"
            "  0.5000  2.0000\t  0.0000  4.0000\t\n"
            "\n"
            "\n");
}

// The count lines are the bytes gsl_vector_fprintf writes with "%2.0f ".
TEST(ModelListing, CountLinesAreWhatGslVectorFprintfWrites) {
  // Counts of one, two and three digits try the minimum width of two: 1 is padded, 12 fits and 100
  // widens its field.
  model_ptr model = make_plain_model({2, 12, 1}, {3, 1, 100}, {100, 100, 100});
  const std::string state_counts =
      capture([&](FILE *f) { gsl_vector_fprintf(f, model->n_states, "%2.0f "); });
  const std::string output_counts =
      capture([&](FILE *f) { gsl_vector_fprintf(f, model->m_outputs, "%2.0f "); });
  // Pins the library's own text first, so the comparison below rests on known bytes.
  ASSERT_EQ(state_counts, " 2 \n12 \n 1 \n");
  ASSERT_EQ(output_counts, " 3 \n 1 \n100 \n");

  const std::string expected_head =
      "this influence model has 3 chains\n"
      "number of states for each chain " +
      state_counts + "\n" + "number of outputs for each chain " + output_counts + "\n" +
      "the prior is\n";
  EXPECT_EQ(listing_of(model.get()).substr(0, expected_head.size()), expected_head);
}

// Only chains not coded d have a covariance section; a chain with another
// code (67, upper-case C) has no matrices and keeps only its header.
TEST(ModelListing, CovarianceSectionByTypeCode) {
  struct listing_case {
    std::vector<double> codes;
    std::string tail;
  };
  // With 100 and 99 only chain 1 is printed. Its one output makes each state's matrix a single
  // value, so two values share the line; a blank line for the chain and one for the section
  // follow. With 67 the header of chain 0 is followed by those blank lines alone.
  const listing_case cases[] = {
      {{100, 100}, "B[1]\n  0.5000\n  0.5000\n\ncovariance matrices are\n\n"},
      {{100, 99}, "covariance matrices are\ncov[1]\n  1.0000\t  1.0000\t\n\n\n"},
      {{67, 100}, "covariance matrices are\ncov[0]\n\n\n"},
  };
  for (const listing_case &c : cases) {
    model_ptr model = make_plain_model({2, 2}, {2, 1}, c.codes);
    const std::string listing = listing_of(model.get());
    ASSERT_GE(listing.size(), c.tail.size());
    EXPECT_EQ(listing.substr(listing.size() - c.tail.size()), c.tail) << "codes " << c.codes[0];
  }
}

TEST(ModelListing, PriorValuesOfMoreThanEightCharactersRunTogether) {
  model_ptr model = make_plain_model({3}, {2}, {100});
  // The first two values need nine characters against a width of eight, which leaves no blank
  // between them; 0.5 is still padded.
  const double Pi[] = {1234.5, -100.25, 0.5};
  im_set_Pi(model.get(), Pi);
  const std::string listing = listing_of(model.get());
  EXPECT_NE(listing.find("the prior is\n1234.5000-100.2500  0.5000\nthe influence matrix is\n"),
            std::string::npos);
}

// ---- data listing ----

TEST(DataListing, OneLinePerStepWithStatesThenObservationRows) {
  // A continuous chain contributes one observation column per output and a discrete chain a single
  // one, so a line has 2 states and then 2 + 1 observations.
  model_ptr model = make_model({2, 3}, {2, 4}, {99, 100});
  sequence_ptr seq(imseq_new(model.get(), 2));
  const double obs0[] = {1.5, -0.25};
  const double symbol0[] = {2};
  // NaN is padded to ten characters, while 12345.125000 already has twelve and follows it without
  // a blank.
  const double obs1[] = {std::nan(""), 12345.125};
  imseq_set_state(seq.get(), 0, 0, 1);
  imseq_set_state(seq.get(), 1, 0, 2);
  imseq_set_state(seq.get(), 0, 1, 0);
  imseq_set_obs(seq.get(), 0, 0, obs0);
  imseq_set_obs(seq.get(), 1, 0, symbol0);
  imseq_set_obs(seq.get(), 0, 1, obs1);

  // Entries never set hold the constructor's NaN.
  const std::string unset_state = printed("%10.2f", GSL_NAN);
  // Chain 1 has neither a state nor an observation at step 1. Formatting the NaN here leaves its
  // sign and spelling to the platform.
  const std::string unset_obs = printed("%10.6f", GSL_NAN);
  EXPECT_EQ(data_listing_of(seq.get()),
            "      1.00      2.00  1.500000 -0.250000  2.000000\n"
            "      0.00" +
                unset_state + "       nan12345.125000" + unset_obs + "\n");
}

TEST(DataListing, OneStepGivesOneLineAndNothingElse) {
  model_ptr model = make_model({2}, {3}, {100});
  sequence_ptr seq(imseq_new(model.get(), 1));
  // The symbol is printed as a number in one column, although the chain has three symbols.
  const double symbol[] = {0};
  imseq_set_state(seq.get(), 0, 0, 1);
  imseq_set_obs(seq.get(), 0, 0, symbol);
  EXPECT_EQ(data_listing_of(seq.get()), "      1.00  0.000000\n");
}

}  // namespace
