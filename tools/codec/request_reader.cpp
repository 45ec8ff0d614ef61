/*
 * Takes JSON events and encodes each value straight into the request's records, without building a
 * document. A stack of frames mirrors the open objects and lists: key() resolves a name to a
 * target in the top frame, and next() tells the following value or container where it goes. Bad
 * values and unknown names are remembered while reading goes on; a repeated name or too deep a
 * nesting stops it. Encoded bytes are marked as written, and finish(), called after the reading,
 * uses the marks to lay whole-record hex under them. read_document sends the same events from a
 * parsed document.
 */
#include "codec/request_reader.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vornax21::json_codec::detail {

namespace {

using layout::adjustment_block::adjustment_factor;

constexpr std::string_view kRecordHex = "record_hex";
constexpr std::string_view kAdjustmentHex = "adjustment_hex";
constexpr std::string_view kRaw = "raw";
constexpr std::string_view kHex = "hex";

// The bits of the names a request object knows: its fields by their place in
// the field table, then the tables, the factor and the two hex records.
constexpr int kFieldCount = static_cast<int>(std::size(layout::calc_record_fields));
// Tables, factor and hex records take the bits after the fields, so each known name has a bit of
// its own in a request frame's mask. Entry and raw frames have their own masks and number from 0
// again.
constexpr int kTableBit = kFieldCount;
constexpr int kFactorBit = kTableBit + static_cast<int>(std::size(layout::tables));
constexpr int kRecordHexBit = kFactorBit + 1;
constexpr int kAdjustmentHexBit = kFactorBit + 2;
// The mask in key() has 64 bits, and a shift by 64 or more would be undefined; a layout that
// outgrows it fails to compile here.
static_assert(kAdjustmentHexBit < 64 && std::size(layout::code_entry_fields) < 64 &&
              std::size(layout::line_entry_fields) < 64);


}  // namespace

RequestReader::RequestReader(Request& request) : request_(request) {
  request_ = default_request();
  // open() refuses a frame beyond max_depth, so the stack does not outgrow this reservation.
  frames_.reserve(max_depth);
}

bool RequestReader::read(std::string_view text) {
  // Both cursors get the address of seen_; open() later takes its distance from text_ as the byte
  // at which nesting went too deep.
  text_ = seen_ = text.data();
  return Json::sax_parse(Cursor(text.data(), &seen_), Cursor(text.data() + text.size(), &seen_), this);
}

// Finds the target from the parent frame alone, so it must be asked before a new frame is pushed
// and before element_done() counts the value.
RequestReader::Target RequestReader::next() const {
  if (frames_.empty()) return {Slot::request};
  const Frame& parent = frames_.back();
  switch (parent.role) {
    case Role::request:
    case Role::entry: return parent.member;
    case Role::raw: return {Slot::raw_member};
    case Role::table: {
      // Entries beyond the table's size are not read: the table is refused.
      if (parent.elements >= parent.owner.table->count) return {};
      Target t{Slot::entry};
      t.table = parent.owner.table;
      // elements counts finished entries, while entries are numbered from 1: after three finished
      // ones the next is entry 4.
      t.entry = static_cast<int>(parent.elements) + 1;
      return t;
    }
    case Role::other: break;
  }
  return {};
}

// Called once a value is complete, with its own frame already popped if it had one, so back() is
// the parent. Just lists count; objects go by name.
void RequestReader::element_done() {
  if (!frames_.empty() && !frames_.back().object) ++frames_.back().elements;
}

// The first refusal stays, so the message is about the earliest fault met in reading order.
void RequestReader::refuse(std::string path, std::string detail, std::string_view kind) {
  if (!field_refusal_) field_refusal_ = Refusal{std::move(path), std::move(detail), kind};
}

void RequestReader::refuse_request(Json::value_t type) {
  not_object_ = Refusal{"request", "expected a JSON object, not " + type_name(type), json_codec::kind::bad_json};
}

