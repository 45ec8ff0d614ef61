/*
 * Builds benchmark requests from a seeded random sequence and checks that they calculate as
 * planned. generate chooses a path for each request, by weight or as told, and make fills the
 * record: Builder writes a well-formed request, then make overwrites the fields that steer it to
 * its path. The draws of one corpus come from one generator in sequence, so a draw added or
 * removed changes the requests after it. check_corpus runs the finished requests in place and
 * tests their return codes against the path's list.
 */
#include "corpus.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#include "decimal/zoned.hpp"
#include "support/random.hpp"

namespace vornax21::bench {
namespace {

namespace cr = layout::calc_record;
namespace ce = layout::code_entry;
namespace le = layout::line_entry;

// The weights must add up to 100, or a roll of 1 to 100 in generate could run past the table.
constexpr Path kPaths[] = {
    {"split-rate", 15, "03 04 05"},
    {"low-count", 15, "06 14"},
    {"variant-a", 15, "00 01 02"},
    {"variant-b", 10, "09 11 02"},
    {"variant-c", 25, "07 08 02"},
    {"variant-d", 10, "12 13 02"},
    {"rejected", 8, "10 15 16 20 35 40 70 85"},
    {"refused", 2, "90 91"},
};
// Same order as the rows of kPaths, since make and generate go from one to the other by position.
enum PathIndex { split_rate, low_count, variant_a, variant_b, variant_c, variant_d, rejected, refused };

// The tests' splitmix64, whose sequence is the same on every machine, with
// the draws the corpus makes.
class Random : public testing::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // A whole number in lo..hi.
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  bool percent(int p) { return between(1, 100) <= p; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) { return items[next() % N]; }
};

// `value` (below 10^width) as `width` digits, zero-filled on the left.
std::string digits(long value, int width) {
  std::string s(static_cast<std::size_t>(width), '0');
  decimal::write_digits(reinterpret_cast<unsigned char*>(s.data()), s.size(), static_cast<std::uint64_t>(value));
  return s;
}

// `prefix` followed by `value` as `width` digits ("2024" and 7 as "202407").
std::string tagged(std::string_view prefix, long value, int width) {
  std::string s(prefix);
  s.append(digits(value, width));
  return s;
}

class Builder {
 public:
  Builder(Sample& s, Random& r) : s_(s), r_(r), view_(s.calc) {}

  void set(const Field& f, std::string_view v, int entry = 0) { view_.set_text(f, v, entry); }
  void number(const Field& f, long v, int entry = 0) { set(f, digits(v, f.width), entry); }

  // A well-formed code-table request on the entry route, variant C.
  void entry_route(int entries, int lines, char option_flag) {
    static constexpr const char* kTypes[] = {"329", "339", "327", "337", "32G", "33K", "32P", "33H"};
    set(cr::type_code, r_.pick(kTypes));
    set(cr::option_flag, std::string(1, option_flag));
    number(cr::option_count, r_.between(1, 12));
    set(cr::rate_indicator, std::string(1, static_cast<char>('0' + r_.between(0, 3))));
    const int month = r_.between(1, 12);
    // At most 28, so the day exists in February too.
    const int end_day = r_.between(1, 28);
    const std::string month_text = tagged("2024", month, 2);
    set(cr::end_date, tagged(month_text, end_day, 2));
    // Never after the end day and in the same month, so the dates lie 0 to 27 days apart.
    const int start_day = r_.percent(30) ? end_day : r_.between(1, end_day);
    set(cr::start_date, tagged(month_text, start_day, 2));
    static constexpr char kLevels[] = "STUVWX123456";
    // Zeros go into all six entries of both tables first, so the entries that the loops below
    // leave out hold digits too.
    for (int i = 1; i <= 6; ++i) {
      number(ce::entry_count, 0, i);
      number(ce::entry_weight, 0, i);
      number(ce::entry_amount, 0, i);
      number(le::line_count, 0, i);
      number(le::line_unit_amount, 0, i);
      number(le::line_amount, 0, i);
    }
    for (int i = 1; i <= entries; ++i) {
      set(ce::entry_code, tagged("E", r_.between(0, 9999), 4), i);
      std::string group = tagged(r_.percent(50) ? "1" : "2", r_.between(0, 999), 3);
      // An index rather than pick, which would count the terminating NUL of kLevels as a
      // thirteenth item. A finished code looks like 1042U.
      group.push_back(kLevels[r_.between(0, 11)]);
      set(ce::group_code, group, i);
      number(ce::entry_count, r_.between(1, 9), i);
      number(ce::entry_weight, r_.between(5000, 20000), i);
    }
    for (int i = 1; i <= lines; ++i) {
      set(le::line_code, tagged("L", r_.between(0, 999), 3), i);
      // the first line alone reaches the line total of the entry route
      number(le::line_count, i == 1 ? r_.between(5, 8) : r_.between(1, 6), i);
      number(le::line_unit_amount, r_.between(1000, 60000), i);
    }
    number(cr::flat_amount, 0);
    number(cr::limit_used_amount, 0);
    number(cr::limit_amount, 0);
    // The used amount is at most 90000 and the limit at least 100000, so the limit is never used
    // up beforehand.
    if (r_.percent(20)) {  // a caller limit, sometimes tight enough to cancel the excess
      number(cr::limit_amount, r_.between(100000, 9000000));
      number(cr::limit_used_amount, r_.between(0, 90000));
    }
    RecordView(s_.adjustment).set_text(layout::adjustment_block::adjustment_factor, digits(r_.between(9000, 11000), 6));
  }

