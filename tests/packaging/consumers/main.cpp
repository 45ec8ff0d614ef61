// Calculates the typical request through vornax21.hpp, setting fields by
// name, and prints the returned figures. Exits 1 when the CMake package, the
// header and the loaded library disagree on the version.
#include <vornax21.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct Value {
  std::string_view field;
  int entry;  // 1..6 for table fields, 0 otherwise
  std::string_view text;
};

// Two entries and two lines are filled; the lines are worth 4 x 150.00 + 8 x 325.00 = 3200.00.
// Numeric fields not listed here keep the zeros that main writes first.
constexpr Value kTypicalRequest[] = {
    {"type_code", 0, "329"},          {"option_flag", 0, "N"},          {"rate_indicator", 0, "0"},
    {"start_date", 0, "20240101"},    {"end_date", 0, "20240131"},      {"entry_code", 1, "A0001"},
    {"group_code", 1, "1000S"},       {"entry_count", 1, "010"},        {"entry_weight", 1, "010000"},
    {"entry_code", 2, "A0002"},       {"group_code", 2, "2000T"},       {"entry_count", 2, "005"},
    {"entry_weight", 2, "012500"},    {"line_code", 1, "L001"},         {"line_count", 1, "004"},
    {"line_unit_amount", 1, "000015000"}, {"line_code", 2, "L002"},     {"line_count", 2, "008"},
    {"line_unit_amount", 2, "000032500"},
};

// A numeric field as a decimal: "000039988" with 2 decimals is 399.88.
std::string decimal(std::string_view digits, int scale) {
  // Index of the first decimal digit: 9 digits at scale 2 give 7. There must be at least one digit
  // before the point, or the unsigned arithmetic here and below wraps.
  const std::size_t point = digits.size() - static_cast<std::size_t>(scale);
  std::size_t first = digits.find_first_not_of('0');
  // Keeps one zero when the whole part is all zeros: "000000005" at scale 2 has its first nonzero
  // digit at 8, past the point at 7, so it starts at 6 and gives 0.05.
  if (first == std::string_view::npos || first >= point) first = point - 1;
  std::string out(digits.substr(first, point - first));
  if (scale > 0) out.append(1, '.').append(digits.substr(point));
  return out;
}

// Entry 0 stands for a field outside the tables and leaves the label without an index.
void print(const vornax21::RecordView& record, const vornax21::Field& f, int entry = 0) {
  std::string label(f.name);
  if (entry > 0) label.append(1, '[').append(std::to_string(entry)).append(1, ']');
  const std::string_view text = record.text(f, entry);
  const std::string value = f.numeric() ? decimal(text, f.scale) : std::string(text);
  std::printf("%-18s %s\n", label.c_str(), value.c_str());
}

}  // namespace

int main() {
  // Held as strings so that the comparisons below look at characters, not pointers.
  const std::string header = VORNAX21_VERSION_STRING;
  const std::string library = VORNAX21_version();
  if (header != PACKAGE_VERSION || library != header || VORNAX21_version_number() != VORNAX21_VERSION_NUMBER) {
    std::fprintf(stderr, "versions disagree: CMake package %s, header %s (%d), library %s (%d)\n", PACKAGE_VERSION,
                 header.c_str(), VORNAX21_VERSION_NUMBER, library.c_str(), VORNAX21_version_number());
    return 1;
  }

  namespace calc = vornax21::layout::calc_record;
  namespace code = vornax21::layout::code_entry;
  namespace line = vornax21::layout::line_entry;
  vornax21::Request request;
  // The one view both fills the request and, after calculate, reads the results.
  const vornax21::RecordView record = request.record();
  // The zeros go in before the typical values, which they would otherwise overwrite. Table fields
  // are addressed per entry, counted from 1.
  for (const vornax21::Table& t : vornax21::layout::tables)
    for (int entry = 1; entry <= t.count; ++entry)
      for (const vornax21::Field& f : vornax21::layout::fields_of(t.entry))
        if (f.numeric()) record.set_text(f, std::string(f.width, '0'), entry);
  for (const vornax21::Field& f : vornax21::layout::calc_record_fields)
    if (f.numeric()) record.set_text(f, std::string(f.width, '0'));
  for (const Value& v : kTypicalRequest) record.set_text(record.field(v.field), v.text, v.entry);
  // The factor lies in the adjustment block, outside the record, so it needs a view of its own;
  // "010000" is 1.0000.
  vornax21::RecordView(request.adjustment).set_text(vornax21::layout::adjustment_block::adjustment_factor, "010000");

  request.calculate();
  // The precision stops the output at the array's size, so no terminating null is needed.
  std::printf("%-18s %.*s\n", "version_id", static_cast<int>(sizeof request.version.version_id),
              request.version.version_id);
  print(record, calc::return_code);
  print(record, calc::line_count_1_3);
  print(record, calc::line_count_total);
  for (int entry : {1, 2}) print(record, code::entry_amount, entry);
  for (int entry : {1, 2}) print(record, line::line_amount, entry);
  print(record, calc::excess_amount);
  print(record, calc::total_amount);
  return 0;
}
