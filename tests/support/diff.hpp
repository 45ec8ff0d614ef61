// Byte-by-byte comparison of records that names the fields that differ.
#pragma once

#include <cstddef>
#include <string>

namespace vornax21::testing {

// "" when the two CalcRecords are equal; otherwise one line per field that
// differs: "total_amount: got 000012345, want 000012346".
std::string calc_record_differences(const unsigned char* got, const unsigned char* want);

// The same for any byte range, with offsets instead of field names.
std::string byte_differences(const unsigned char* got, const unsigned char* want, std::size_t size);

}  // namespace vornax21::testing