 private:
  Sample& s_;
  Random& r_;
  RecordView view_;
};

void make(Sample& s, PathIndex p, Random& r) {
  s.path = &kPaths[p];
  Builder b(s, r);
  switch (p) {
    case split_rate:
      b.entry_route(1, 1, 'N');
      b.set(cr::type_code, r.percent(50) ? "322" : "332");
      b.set(cr::rate_indicator, r.percent(10) ? "1" : r.percent(50) ? "0" : "2");
      break;
    case low_count:
      b.entry_route(r.between(1, 3), r.between(1, 2), 'N');
      b.number(le::line_count, r.between(0, 2), 1);
      b.number(le::line_count, r.between(0, 2), 2);
      if (r.percent(20)) b.set(cr::flat_suppress_class, "B");
      break;
    case variant_a: b.entry_route(1, r.between(2, 6), 'N'); break;
    case variant_b: b.entry_route(1, r.between(2, 6), 'Y'); break;
    case variant_c: b.entry_route(r.between(2, 6), r.between(2, 6), 'N'); break;
    case variant_d: b.entry_route(r.between(2, 6), r.between(2, 6), 'Y'); break;
    case rejected:
      b.entry_route(r.between(2, 4), r.between(2, 4), 'N');
      switch (r.between(0, 7)) {
        case 0: b.set(cr::type_code, "999"); break;
        case 1: b.set(cr::option_flag, "Y"); b.number(cr::option_count, 0); break;
        case 2: b.number(ce::entry_count, 60, 1); break;
        case 3: b.set(cr::option_flag, "X"); break;
        case 4: b.set(cr::type_code, "322"); b.set(cr::rate_indicator, "7"); break;
        case 5: b.set(cr::start_date, "20991231"); break;
        case 6: b.set(cr::type_code, "332"); b.set(ce::entry_code, "", 1); break;
        case 7: b.set(le::line_code, "", 1); break;
      }
      break;
    case refused:
      b.entry_route(r.between(2, 4), r.between(2, 4), 'N');
      if (r.percent(50)) b.set(ce::entry_weight, "01 000", 1);  // not a number
      else b.set(le::line_unit_amount, "999999999", 1);      // a line amount beyond 9 digits
      break;
  }
}

}  // namespace

std::span<const Path> paths() { return kPaths; }

std::vector<Sample> generate(const Path* path, std::size_t count, unsigned seed) {
  Random r(seed);
  std::vector<Sample> out(count);
  for (Sample& s : out) {
    int p = 0;
    if (path != nullptr) {
      // The index is the distance from the start of kPaths, so `path` must point into the span
      // from paths(), not to a copy of a row.
      p = static_cast<int>(path - kPaths);
    } else {  // the mixed corpus: each path by its weight
      // A roll of 50 loses 15 three times and leaves 5, within the weight 10 of variant-b, which
      // thus gets the rolls 46 to 55.
      int roll = r.between(1, 100);
      while (roll > kPaths[p].weight) roll -= kPaths[p++].weight;
    }
    make(s, static_cast<PathIndex>(p), r);
  }
  return out;
}

// Leaves results in the records it has run, and needs samples whose path is set, as generate does.
long check_corpus(std::span<Sample> samples) {
  for (std::size_t k = 0; k < samples.size(); ++k) {
    Sample& s = samples[k];
    s.calculate();
    const VORNAX21_CalcRecord first = s.calc;
    s.calculate();
    const std::string_view code = s.return_code();
    // Any code of the path will do, so for rejected this does not tell whether a given defect got
    // its own code.
    if (std::memcmp(&first, &s.calc, sizeof first) != 0 || s.path->codes.find(code) == std::string_view::npos)
      return static_cast<long>(k);
  }
  return -1;
}

}  // namespace vornax21::bench
