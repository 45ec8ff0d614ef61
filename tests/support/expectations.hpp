// Table-driven expectations on a calculated request, as parameterised
// tests: each row is a test of its own, named after what it shows, so that
// a failure names its row and --gtest_filter runs one.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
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

// A row as gtest prints it: by what it shows.
inline void PrintTo(const Expectation& e, std::ostream* out) { *out << e.what; }

inline void check(const Expectation& e) {
  const Case got = e.request.calculated();
  EXPECT_EQ(got.return_code(), e.code) << e.what;
  for (const Edit& f : e.fields)
    EXPECT_EQ(got.get(f.field, f.entry), f.bytes) << e.what << ": " << f.field << (f.entry ? "[" : "")
                                                  << (f.entry ? std::to_string(f.entry) + "]" : "");
}

// "a blank line code ends the loop" as a test name: a_blank_line_code_ends_the_loop.
inline std::string row_name(std::string_view what) {
  std::string name;
  for (char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
    else if (!name.empty() && name.back() != '_') name.push_back('_');
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for rows with a `what`.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return row_name(info.param.what);
  }
};

// A table of expectations, one test per row.
class Expectations : public ::testing::TestWithParam<Expectation> {};

}  // namespace vornax21::testing