// Runs an encoder and marks the field's bytes as written after it succeeds. An encoder that throws
// leaves them unmarked, and its error is kept if it is the first.
template <class Encode>
void RequestReader::store(const Target& t, Encode&& encode) {
  try {
    encode();
    std::memset(t.written, 1, t.field->width);
  } catch (const CodecError& e) {
    if (!field_refusal_) field_refusal_ = Refusal{e.field(), e.detail(), e.kind()};
  }
}

// Decodes into a side buffer and not into the record, because named fields may come before or
// after the hex in the text and must win in both cases; finish() merges the two.
void RequestReader::read_hex(const Value& v, bool record) {
  std::optional<Refusal>& refusal = record ? record_hex_refusal_ : adjustment_hex_refusal_;
  (record ? record_hex_given_ : adjustment_hex_given_) = true;
  try {
    if (record) decode_hex(v, record_hex_.size(), record_hex_.data(), {kRecordHex});
    else decode_hex(v, adjustment_hex_.size(), adjustment_hex_.data(), {kAdjustmentHex});
  } catch (const CodecError& e) {
    refusal = Refusal{e.field(), e.detail(), e.kind()};
  }
}

// Returns true even for a refused value: the parser goes on, and a later syntax error can still be
// found and reported first.
bool RequestReader::value(const Value& v) {
  take(next(), v);
  element_done();
  return true;
}

void RequestReader::take(const Target& t, const Value& v) {
  switch (t.slot) {
    case Slot::request: refuse_request(v.type); break;
    case Slot::field: store(t, [&] { encode_value(*t.field, v, t.dest, t.place()); }); break;
    case Slot::table: refuse(std::string(t.table->name), "expected a list of entries, not " + type_name(v.type)); break;
    case Slot::entry: refuse(t.place().path(), "expected an object, not " + type_name(v.type)); break;
    case Slot::record_hex:
    case Slot::adjustment_hex: read_hex(v, t.slot == Slot::record_hex); break;
    case Slot::raw_member: {
      Frame& raw = frames_.back();
      // A member under another name is dropped here, but key() has already counted it in
      // raw.members.
      if (!raw.name_known) break;
      (raw.name == kRaw ? raw.raw.raw : raw.raw.hex) =
          RawObject::Member{v.type, v.type == Json::value_t::string ? std::string(v.text) : std::string()};
      break;
    }
    case Slot::ignored: break;
  }
}

bool RequestReader::open(bool object) {
  // Refused before it costs a frame: the parser has just read the bracket
  // that goes one level too deep.
  if (frames_.size() >= max_depth) {
    failure_ = {Failure::too_deep, static_cast<std::size_t>(seen_ - text_)};
    return false;
  }
  const Target t = next();
  Frame frame;
  frame.object = object;
  if (object && t.slot == Slot::request) {
    frame.role = Role::request;
  } else if (object && t.slot == Slot::field) {
    frame.role = Role::raw;
    frame.owner = t;
  } else if (!object && t.slot == Slot::table) {
    frame.role = Role::table;
    frame.owner = t;
    // Remembers whether a refusal was there before the table, so that close() can tell it from one
    // raised by the table's own entries.
    frame.refused_before = field_refusal_.has_value();
  } else if (object && t.slot == Slot::entry) {
    frame.role = Role::entry;
    frame.owner = t;
  } else {
    // An object or a list where it is not what belongs there: taken as the
    // value it is (mostly refused); what it holds is not read.
    take(t, {object ? Json::value_t::object : Json::value_t::array});
  }
  // Pushed for an ignored container as well, so that close() has a frame to pop for each closing
  // bracket.
  frames_.push_back(std::move(frame));
  return true;
}

