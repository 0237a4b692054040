#include "tests/harness/harness.hpp"
TEST_CASE(smoke) { CHECK(1 == 1); }
