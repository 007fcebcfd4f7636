/*
 * Checks that interning gives each distinct text one address, which stays valid and unchanged
 * while ten thousand further texts make the pool grow.
 */
#include "compat/text_pool.h"

#include <gmock/gmock.h>

#include <string>

namespace pondrix {
namespace {

TEST(TextPool, KeepsOneStableCopyPerDistinctText) {
  TextPool pool;
  const char* first = pool.intern("12.345");
  const char* other = pool.intern("12.346");
  for (int i = 0; i < 10000; ++i) pool.intern(std::to_string(i));  // forces rehashing
  EXPECT_EQ(pool.intern("12.345"), first);
  EXPECT_STREQ(first, "12.345");
  EXPECT_STREQ(other, "12.346");
  EXPECT_NE(first, other);
}

}  // namespace
}  // namespace pondrix
