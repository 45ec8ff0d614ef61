// The trace of the calculation as an observer receives it: typed events that
// carry what happened (the operands and values of a check, a value exact or
// rounded, stored or refused, the add-on's cell), procedures entered and
// left in pairs, and a refusal that closes the procedures still open.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "trace/explain.hpp"
#include "support/conformance_vectors.hpp"
#include "support/request_builder.hpp"

namespace vornax21::testing {
namespace {

using trace::Event;

// Keeps the events, with their own copy of the bytes a check looked at (an
// event's views are valid only while it is recorded).
struct Recorder : trace::Observer {
  std::vector<Event> events;
  std::deque<std::string> texts;
  void record(const Event& e) override {
    events.push_back(e);
    if (auto* check = std::get_if<trace::Check>(&events.back()))
      for (trace::Operand* o : {&check->left, &check->right}) o->text = texts.emplace_back(o->text);
  }

  template <class E, class Match>
  const E* find(Match match) const {
    for (const Event& e : events)
      if (const E* typed = std::get_if<E>(&e); typed != nullptr && match(*typed)) return typed;
    return nullptr;
  }
};

Recorder traced(const Case& sent) {
  Recorder r;
  Case c = sent;
  EXPECT_EQ(trace::explain(&c.calc, &c.version, &c.adjustment, r), 0);
  // the traced call gives the bytes of the untraced one
  const Case untraced = sent.calculated();
  EXPECT_EQ(std::memcmp(&c.calc, &untraced.calc, sizeof c.calc), 0);
  return r;
}

// Every Leave answers the last open Enter; `closed` tells whether it was the
// refusal that closed it.
void expect_balanced(const Recorder& r, bool closed_by_refusal) {
  std::vector<trace::Enter> open;
  bool refused = false;
  for (const Event& e : r.events) {
    if (const auto* enter = std::get_if<trace::Enter>(&e)) {
      EXPECT_FALSE(refused) << "a procedure entered after the refusal";
      open.push_back(*enter);
    } else if (const auto* leave = std::get_if<trace::Leave>(&e)) {
      ASSERT_FALSE(open.empty());
      EXPECT_EQ(leave->procedure, open.back().procedure);
      EXPECT_EQ(leave->entry, open.back().entry);
      EXPECT_EQ(leave->closed_by_refusal, refused);
      open.pop_back();
    } else if (std::holds_alternative<trace::Refused>(e)) {
      refused = true;
    } else {
      EXPECT_FALSE(refused) << "an event after the refusal other than the procedures it closes";
    }
  }
  EXPECT_TRUE(open.empty());
  EXPECT_EQ(refused, closed_by_refusal);
}

TEST(Trace, ChecksCarryTheirOperandsAndValues) {
  const Recorder r = traced(typical_request());
  const auto* low_count = r.find<trace::Check>([](const trace::Check& c) { return c.left.name == "line_count_total"; });
  ASSERT_NE(low_count, nullptr);
  EXPECT_EQ(low_count->relation, trace::Relation::less);
  EXPECT_EQ(decimal::to_string(low_count->left.value), "12");
  EXPECT_EQ(low_count->right.name, "LOW_COUNT_LIMIT");
  EXPECT_EQ(decimal::to_string(low_count->right.value), "5");
  EXPECT_FALSE(low_count->holds);

  const auto* dates = r.find<trace::Check>([](const trace::Check& c) { return c.left.name == "start_date"; });
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates->left.text, "20240101");
  EXPECT_EQ(dates->right.text, "20240131");
  expect_balanced(r, false);
}

TEST(Trace, ValuesSayWhetherTheyWereRoundedAndStored) {
  const Recorder r = traced(typical_request());
  const auto* adjusted = r.find<trace::Computed>([](const trace::Computed& c) { return c.target.name == "adjusted_part"; });
  ASSERT_NE(adjusted, nullptr);  // 1.0000 x 0.77082 x 385.49 = 297.1434018
  EXPECT_EQ(adjusted->rounding, trace::Rounding::rounded);
  EXPECT_EQ(adjusted->store, trace::Store::stored);
  EXPECT_EQ(decimal::to_string(adjusted->stored), "297.14");
  const auto* result = r.find<trace::Computed>([](const trace::Computed& c) { return c.target.name == "entry_result_c"; });
  ASSERT_NE(result, nullptr);  // a sum of cents is exact
  EXPECT_EQ(result->rounding, trace::Rounding::exact);
  // the add-on's cell: row 1 from rate_indicator "0", level 1 from the key "S"
  const auto* addon = r.find<trace::AddonLookup>([](const trace::AddonLookup& a) { return a.level_key == 'S'; });
  ASSERT_NE(addon, nullptr);
  EXPECT_EQ(addon->row, 1);
  EXPECT_EQ(addon->level, 1);
  EXPECT_EQ(decimal::to_string(addon->amount), "14.39");
}

// A value that does not fit is shown refused, the refusal follows it, and the
// procedures under way are closed by it, innermost first.
TEST(Trace, ARefusalClosesTheOpenProcedures) {
  const Recorder r = traced(typical_request().with({{"line_count", "999", 1}, {"line_unit_amount", "999999999", 1}}));
  const auto* product =
      r.find<trace::Computed>([](const trace::Computed& c) { return c.store == trace::Store::refused; });
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->target.name, "weighted_base");
  const auto* refusal = r.find<trace::Refused>([](const trace::Refused&) { return true; });
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->code, "91");
  EXPECT_EQ(refusal->reason, trace::RefusalReason::too_wide);
  expect_balanced(r, true);
  const auto* closed = std::get_if<trace::Leave>(&r.events.back());
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->procedure, trace::Procedure::validate_and_dispatch);
}

