// The subscript guard: an index outside 1..6 stops the call with error 153,
// reported to the installed handler. No input reaches it, so it is tested
// on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "driver/subscript_guard.hpp"
#include "vornax21.h"

namespace {

void reporting_handler(int32_t error_number, const char* source_name, int32_t statement_position) {
  std::fprintf(stderr, "handler: error %d in %s at %d\n", static_cast<int>(error_number), source_name,
               static_cast<int>(statement_position));
  std::exit(3);
}

void returning_handler(int32_t, const char*, int32_t) {}

void use_index_zero() {
  vornax21::driver::check_subscript(0);
}
constexpr int kUseLine = __LINE__ - 2;

// The expected texts keep to the regular expressions GoogleTest has on every
// platform (Windows has no character classes).
TEST(SubscriptGuardDeathTest, DefaultHandlerWritesOneLineAndAborts) {
  EXPECT_DEATH(use_index_zero(), "run-time error 153 \\(subscript out of range\\) in subscript_guard_test.cpp at line " +
                                     std::to_string(kUseLine));
}

TEST(SubscriptGuardDeathTest, InstalledHandlerGetsNumberSourceAndLine) {
  EXPECT_EXIT(
      {
        VORNAX21_set_error_handler(&reporting_handler);
        use_index_zero();
      },
      testing::ExitedWithCode(3), "handler: error 153 in subscript_guard_test.cpp at " + std::to_string(kUseLine));
}

// A library compiled on Windows has its source names with backslashes.
TEST(SubscriptGuardDeathTest, HandlerGetsTheFileNameWithoutWindowsFolders) {
  EXPECT_EXIT(
      {
        VORNAX21_set_error_handler(&reporting_handler);
        vornax21::driver::check_subscript(7, "C:\\build\\src/driver\\entry.cpp", 42);
      },
      testing::ExitedWithCode(3), "handler: error 153 in entry.cpp at 42");
}

TEST(SubscriptGuardDeathTest, AHandlerThatReturnsCannotResumeTheCall) {
  EXPECT_DEATH(
      {
        VORNAX21_set_error_handler(&returning_handler);
        vornax21::driver::check_subscript(-1);
      },
      "");
}

TEST(SubscriptGuard, IndexesOneToSixPass) {
  for (int16_t i = 1; i <= 6; ++i) vornax21::driver::check_subscript(i);
  SUCCEED();
}

TEST(SubscriptGuard, SetHandlerReturnsThePreviousOne) {
  const VORNAX21_error_handler original = VORNAX21_set_error_handler(&returning_handler);
  EXPECT_NE(original, nullptr);
  EXPECT_EQ(VORNAX21_set_error_handler(nullptr), &returning_handler);
  EXPECT_EQ(VORNAX21_set_error_handler(nullptr), original);  // NULL restored the default
}

}  // namespace
