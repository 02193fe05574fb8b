/*
 * Builds a one-chain model, checks its chain count and frees it.
 */
#include <gtest/gtest.h>
#include "trellfit.h"
TEST(Smoke, Builds) {
  const double n[] = {2}, m[] = {3}, c[] = {100};
  influence_model *model = im_new(1, n, m, c);
  EXPECT_EQ(im_nchains(model), 1u);
  im_free(model);
}
