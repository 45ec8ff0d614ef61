// A request read into the records value by value, as the JSON parser meets
// the values (nlohmann-json's SAX events): no document is built. Each field
// is encoded when its value is read; a name given twice in one object stops
// the reading at once. The refusals are those of the whole document read
// first and encoded after: broken JSON and names given twice, in the order
// of the text, before any value that does not fit; among those, the top value
// that is no object, then record_hex, then adjustment_hex, then the first
// field in the order of the text (a table of too many entries before its
// entries).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "codec/field_encoding.hpp"
#include "codec/refusals.hpp"
#include "vornax21.hpp"

namespace vornax21::json_codec::detail {

// A refusal as the codec gives it: the field's path ("request" for the
// request as a whole), the reason and its kind.
struct Refusal {
  std::string field;
  std::string detail;
  std::string_view kind;
};

class RequestReader {
 public:
  // Starts `request` from the defaults (spaces, zeros in numeric fields).
  explicit RequestReader(Request& request);

  // Reads a whole text; false when the parser stopped (duplicate() or
  // failure() says why).
  bool read(std::string_view text);

  // A text position for the parser: it moves a pointer to the next byte it
  // reads, so that the reader knows where the parser is when an event comes.
  class Cursor {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    Cursor() = default;
    Cursor(const char* at, const char** seen) : at_(at), seen_(seen) {}
    reference operator*() const { return *at_; }
    Cursor& operator++() {
      *seen_ = ++at_;
      return *this;
    }
    Cursor operator++(int) {
      Cursor before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Cursor& other) const { return at_ == other.at_; }

   private:
    const char* at_ = nullptr;
    const char** seen_ = nullptr;
  };

  // The parser's events; each returns false to stop the parser.
  bool null() { return value({Json::value_t::null}); }
  bool boolean(bool) { return value({Json::value_t::boolean}); }
  bool number_integer(Json::number_integer_t) { return value({Json::value_t::number_integer}); }
  bool number_unsigned(Json::number_unsigned_t n) { return value({Json::value_t::number_unsigned, n}); }
  bool number_float(Json::number_float_t, const std::string& text) { return value({Json::value_t::number_float, 0, text}); }
  bool string(std::string& text) { return value({Json::value_t::string, 0, text}); }
  bool binary(Json::binary_t&) { return value({Json::value_t::binary}); }
  bool start_object(std::size_t = 0) { return open(true); }
  bool start_array(std::size_t = 0) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(const std::string& name);
  template <class Error>
  bool parse_error(std::size_t, const std::string&, const Error& error) {
    if constexpr (std::is_base_of_v<Json::parse_error, Error>)
      failure_ = {std::string_view(error.what()).find("surrogate") != std::string_view::npos ? Failure::lone_surrogate
                                                                                              : Failure::not_json,
                  error.byte};
    else if constexpr (std::is_base_of_v<Json::out_of_range, Error>) failure_ = {Failure::number_too_large, 0};
    else failure_ = {Failure::unreadable, 0};
    return false;
  }

  // A value that is neither an array nor an object.
  bool value(const Value& v);

  // Why the parser stopped, when it did: a name given twice, or the text is
  // not JSON or nests too deep (at byte `byte`, counted from 1, of the
  // parser's reading; 0 for a document given whole).
  const std::optional<Refusal>& duplicate() const { return duplicate_; }
  enum class Failure : std::uint8_t { none, not_json, lone_surrogate, too_deep, number_too_large, unreadable };
  struct ParseFailure {
    Failure failure = Failure::none;
    std::size_t byte = 0;
  };
  const ParseFailure& failure() const { return failure_; }

  // After the last event of a text read whole: lays the whole records given
  // as hex under the named fields, and gives the refusal, if any.
  std::optional<Refusal> finish();
  // Whether the request sets adjustment_factor (by name or through adjustment_hex).
  bool factor_given() const { return factor_given_; }

