#include <gtest/gtest.h>
#include "base/cp866.h"
TEST(Base, Builds) { EXPECT_EQ(zelkor::UpperChar('a'), 'A'); }