bool RequestReader::close() {
  const Frame& frame = frames_.back();
  if (frame.role == Role::raw) {
    const Target& t = frame.owner;
    // Encoded at the closing brace, when both possible members and their number are known.
    store(t, [&] { encode_raw(*t.field, frame.raw, t.dest, t.place()); });
  } else if (frame.role == Role::table && frame.elements > frame.owner.table->count && !frame.refused_before) {
    // Counted before its entries are read: this refusal comes first.
    const Table& table = *frame.owner.table;
    // Assigned directly and not through refuse(), which would keep an earlier refusal from inside
    // this table. With a count of 10 and 12 entries given the detail is "more than 10 entries
    // (12)".
    field_refusal_ = Refusal{std::string(table.name),
                             "more than " + std::to_string(table.count) + " entries (" + std::to_string(frame.elements) + ")",
                             json_codec::kind::bad_value};
  }
  frames_.pop_back();
  element_done();
  return true;
}

// Resolves a name in the request object: fills `member` with the place for its value and returns
// the bit and lasting name that key() uses to spot repeats.
RequestReader::Known RequestReader::request_member(std::string_view name, Target& member) {
  char* calc = reinterpret_cast<char*>(&request_.calc);
  if (name == adjustment_factor.name) {
    factor_given_ = true;
    member = {Slot::field, &adjustment_factor, reinterpret_cast<char*>(&request_.adjustment) + adjustment_factor.offset,
              adjustment_written_.data() + adjustment_factor.offset};
    return {kFactorBit, adjustment_factor.name};
  }
  if (name == kRecordHex) {
    member = {Slot::record_hex};
    return {kRecordHexBit, kRecordHex};
  }
  if (name == kAdjustmentHex) {
    factor_given_ = true;
    member = {Slot::adjustment_hex};
    return {kAdjustmentHexBit, kAdjustmentHex};
  }
  for (const Table& t : layout::tables) {
    if (t.name != name) continue;
    member = {Slot::table};
    member.table = &t;
    // The table's index comes from its address, so the loop has to take the tables by reference; a
    // copy would give a meaningless difference.
    return {kTableBit + static_cast<int>(&t - layout::tables), t.name};
  }
  const Field* f = layout::find_field(Record::calc_record, name);
  if (f == nullptr || !is_request_field(*f)) {
    refuse(std::string(name), "unknown field", json_codec::kind::unknown_field);
    member = {};
    return known_field(layout::calc_record_fields, f);
  }
  member = {Slot::field, f, calc + f->offset, calc_written_.data() + f->offset};
  return known_field(layout::calc_record_fields, f);
}

RequestReader::Known RequestReader::entry_member(const Frame& entry, std::string_view name, Target& member) {
  const Table& t = *entry.owner.table;
  const Field* f = layout::find_field(t.entry, name);
  if (f == nullptr || !is_request_field(*f)) {
    refuse(Place{{}, &t, entry.owner.entry}.path() + "." + std::string(name), "unknown field", json_codec::kind::unknown_field);
    member = {};
    return known_field(layout::fields_of(t.entry), f);
  }
  // One offset serves both the record and its array of marks, which are laid out byte for byte
  // alike.
  const std::size_t at = t.entry_offset(entry.owner.entry) + f->offset;
  member = {Slot::field, f, reinterpret_cast<char*>(&request_.calc) + at, calc_written_.data() + at, &t, entry.owner.entry};
  return known_field(layout::fields_of(t.entry), f);
}

bool RequestReader::key(const std::string& name) {
  Frame& frame = frames_.back();
  Known known;
  Target member;
  switch (frame.role) {
    case Role::request: known = request_member(name, member); break;
    case Role::entry: known = entry_member(frame, name, member); break;
    case Role::raw:
      ++frame.raw.members;
      if (name == kRaw) known = {0, kRaw};
      else if (name == kHex) known = {1, kHex};
      break;
    case Role::table:
    case Role::other: break;
  }
  if (known.bit >= 0) {
    // The first "raw" in an object sets bit 0, so the mask is 1; a second one finds that bit set
    // and is refused.
    const std::uint64_t mask = std::uint64_t{1} << known.bit;
    if ((frame.known & mask) != 0) return refuse_duplicate(name);
    frame.known |= mask;
    frame.name = known.name;  // the layout's spelling: it outlives the parser's buffer
    frame.name_known = true;
  } else {
    // Names without a bit go into a set, so that repeats are found for unknown names too.
    if (!frame.others.insert(name).second) return refuse_duplicate(name);
    frame.other = name;
    frame.name_known = false;
  }
  frame.member = member;
  return true;
}