 private:
  // What the value that comes next is for.
  enum class Slot : std::uint8_t {
    ignored,         // nothing: a value of a refused name, or inside one
    request,         // the request as a whole (the text's one value)
    field,           // a field's value, into `dest`
    table,           // the list of a table's entries
    entry,           // one entry of a table
    record_hex,      // the whole CalcRecord as hex
    adjustment_hex,  // the whole AdjustmentBlock as hex
    raw_member,      // a member of the object given for a field
  };
  struct Target {
    Target(Slot slot_ = Slot::ignored, const Field* field_ = nullptr, char* dest_ = nullptr,
           std::uint8_t* written_ = nullptr, const Table* table_ = nullptr, int entry_ = 0)
        : slot(slot_), field(field_), dest(dest_), written(written_), table(table_), entry(entry_) {}
    Slot slot;
    const Field* field;
    char* dest;             // field: its bytes
    std::uint8_t* written;  // field: its marks (which bytes the named fields set)
    const Table* table;
    int entry;
    Place place() const { return {field != nullptr ? field->name : std::string_view{}, table, entry}; }
  };
  // An object or array open in the text.
  enum class Role : std::uint8_t { other, request, table, entry, raw };
  struct Frame {
    Role role = Role::other;
    bool object = false;
    std::uint64_t known = 0;          // objects: the names of fields given so far, one bit each
    // objects: the other names given so far (a set: a text of a megabyte may
    // give a hundred thousand), and the current one when it is one of them
    std::unordered_set<std::string> others;
    std::string other;
    std::string_view name;            // objects: the current name, when it is a field's
    bool name_known = false;
    std::size_t elements = 0;         // arrays: the elements read so far
    Target member;                    // request, entry: what the current name's value is for
    Target owner;                     // table, entry, raw: the table (and entry), or the field, it is given for
    RawObject raw;                    // raw: what the object holds
    bool refused_before = false;      // table: a field was refused before the table
    std::string_view current_name() const { return name_known ? name : std::string_view(other); }
  };

  Target next() const;
  // Takes a value for `t`: encodes it into its field, or refuses it there.
  void take(const Target& t, const Value& v);
  bool open(bool object);
  bool close();
  void element_done();
  // A name of the layout: its bit among the names of its object, and its
  // spelling (bit -1 for a name the layout does not know).
  struct Known {
    int bit = -1;
    std::string_view name;
  };
  static Known known_field(std::span<const Field> fields, const Field* f) {
    if (f == nullptr) return {};
    return {static_cast<int>(f - fields.data()), f->name};
  }
  Known request_member(std::string_view name, Target& member);
  Known entry_member(const Frame& entry, std::string_view name, Target& member);
  bool refuse_duplicate(std::string_view name);
  void refuse(std::string path, std::string detail, std::string_view kind = json_codec::kind::bad_value);
  void refuse_request(Json::value_t type);
  template <class Encode>
  void store(const Target& t, Encode&& encode);
  void read_hex(const Value& v, bool record);

  Request& request_;
  std::vector<Frame> frames_;  // at most json_codec::max_depth
  const char* text_ = nullptr;  // the text being read, and the byte after the last one the parser took
  const char* seen_ = nullptr;
  std::optional<Refusal> duplicate_, not_object_, record_hex_refusal_, adjustment_hex_refusal_, field_refusal_;
  ParseFailure failure_;
  bool factor_given_ = false;
  bool record_hex_given_ = false, adjustment_hex_given_ = false;
  std::array<char, sizeof(VORNAX21_CalcRecord)> record_hex_{};
  std::array<char, sizeof(VORNAX21_AdjustmentBlock)> adjustment_hex_{};
  std::array<std::uint8_t, sizeof(VORNAX21_CalcRecord)> calc_written_{};
  std::array<std::uint8_t, sizeof(VORNAX21_AdjustmentBlock)> adjustment_written_{};
};

// Gives a parsed document to the reader as the parser would have read it.
void read_document(const Json& document, RequestReader& reader);

}  // namespace vornax21::json_codec::detail
