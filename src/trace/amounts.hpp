// The decimal helpers of the internal interface: what the tools use of the
// core's exact arithmetic besides the trace, whose values are exact decimals
// too (trace/trace.hpp).
//
//   decimal::Exact, decimal::wide       an exact value, raw / 10^scale, and its
//                                       128-bit integer
//   decimal::to_string                  a value as text: "-12.345", "7"
//   decimal::is_numeric,                a zoned field's test (every byte a digit)
//   decimal::digits_value               and the integer its digits spell
//   decimal::pow10, decimal::magnitude, exact arithmetic on those values, the
//   decimal::rounded_quotient           quotient rounded once, half away from zero
//
// They are the core's own (src/decimal/): named here, so that a tool reaches
// them through this interface and nothing else of src/.
#pragma once

#include "decimal/decimal.hpp"