bool RequestReader::refuse_duplicate(std::string_view name) {
  // The name's path: "flat_amount", "code_table[2].entry_code". A name inside
  // a field's value ({"raw": ..., "raw": ...}) blames the field.
  std::string path;
  const auto add_name = [&path](std::string_view part) {
    if (!path.empty()) path.push_back('.');
    path.append(part);
  };
  // Stops before the last frame, the one holding the repeated name. A list adds its current
  // entry's number, which is elements + 1 because that entry is not finished.
  for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
    if (frames_[i].object) add_name(frames_[i].current_name());
    else path.append("[").append(std::to_string(frames_[i].elements + 1)).append("]");
  }
  // True for the request object and for objects standing directly in a list, where the name
  // belongs to the path: "code_table[2].entry_code". Otherwise the object is itself a named value,
  // so the path ends at that name and the detail quotes the repeated one.
  const bool field_level = frames_.size() == 1 || !frames_[frames_.size() - 2].object;
  if (field_level) {
    add_name(name);
    duplicate_ = Refusal{std::move(path), "given more than once", json_codec::kind::duplicate_field};
  } else {
    std::string detail("\"");
    detail.append(name).append("\" given more than once");
    duplicate_ = Refusal{std::move(path), std::move(detail), json_codec::kind::duplicate_field};
  }
  return false;
}

// Ranks the refusals by kind and not by their place in the text: not an object, then the record
// hex, the adjustment hex, and the fields last. The records are completed when none is present.
std::optional<Refusal> RequestReader::finish() {
  if (not_object_) return not_object_;
  if (record_hex_refusal_) return record_hex_refusal_;
  if (adjustment_hex_refusal_) return adjustment_hex_refusal_;
  if (field_refusal_) return field_refusal_;
  // The whole records first; the named fields then overwrite their bytes.
  const auto lay_under = [](char* record, const char* hex, const std::uint8_t* written, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      if (written[i] == 0) record[i] = hex[i];
  };
  if (record_hex_given_)
    lay_under(reinterpret_cast<char*>(&request_.calc), record_hex_.data(), calc_written_.data(), record_hex_.size());
  if (adjustment_hex_given_)
    lay_under(reinterpret_cast<char*>(&request_.adjustment), adjustment_hex_.data(), adjustment_written_.data(),
              adjustment_hex_.size());
  return std::nullopt;
}

void read_document(const Json& document, RequestReader& reader) {
  // Without recursion: a document may nest deeper than the stack would take.
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> open;
  bool going = true;  // until an event stops the reading
  const auto start = [&](const Json& v) {
    if (v.is_object() || v.is_array()) {
      going = v.is_object() ? reader.start_object() : reader.start_array();
      if (going) open.push_back({&v, v.cbegin()});
    } else {
      reader.value(value_of(v));
    }
  };
  start(document);
  while (going && !open.empty()) {
    Open& top = open.back();
    if (top.next == top.container->cend()) {
      // Read before the pop, which destroys the element that `top` refers to.
      const bool object = top.container->is_object();
      open.pop_back();
      if (object) reader.end_object();
      else reader.end_array();
      continue;
    }
    // The iterator moves on before start() is called, because start() may push to `open` and so
    // leave `top` dangling.
    const Json::const_iterator at = top.next++;
    if (top.container->is_object() && !reader.key(at.key())) return;
    start(at.value());
  }
}

}  // namespace vornax21::json_codec::detail