TEST(Trace, AFieldThatIsNotNumericRefusesNamingIt) {
  const Recorder r = traced(typical_request().with({{"entry_weight", "01 000", 2}}));
  const auto* refusal = r.find<trace::Refused>([](const trace::Refused&) { return true; });
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->code, "90");
  EXPECT_EQ(refusal->field.name, "entry_weight");
  EXPECT_EQ(refusal->field.entry, 2);
  EXPECT_EQ(refusal->reason, trace::RefusalReason::not_numeric);
  expect_balanced(r, true);
}

// Every return code names the check it follows from, over every conformance
// case: the code's own test with the outcome that gives it, not merely the
// last test made before it (an unknown type code is decided by the set
// membership made before the base amounts; an excess is granted by its test,
// whatever the limit checks after it found).
TEST(Trace, EveryReturnCodeNamesTheCheckThatDecidedIt) {
  struct Decider {
    std::string_view left;  // the checked operand's name, without its entry
    trace::Relation relation;
    bool holds;
    std::string_view right = {};  // a set's name or members, where it tells one test from another
  };
  using R = trace::Relation;
  const Decider excess{"excess_difference", R::greater, true}, no_excess{"excess_difference", R::greater, false};
  const std::map<std::string, std::vector<Decider>> deciders{
      {"40", {{"start_date", R::greater, true}}},
      {"70", {{"entry_code", R::blank, true}}},
      {"85", {{"line_code", R::blank, true}}},
      {"15", {{"option_count", R::numeric, false}, {"option_count", R::equal, true}}},
      {"10", {{"type_code", R::one_of, false, "code-table codes"}}},
      {"35", {{"rate_indicator", R::one_of, false, "0 1 2 3"}}},
      {"03", {{"rate_indicator", R::one_of, true, "1 3"}}},
      {"04", {{"start_date", R::equal, false}}},
      {"05", {{"start_date", R::equal, true}}},
      {"06", {{"flat_amount", R::greater, false}}},
      {"14", {{"flat_amount", R::greater, true}}},
      {"20", {{"option_flag", R::one_of, false}}},
      {"16", {{"entry_count_total", R::greater, true}}},
      {"00", {no_excess}}, {"07", {no_excess}}, {"09", {no_excess}}, {"12", {no_excess}},
      {"01", {excess}}, {"08", {excess}}, {"11", {excess}}, {"13", {excess}},
      {"02", {{"limit_margin", R::less, true}, {"limit_used_amount", R::less, true}}},
  };
  std::map<std::string, std::size_t> seen;
  const ConformanceVectors& vectors = conformance_vectors();
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    Request request = vectors.request(k);
    Recorder r;
    trace::explain(&request.calc, &request.version, &request.adjustment, r);
    std::vector<const trace::Check*> checks;
    const trace::ReturnCode* code = nullptr;
    bool refused = false;
    for (const Event& e : r.events) {
      if (const auto* c = std::get_if<trace::Check>(&e)) checks.push_back(c);
      if (const auto* c = std::get_if<trace::ReturnCode>(&e)) code = c;
      refused = refused || std::holds_alternative<trace::Refused>(e);
    }
    if (refused) continue;  // "90" and "91": the refusal decides
    ASSERT_NE(code, nullptr) << "case " << k;
    const std::string rc(code->code);
    ++seen[rc];
    ASSERT_TRUE(deciders.contains(rc)) << "case " << k << ": " << rc;
    ASSERT_GE(code->decided_by, 1u) << "case " << k << ": " << rc;
    ASSERT_LE(code->decided_by, checks.size()) << "case " << k << ": " << rc;
    const trace::Check& c = *checks[code->decided_by - 1];
    bool matches = false;
    for (const Decider& d : deciders.at(rc))
      matches = matches || (c.left.name == d.left && c.relation == d.relation && c.holds == d.holds &&
                            (d.right.empty() || c.right.name == d.right || c.right.text == d.right));
    EXPECT_TRUE(matches) << "case " << k << ": " << rc << " decided by " << c.left.name << " (relation "
                         << static_cast<int>(c.relation) << ", holds " << c.holds << ")";
  }
  // Every code but the refusals' occurs among the cases.
  EXPECT_EQ(seen.size(), deciders.size());
}

}  // namespace
}  // namespace vornax21::testing
