// Table-driven expectations on a calculated request.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "support/request_builder.hpp"

namespace vornax21::testing {

// A request, the return code it must get and the fields it must return.
struct Expectation {
  const char* what;
  Case request;
  std::string_view code;
  std::vector<Edit> fields;
};

inline void check(const Expectation& e) {
  const Case got = e.request.calculated();
  EXPECT_EQ(got.return_code(), e.code) << e.what;
  for (const Edit& f : e.fields)
    EXPECT_EQ(got.get(f.field, f.entry), f.bytes) << e.what << ": " << f.field << (f.entry ? "[" : "")
                                                  << (f.entry ? std::to_string(f.entry) + "]" : "");
}

inline void check_all(std::initializer_list<Expectation> rows) {
  for (const Expectation& e : rows) check(e);
}

}  // namespace vornax21::testing
