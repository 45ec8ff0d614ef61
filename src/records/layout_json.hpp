// The library's own description of its records, as JSON text made at compile
// time from the field lists of vornax21.h: every field of the three records
// (table entries spelt out one by one, unused spans included) with its
// record, path, offset, length, picture, digits, scale, sign, role and
// description, the two tables, and the return codes with their meanings and
// outcomes.
//
// VORNAX21_layout() returns this text; the build also writes it to
// vornax21-layout.json beside the headers, for readers that do not load the
// library (the copybook, bindings generated at build time).
#pragma once

#include <cstddef>
#include <string_view>

#include "vornax21.hpp"

namespace vornax21::records::layout_json {

// Bumped when a key is renamed or removed; new keys do not bump it.
inline constexpr int kFormat = 1;

constexpr std::string_view record_key(Record r) {
  switch (r) {
    case Record::calc_record:
    case Record::code_entry:
    case Record::line_entry: return "calc";
    case Record::version_block: return "version";
    case Record::adjustment_block: return "adjustment";
  }
  return "";
}

constexpr std::string_view encoding_key(Encoding e) {
  switch (e) {
    case Encoding::NONE: return "none";
    case Encoding::TEXT: return "text";
    case Encoding::UNSIGNED: return "unsigned";
    case Encoding::SIGNED: return "signed";
  }
  return "";
}

constexpr std::string_view role_key(Role r) {
  switch (r) {
    case Role::NOT_USED: return "unused";
    case Role::INPUT: return "input";
    case Role::OUTPUT: return "output";
    case Role::INOUT: return "inout";
  }
  return "";
}

// The words of vornax21.h's description lists, by record and name.
struct Description {
  Record record;
  std::string_view name, text;
};

#define VORNAX21_D_(record, name, text) Description{Record::record, #name, text},
#define VORNAX21_CODE_(...) VORNAX21_D_(code_entry, __VA_ARGS__)
#define VORNAX21_LINE_(...) VORNAX21_D_(line_entry, __VA_ARGS__)
#define VORNAX21_CALC_(...) VORNAX21_D_(calc_record, __VA_ARGS__)
#define VORNAX21_VERSION_(...) VORNAX21_D_(version_block, __VA_ARGS__)
#define VORNAX21_ADJUSTMENT_(...) VORNAX21_D_(adjustment_block, __VA_ARGS__)
inline constexpr Description kDescriptions[] = {
    VORNAX21_CODE_ENTRY_DESCRIPTIONS(VORNAX21_CODE_) VORNAX21_LINE_ENTRY_DESCRIPTIONS(VORNAX21_LINE_)
        VORNAX21_CALC_RECORD_DESCRIPTIONS(VORNAX21_CALC_) VORNAX21_VERSION_BLOCK_DESCRIPTIONS(VORNAX21_VERSION_)
            VORNAX21_ADJUSTMENT_BLOCK_DESCRIPTIONS(VORNAX21_ADJUSTMENT_)};
#undef VORNAX21_D_

// The description of a field or table of `record`; empty when it has none.
constexpr std::string_view description_of(Record record, std::string_view name) {
  for (const Description& d : kDescriptions)
    if (d.record == record && d.name == name) return d.text;
  return {};
}

constexpr bool names_a_field(const Description& d) {
  for (const Field& f : layout::fields_of(d.record))
    if (f.name == d.name) return true;
  for (const Table& t : layout::tables)
    if (d.record == Record::calc_record && t.name == d.name) return true;
  return false;
}

constexpr bool printable(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return !text.empty();
}

// Every field and table has its words, each named once, in printable ASCII.
#define VORNAX21_D_(record, name, ...)                                   \
  static_assert(printable(description_of(Record::record, #name)),       \
                #record "." #name " needs its words in vornax21.h's description lists");
#define VORNAX21_CHECK_TABLE_(name, ...) VORNAX21_D_(calc_record, name)
VORNAX21_CODE_ENTRY_FIELDS(VORNAX21_CODE_)
VORNAX21_LINE_ENTRY_FIELDS(VORNAX21_LINE_)
VORNAX21_CALC_RECORD_FIELDS(VORNAX21_CALC_, VORNAX21_CHECK_TABLE_)
VORNAX21_VERSION_BLOCK_FIELDS(VORNAX21_VERSION_)
VORNAX21_ADJUSTMENT_BLOCK_FIELDS(VORNAX21_ADJUSTMENT_)
#undef VORNAX21_D_
#undef VORNAX21_CHECK_TABLE_
#undef VORNAX21_CODE_
#undef VORNAX21_LINE_
#undef VORNAX21_CALC_
#undef VORNAX21_VERSION_
#undef VORNAX21_ADJUSTMENT_

constexpr bool descriptions_name_fields_once() {
  for (std::size_t i = 0; i < std::size(kDescriptions); ++i) {
    if (!names_a_field(kDescriptions[i])) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (kDescriptions[j].record == kDescriptions[i].record && kDescriptions[j].name == kDescriptions[i].name)
        return false;
  }
  return true;
}
static_assert(descriptions_name_fields_once(), "a description names no field, or a field twice");

// Writes into `out`, or only counts when `out` is null.
struct Writer {
  char* out = nullptr;
  std::size_t size = 0;

  constexpr void put(char c) {
    if (out != nullptr) out[size] = c;
    ++size;
  }
  constexpr void raw(std::string_view s) {
    for (char c : s) put(c);
  }
  constexpr void number(long v) {
    if (v < 0) {
      put('-');
      v = -v;
    }
    char digits[20] = {};
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) put(digits[--n]);
  }
  // Names and meanings are printable ASCII; quotes and backslashes are escaped.
  constexpr void string(std::string_view s) {
    put('"');
    for (char c : s) {
      if (c == '"' || c == '\\') put('\\');
      put(c);
    }
    put('"');
  }
  constexpr void key(std::string_view k) {
    string(k);
    put(':');
  }
  constexpr void boolean(bool b) { raw(b ? "true" : "false"); }
};

// The COBOL picture of a field: X(n) for text and unused bytes, 9(n) with V
// and one 9 per implied decimal for numbers, S in front when signed:
// "X(5)", "9(3)", "9(7)V99", "S9(7)V99", "9(2)V9999".
constexpr void write_picture(Writer& w, const Field& f) {
  w.put('"');
  if (!f.numeric()) {
    w.raw("X(");
    w.number(f.width);
    w.put(')');
  } else {
    if (f.encoding == Encoding::SIGNED) w.put('S');
    const int whole = f.width - f.scale;
    if (whole > 0) {
      w.raw("9(");
      w.number(whole);
      w.put(')');
    }
    if (f.scale > 0) {
      w.put('V');
      for (int i = 0; i < f.scale; ++i) w.put('9');
    }
  }
  w.put('"');
}

// One field; `table` and `entry` are empty and 0 outside the tables.
constexpr void write_field(Writer& w, const Field& f, std::size_t offset, std::string_view table, int entry) {
  w.put('{');
  w.key("record");
  w.string(record_key(f.record));
  w.raw(",");
  w.key("path");
  w.put('"');
  if (entry != 0) {
    w.raw(table);
    w.put('[');
    w.number(entry);
    w.raw("].");
  }
  w.raw(f.name);
  w.put('"');
  w.raw(",");
  w.key("name");
  w.string(f.name);
  w.raw(",");
  w.key("table");
  if (entry != 0) w.string(table);
  else w.raw("null");
  w.raw(",");
  w.key("entry");
  if (entry != 0) w.number(entry);
  else w.raw("null");
  w.raw(",");
  w.key("offset");
  w.number(static_cast<long>(offset));
  w.raw(",");
  w.key("length");
  w.number(f.width);
  w.raw(",");
  w.key("picture");
  write_picture(w, f);
  w.raw(",");
  w.key("encoding");
  w.string(encoding_key(f.encoding));
  w.raw(",");
  w.key("digits");
  w.number(f.numeric() ? f.width : 0);
  w.raw(",");
  w.key("scale");
  w.number(f.scale);
  w.raw(",");
  w.key("signed");
  w.boolean(f.encoding == Encoding::SIGNED);
  w.raw(",");
  w.key("role");
  w.string(role_key(f.role));
  w.raw(",");
  w.key("description");
  w.string(description_of(f.record, f.name));
  w.put('}');
}

struct RecordInfo {
  std::string_view key, type;
  std::size_t length;
  Record record;
};

inline constexpr RecordInfo kRecords[] = {
    {"calc", "CalcRecord", sizeof(VORNAX21_CalcRecord), Record::calc_record},
    {"version", "VersionBlock", sizeof(VORNAX21_VersionBlock), Record::version_block},
    {"adjustment", "AdjustmentBlock", sizeof(VORNAX21_AdjustmentBlock), Record::adjustment_block},
};

constexpr std::string_view entry_type(Record r) { return r == Record::code_entry ? "CodeEntry" : "LineEntry"; }

// "rejected" and "refused" for the codes of their lists, "accepted" for the
// others; every code of the lists is one the library writes.
constexpr std::string_view outcome_of(std::string_view code) {
#define VORNAX21_C_(c) \
  if (code == c) return "rejected";
  VORNAX21_REJECTING_CODES(VORNAX21_C_)
#undef VORNAX21_C_
#define VORNAX21_C_(c) \
  if (code == c) return "refused";
  VORNAX21_REFUSING_CODES(VORNAX21_C_)
#undef VORNAX21_C_
  return "accepted";
}
#define VORNAX21_C_(c) static_assert(!return_code_meaning(c).empty(), c " is a return code of VORNAX21_RETURN_CODES");
VORNAX21_REJECTING_CODES(VORNAX21_C_)
VORNAX21_REFUSING_CODES(VORNAX21_C_)
#undef VORNAX21_C_

constexpr void write_layout(Writer& w) {
  w.put('{');
  w.key("format");
  w.number(kFormat);
  w.raw(",");
  w.key("library_version");
  w.string(VORNAX21_VERSION_STRING);
  w.raw(",");
  w.key("calc_version_id");
  w.string(VORNAX21_CALC_VERSION_ID);

  w.raw(",");
  w.key("records");
  w.put('[');
  for (std::size_t i = 0; i < std::size(kRecords); ++i) {
    if (i > 0) w.put(',');
    w.put('{');
    w.key("record");
    w.string(kRecords[i].key);
    w.raw(",");
    w.key("type");
    w.string(kRecords[i].type);
    w.raw(",");
    w.key("length");
    w.number(static_cast<long>(kRecords[i].length));
    w.put('}');
  }
  w.put(']');

  w.raw(",");
  w.key("tables");
  w.put('[');
  for (std::size_t i = 0; i < std::size(layout::tables); ++i) {
    const Table& t = layout::tables[i];
    if (i > 0) w.put(',');
    w.put('{');
    w.key("record");
    w.string("calc");
    w.raw(",");
    w.key("name");
    w.string(t.name);
    w.raw(",");
    w.key("type");
    w.string(entry_type(t.entry));
    w.raw(",");
    w.key("offset");
    w.number(t.offset);
    w.raw(",");
    w.key("entry_length");
    w.number(t.entry_width);
    w.raw(",");
    w.key("count");
    w.number(t.count);
    w.raw(",");
    w.key("description");
    w.string(description_of(Record::calc_record, t.name));
    w.raw(",");
    // The fields of one entry, offsets within the entry.
    w.key("fields");
    w.put('[');
    bool first = true;
    for (const Field& f : layout::fields_of(t.entry)) {
      if (!first) w.put(',');
      first = false;
      write_field(w, f, f.offset, {}, 0);
    }
    w.raw("]}");
  }
  w.put(']');

  // Every field in byte order, each table entry spelt out.
  w.raw(",");
  w.key("fields");
  w.put('[');
  bool first = true;
  const auto next = [&] {
    if (!first) w.put(',');
    first = false;
  };
  for (const RecordInfo& r : kRecords) {
    std::size_t tables_done = 0;
    for (const Field& f : layout::fields_of(r.record)) {
      // The tables lie between the fields that precede and follow them.
      while (r.record == Record::calc_record && tables_done < std::size(layout::tables) &&
             layout::tables[tables_done].offset < f.offset) {
        const Table& t = layout::tables[tables_done++];
        for (int entry = 1; entry <= t.count; ++entry)
          for (const Field& e : layout::fields_of(t.entry)) {
            next();
            write_field(w, e, t.entry_offset(entry) + e.offset, t.name, entry);
          }
      }
      next();
      write_field(w, f, f.offset, {}, 0);
    }
  }
  w.put(']');

  w.raw(",");
  w.key("return_codes");
  w.put('[');
  first = true;
#define VORNAX21_R_(code, name, meaning) \
  next();                                \
  w.raw("{");                            \
  w.key("code");                         \
  w.string(code);                        \
  w.raw(",");                            \
  w.key("name");                         \
  w.string(#name);                       \
  w.raw(",");                            \
  w.key("meaning");                      \
  w.string(meaning);                     \
  w.raw(",");                            \
  w.key("outcome");                      \
  w.string(outcome_of(code));            \
  w.raw("}");
  VORNAX21_RETURN_CODES(VORNAX21_R_)
#undef VORNAX21_R_
  w.raw("]}");
}

constexpr std::size_t text_size() {
  Writer counter;
  write_layout(counter);
  return counter.size;
}

struct Text {
  char chars[text_size() + 1];
  constexpr std::string_view view() const { return {chars, text_size()}; }
};

constexpr Text make_text() {
  Text t{};
  Writer w{t.chars};
  write_layout(w);
  t.chars[w.size] = '\0';
  return t;
}

// The description, NUL-terminated.
inline constexpr Text kText = make_text();

}  // namespace vornax21::records::layout_json
