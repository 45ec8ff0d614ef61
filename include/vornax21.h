/*
 * vornax21.h - fixed-point amount calculation, C interface.
 *
 * The library exports one calculation entry, VORNAX21, that a billing host
 * calls once per request with the addresses of three records it owns:
 *
 *   VORNAX21_CalcRecord       500 bytes, the request in and the results out
 *   VORNAX21_VersionBlock     at least 22 bytes, receives "C2010.6" in 15..21
 *   VORNAX21_AdjustmentBlock  at least 19 bytes, adjustment_factor in 13..18
 *
 * Every number in a record is fixed-width ASCII digits with implied decimal
 * places ("0231294" in a 7-digit field with 2 decimals is 2312.94). The
 * outcome of a request is the two-character return_code written into the
 * CalcRecord; the function result only tells whether the call could be made.
 *
 * Thread safety: every call works on its own work area. Concurrent calls on
 * different records are safe; the three records of one call, the
 * VersionBlock included, must not be written by anyone else while the call
 * runs. Every call writes its VersionBlock, so threads calling at once each
 * pass their own; the AdjustmentBlock, which is only read, may be shared.
 *
 * Memory: the library allocates nothing, keeps no reference to a record after
 * the call returns and reads no file or setting.
 */
#ifndef VORNAX21_H
#define VORNAX21_H

#include <stddef.h>
#include <stdint.h>

/* ---------------------------------------------------------------- versions */

/* The software's own semantic version. VORNAX21_version_number() returns the
 * same number for the library that is actually loaded, so a host can check
 * that header and library match. */
#define VORNAX21_VERSION_MAJOR 1
#define VORNAX21_VERSION_MINOR 0
#define VORNAX21_VERSION_PATCH 0
#define VORNAX21_VERSION_STRING "1.0.0"
#define VORNAX21_VERSION_NUMBER \
  (VORNAX21_VERSION_MAJOR * 10000 + VORNAX21_VERSION_MINOR * 100 + VORNAX21_VERSION_PATCH)

/* The version of the calculation rules, stamped into every VersionBlock. It
 * changes only when a result can change, independently of the software. */
#define VORNAX21_CALC_VERSION_ID "C2010.6"

/* How every entry is declared.
 *
 * VORNAX21_API: on Windows the DLL's exports are named by its module-definition
 * file (VORNAX21.def), so the declarations only tell a host's compiler where
 * they come from: __declspec(dllimport) for a host linked against an import
 * library (libVORNAX21.dll.a with MinGW, VORNAX21.lib with MSVC); nothing
 * needs defining for that, nor for a host that loads the DLL with LoadLibrary
 * and GetProcAddress. A program linking the library's objects statically
 * defines VORNAX21_STATIC. Elsewhere the entries are the shared library's
 * visible symbols.
 *
 * VORNAX21_CALL: every entry, and the error handler a host installs, uses the C
 * calling convention whatever the host compiler's default (MSVC's /Gz or /Gr):
 * __cdecl, which on 32-bit x86 means an undecorated name ("VORNAX21", not
 * "_VORNAX21@12") and arguments removed by the caller. A host that declares its
 * own function pointer for GetProcAddress writes it the same way:
 *
 *   typedef int32_t (VORNAX21_CALL *entry)(VORNAX21_CalcRecord *,
 *       VORNAX21_VersionBlock *, const VORNAX21_AdjustmentBlock *);
 */
#if defined(_WIN32)
#if defined(VORNAX21_BUILDING) || defined(VORNAX21_STATIC)
#define VORNAX21_API
#else
#define VORNAX21_API __declspec(dllimport)
#endif
#define VORNAX21_CALL __cdecl
#else
#define VORNAX21_API __attribute__((visibility("default")))
#define VORNAX21_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ record layout
 *
 * Each record is described once, as a list of its fields in byte order:
 *
 *   F(name, offset, width, scale, encoding, role)
 *
 * offset counts bytes from 0 at the start of the record (for table entries:
 * from the start of the entry); scale is the number of implied decimals.
 *
 * encoding: TEXT      bytes compared exactly; blank means all spaces
 *           UNSIGNED  ASCII digits "0".."9", most significant first
 *           SIGNED    as UNSIGNED; a last byte above 0x3F marks a negative
 *                     value (the library refuses such a byte, see "90")
 *           NONE      bytes not used by the library
 * role:     INPUT     read, never written: returned exactly as sent
 *           OUTPUT    set to zeros ("00") on every call, then maybe written
 *           INOUT     read and maybe rewritten, not cleared first
 *           NOT_USED  neither read nor written: returned exactly as sent
 *
 * The two tables of the CalcRecord are listed as
 *
 *   T(name, offset, entry width, entry count, entry type)
 *
 * The structs below are generated from these lists, so a C host may write
 * memcpy(rec.code_table[0].entry_code, "A1   ", 5). All members are char
 * arrays: the structs have no padding and an alignment of 1.
 */

#define VORNAX21_CODE_ENTRY_FIELDS(F)                              \
  F(entry_spare,  0, 1, 0, NONE,     NOT_USED)                     \
  F(entry_code,   1, 5, 0, TEXT,     INPUT)                        \
  F(group_code,   6, 5, 0, TEXT,     INPUT)                        \
  F(entry_count, 11, 3, 0, UNSIGNED, INPUT)                        \
  F(entry_weight, 14, 6, 4, UNSIGNED, INPUT)                       \
  F(entry_amount, 20, 9, 2, UNSIGNED, OUTPUT)

#define VORNAX21_LINE_ENTRY_FIELDS(F)                              \
  F(line_code,         0, 4, 0, TEXT,     INPUT)                   \
  F(line_count,        4, 3, 0, UNSIGNED, INOUT)                   \
  F(line_unit_amount,  7, 9, 2, SIGNED,   INPUT)                   \
  F(line_amount,      16, 9, 2, UNSIGNED, OUTPUT)

#define VORNAX21_CALC_RECORD_FIELDS(F, T)                          \
  F(unused_0,              0, 28, 0, NONE,     NOT_USED)           \
  F(type_code,            28,  3, 0, TEXT,     INPUT)              \
  F(option_flag,          31,  1, 0, TEXT,     INPUT)              \
  F(option_count,         32,  3, 0, UNSIGNED, INPUT)              \
  F(rate_indicator,       35,  1, 0, TEXT,     INPUT)              \
  F(unused_36,            36, 16, 0, NONE,     NOT_USED)           \
  F(end_date,             52,  8, 0, TEXT,     INPUT)              \
  F(unused_60,            60,  8, 0, NONE,     NOT_USED)           \
  F(start_date,           68,  8, 0, TEXT,     INPUT)              \
  T(code_table,           76, 29, 6, VORNAX21_CodeEntry)           \
  T(line_table,          250, 25, 6, VORNAX21_LineEntry)           \
  F(return_code,         400,  2, 0, TEXT,     OUTPUT)             \
  F(line_count_1_3,      402,  5, 0, UNSIGNED, OUTPUT)             \
  F(line_count_total,    407,  5, 0, UNSIGNED, OUTPUT)             \
  F(excess_amount,       412,  9, 2, UNSIGNED, OUTPUT)             \
  F(total_amount,        421,  9, 2, UNSIGNED, OUTPUT)             \
  F(flat_amount,         430,  5, 2, UNSIGNED, INOUT)              \
  F(flat_suppress_class, 435,  1, 0, TEXT,     INPUT)              \
  F(flat_suppress_flag,  436,  1, 0, TEXT,     INPUT)              \
  F(unused_437,          437,  9, 0, NONE,     NOT_USED)           \
  F(limit_used_amount,   446, 10, 2, UNSIGNED, INPUT)              \
  F(limit_amount,        456, 10, 3, UNSIGNED, INPUT)              \
  F(unused_466,          466, 34, 0, NONE,     NOT_USED)

#define VORNAX21_VERSION_BLOCK_FIELDS(F)                           \
  F(unused_0,    0, 15, 0, NONE, NOT_USED)                         \
  F(version_id, 15,  7, 0, TEXT, OUTPUT)

#define VORNAX21_ADJUSTMENT_BLOCK_FIELDS(F)                        \
  F(unused_0,           0, 13, 0, NONE,     NOT_USED)              \
  F(adjustment_factor, 13,  6, 4, UNSIGNED, INPUT)

/* What each field is, in a few plain words for people (form labels,
 * generated documentation), one list per record beside the field lists
 * above, D(name, text), the tables' own words among the CalcRecord's. The
 * library's layout description carries them (VORNAX21_layout, "description");
 * it fails to compile when a field or table has none, or when a text names
 * no field. */
#define VORNAX21_CODE_ENTRY_DESCRIPTIONS(D)                                      \
  D(entry_spare, "not used")                                                     \
  D(entry_code, "code of the entry; a blank one ends the entries")               \
  D(group_code, "group code: its first character decides the flat amount, its fifth the add-on level") \
  D(entry_count, "count of the entry")                                           \
  D(entry_weight, "weight of the entry, multiplies the base amount")            \
  D(entry_amount, "amount of the entry")

#define VORNAX21_LINE_ENTRY_DESCRIPTIONS(D)                                      \
  D(line_code, "code of the line; a blank one ends the lines")                   \
  D(line_count, "number of units on the line")                                   \
  D(line_unit_amount, "amount of one unit")                                      \
  D(line_amount, "amount of the line")

#define VORNAX21_CALC_RECORD_DESCRIPTIONS(D)                                     \
  D(unused_0, "not used")                                                        \
  D(type_code, "type of request: it selects the calculation (322 and 332 split the rate)") \
  D(option_flag, "option, Y or N")                                               \
  D(option_count, "option count, needed when the option is Y")                   \
  D(rate_indicator, "rate indicator, 0 to 3: which built-in amounts apply")      \
  D(unused_36, "not used")                                                       \
  D(end_date, "end date, YYYYMMDD (compared as text)")                           \
  D(unused_60, "not used")                                                       \
  D(start_date, "start date, YYYYMMDD, not after the end date")                  \
  D(code_table, "code entries")                                                  \
  D(line_table, "lines")                                                         \
  D(return_code, "return code: the outcome of the request")                      \
  D(line_count_1_3, "units on lines 1 to 3")                                     \
  D(line_count_total, "units on all lines")                                      \
  D(excess_amount, "excess amount")                                              \
  D(total_amount, "total amount")                                                \
  D(flat_amount, "flat amount, set when the lines have fewer than 5 units")      \
  D(flat_suppress_class, "class B or C: no flat amount")                         \
  D(flat_suppress_flag, "flag 2: no flat amount")                                \
  D(unused_437, "not used")                                                      \
  D(limit_used_amount, "part of the limit already used; all zeros: no limit check")                         \
  D(limit_amount, "limit of the excess amount; all zeros: no limit check")             \
  D(unused_466, "not used")

#define VORNAX21_VERSION_BLOCK_DESCRIPTIONS(D)                                   \
  D(unused_0, "not used")                                                        \
  D(version_id, "version of the calculation rules")

#define VORNAX21_ADJUSTMENT_BLOCK_DESCRIPTIONS(D)                                \
  D(unused_0, "not used")                                                        \
  D(adjustment_factor, "adjustment factor: it scales the adjusted share of each amount")

#define VORNAX21_MEMBER_(name, offset, width, scale, encoding, role) char name[width];
#define VORNAX21_TABLE_MEMBER_(name, offset, width, count, type) type name[count];

typedef struct VORNAX21_CodeEntry {
  VORNAX21_CODE_ENTRY_FIELDS(VORNAX21_MEMBER_)
} VORNAX21_CodeEntry;

typedef struct VORNAX21_LineEntry {
  VORNAX21_LINE_ENTRY_FIELDS(VORNAX21_MEMBER_)
} VORNAX21_LineEntry;

typedef struct VORNAX21_CalcRecord {
  VORNAX21_CALC_RECORD_FIELDS(VORNAX21_MEMBER_, VORNAX21_TABLE_MEMBER_)
} VORNAX21_CalcRecord;

typedef struct VORNAX21_VersionBlock {
  VORNAX21_VERSION_BLOCK_FIELDS(VORNAX21_MEMBER_)
} VORNAX21_VersionBlock;

typedef struct VORNAX21_AdjustmentBlock {
  VORNAX21_ADJUSTMENT_BLOCK_FIELDS(VORNAX21_MEMBER_)
} VORNAX21_AdjustmentBlock;

#undef VORNAX21_MEMBER_
#undef VORNAX21_TABLE_MEMBER_

#define VORNAX21_CALC_RECORD_SIZE ((size_t)sizeof(VORNAX21_CalcRecord))             /* 500 */
#define VORNAX21_VERSION_BLOCK_SIZE ((size_t)sizeof(VORNAX21_VersionBlock))         /* 22 */
#define VORNAX21_ADJUSTMENT_BLOCK_SIZE ((size_t)sizeof(VORNAX21_AdjustmentBlock))   /* 19 */

/* Every offset of the lists is checked against the structs at compile time,
 * in C and C++ alike, so that a compiler or target that laid a struct out
 * differently (padding, packing) fails to compile instead of calculating on
 * shifted bytes. */
#if defined(__cplusplus)
#define VORNAX21_STATIC_ASSERT_(condition, what) static_assert(condition, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VORNAX21_STATIC_ASSERT_(condition, what) _Static_assert(condition, what)
#else
#define VORNAX21_STATIC_ASSERT_(condition, what) /* no check before C11 */
#endif
#define VORNAX21_CHECK_FIELD_(record, name, offset, width, scale, encoding, role) \
  VORNAX21_STATIC_ASSERT_(offsetof(record, name) == (offset) && sizeof(((record *)0)->name) == (width), \
                          #record "." #name " lies where its list says");
#define VORNAX21_CHECK_TABLE_(name, offset, width, count, type)                             \
  VORNAX21_STATIC_ASSERT_(offsetof(VORNAX21_CalcRecord, name) == (offset) && sizeof(type) == (width) && \
                          sizeof(((VORNAX21_CalcRecord *)0)->name) == (width) * (count),      \
                          "VORNAX21_CalcRecord." #name " lies where its list says");
#define VORNAX21_CHECK_CODE_ENTRY_(...) VORNAX21_CHECK_FIELD_(VORNAX21_CodeEntry, __VA_ARGS__)
#define VORNAX21_CHECK_LINE_ENTRY_(...) VORNAX21_CHECK_FIELD_(VORNAX21_LineEntry, __VA_ARGS__)
#define VORNAX21_CHECK_CALC_RECORD_(...) VORNAX21_CHECK_FIELD_(VORNAX21_CalcRecord, __VA_ARGS__)
#define VORNAX21_CHECK_VERSION_BLOCK_(...) VORNAX21_CHECK_FIELD_(VORNAX21_VersionBlock, __VA_ARGS__)
#define VORNAX21_CHECK_ADJUSTMENT_BLOCK_(...) VORNAX21_CHECK_FIELD_(VORNAX21_AdjustmentBlock, __VA_ARGS__)
VORNAX21_CODE_ENTRY_FIELDS(VORNAX21_CHECK_CODE_ENTRY_)
VORNAX21_LINE_ENTRY_FIELDS(VORNAX21_CHECK_LINE_ENTRY_)
VORNAX21_CALC_RECORD_FIELDS(VORNAX21_CHECK_CALC_RECORD_, VORNAX21_CHECK_TABLE_)
VORNAX21_VERSION_BLOCK_FIELDS(VORNAX21_CHECK_VERSION_BLOCK_)
VORNAX21_ADJUSTMENT_BLOCK_FIELDS(VORNAX21_CHECK_ADJUSTMENT_BLOCK_)
VORNAX21_STATIC_ASSERT_(sizeof(VORNAX21_CalcRecord) == 500, "a CalcRecord has 500 bytes");
VORNAX21_STATIC_ASSERT_(sizeof(VORNAX21_VersionBlock) == 22, "a VersionBlock has 22 bytes");
VORNAX21_STATIC_ASSERT_(sizeof(VORNAX21_AdjustmentBlock) == 19, "an AdjustmentBlock has 19 bytes");
#undef VORNAX21_CHECK_CODE_ENTRY_
#undef VORNAX21_CHECK_LINE_ENTRY_
#undef VORNAX21_CHECK_CALC_RECORD_
#undef VORNAX21_CHECK_VERSION_BLOCK_
#undef VORNAX21_CHECK_ADJUSTMENT_BLOCK_
#undef VORNAX21_CHECK_FIELD_
#undef VORNAX21_CHECK_TABLE_

/* ------------------------------------------------------------- return codes
 *
 * R(code, name, meaning): every code that VORNAX21 writes into return_code.
 * A host can build its own table from this list:
 *
 *   #define ROW(code, name, meaning) { code, meaning },
 *   static const struct { const char *code, *meaning; } rc[] = {
 *     VORNAX21_RETURN_CODES(ROW) };
 */
#define VORNAX21_RETURN_CODES(R)                                                               \
  R("00", ACCEPTED, "accepted; code-table entry route: no excess, variant A")                   \
  R("01", EXCESS_A, "code-table entry route: excess granted, variant A")                       \
  R("02", EXCESS_CANCELLED, "code-table entry route: excess found but cancelled by the limit check") \
  R("03", SPLIT_RATE_NOT_COMPUTED, "split-rate path: rate_indicator \"1\" or \"3\", nothing computed") \
  R("04", SPLIT_RATE_DATES_DIFFER, "split-rate path: computed, dates differ (rate 0.5)")         \
  R("05", SPLIT_RATE_DATES_EQUAL, "split-rate path: computed, dates equal (rate 0.6)")          \
  R("06", LOW_COUNT_NO_FLAT, "code-table low-count route: no flat amount")                      \
  R("07", NO_EXCESS_C, "code-table entry route, variant C: no excess")                          \
  R("08", EXCESS_C, "code-table entry route, variant C: excess granted")                        \
  R("09", NO_EXCESS_B, "code-table entry route, variant B: no excess")                          \
  R("10", UNKNOWN_TYPE_CODE, "type_code in neither accepted set")                               \
  R("11", EXCESS_B, "code-table entry route, variant B: excess granted")                        \
  R("12", NO_EXCESS_D, "code-table entry route, variant D: no excess")                          \
  R("13", EXCESS_D, "code-table entry route, variant D: excess granted")                        \
  R("14", LOW_COUNT_FLAT, "code-table low-count route: flat amount granted")                    \
  R("15", BAD_OPTION_COUNT, "option_count not numeric or \"000\" where it is required")         \
  R("16", ENTRY_COUNT_ABOVE_60, "code-table entry route: entry counts above 60")                \
  R("20", BAD_OPTION_FLAG, "code-table entry route: option_flag neither \"Y\" nor \"N\"")       \
  R("35", BAD_RATE_INDICATOR, "split-rate path: rate_indicator not \"0\" to \"3\"")             \
  R("40", START_AFTER_END, "start_date greater than end_date")                                  \
  R("70", SPLIT_RATE_NO_ENTRY, "split-rate type code with a blank first entry_code")            \
  R("85", CODE_TABLE_NO_LINE, "code-table type code with a blank first line_code")              \
  R("90", NOT_NUMERIC, "refused: a numeric field read for arithmetic holds a byte other than a digit") \
  R("91", OUT_OF_RANGE, "refused: a result needs more integer digits than its field has")

/* The codes that end a request before its amounts are calculated: rejected
 * by one of the checks, or refused ("90", "91"). Every other code is the
 * outcome of an accepted request. The library's layout description gives
 * each code its "outcome": "accepted", "rejected" or "refused". */
#define VORNAX21_REJECTING_CODES(C) C("10") C("15") C("16") C("20") C("35") C("40") C("70") C("85")
#define VORNAX21_REFUSING_CODES(C) C("90") C("91")

/* A refused request ("90", "91") comes back exactly as the per-call
 * initialisation leaves it: the return code set, bytes 402..429 zeros, all
 * entry_amount and line_amount fields zeros, every other byte as sent
 * (line_count not cleaned, flat_amount as sent).
 *
 * "90" is given when the calculation reads, for arithmetic, a numeric field
 * that has no test of its own and finds a byte other than "0".."9":
 * adjustment_factor at each share split, entry_weight of each entry valued,
 * entry_count of each entry that variants B, C and D value, line_unit_amount
 * of each line valued (a negative unit amount is refused too), and
 * limit_amount and limit_used_amount in the limit check.
 *
 * "91" is given when a result stored into a record field or a work field
 * needs more integer digits than that field has. In both cases the first such
 * event in the order of the calculation decides. */

/* ------------------------------------------------------------------ entries
 *
 * Every entry returns VORNAX21_MISUSE, and reads and writes nothing, when it
 * is called in a way its contract rules out (a NULL record, a stride below a
 * record); otherwise it returns what its comment says.
 */
#define VORNAX21_MISUSE (-1)

/*
 * VORNAX21 - calculate one request.
 *
 * calc        the CalcRecord, read and written (all 500 bytes come back; bytes
 *             the calculation does not write come back exactly as sent)
 * version     bytes 15..21 receive "C2010.6"; nothing else is read or written
 * adjustment  bytes 13..18 are read; nothing is written
 *
 * Returns 0 whenever the call was made, whatever the return_code; the outcome
 * of the request is return_code (CalcRecord bytes 400..401). Returns
 * VORNAX21_MISUSE, and reads and writes nothing, when any of the three
 * pointers is NULL.
 *
 * The records need no alignment and must not overlap one another.
 */
VORNAX21_API int32_t VORNAX21_CALL VORNAX21(VORNAX21_CalcRecord *calc, VORNAX21_VersionBlock *version,
                                            const VORNAX21_AdjustmentBlock *adjustment);

/*
 * VORNAX21_SETUP - the parameterless second entry that host run-times call to
 * set a module up. There is nothing to set up beyond loading the library; it
 * touches no record and returns 0.
 */
VORNAX21_API int32_t VORNAX21_CALL VORNAX21_SETUP(void);

/*
 * VORNAX21_batch - calculate count requests with one call.
 *
 * records     the first CalcRecord; record k starts at records + k * stride
 * stride      distance between two records in bytes, at least 500 (501 for
 *             records that are each followed by a newline)
 * version, adjustment   as for VORNAX21, shared by all records
 *
 * Each record comes back exactly as VORNAX21 would return it, and so does the
 * VersionBlock (stamped once for the whole batch; not at all when count is
 * 0); the bytes between records are not touched. Returns 0, or VORNAX21_MISUSE without
 * touching anything when a pointer is NULL (records may be NULL when count is
 * 0) or stride is below 500. Meant for bindings whose per-call overhead exceeds the
 * calculation itself.
 */
VORNAX21_API int32_t VORNAX21_CALL VORNAX21_batch(void *records, size_t count, size_t stride,
                                                  VORNAX21_VersionBlock *version,
                                                  const VORNAX21_AdjustmentBlock *adjustment);

/*
 * Error 153: a table subscript outside 1..6. No input reaches it: the index of
 * every table access is a loop counter of the library. Should it ever happen,
 * the library calls the installed handler with the error number (153), the
 * name of the source file and the position (line) of the statement. The
 * default handler writes one line to stderr and aborts the process.
 *
 * A handler must not return (it may end the process or jump out with
 * longjmp); if it returns, the process is aborted, since the call cannot go
 * on. VORNAX21_set_error_handler installs a handler for the whole process
 * (NULL restores the default) and returns the previous one.
 */
#define VORNAX21_ERROR_SUBSCRIPT 153
typedef void (VORNAX21_CALL *VORNAX21_error_handler)(int32_t error_number, const char *source_name,
                                                     int32_t statement_position);
VORNAX21_API VORNAX21_error_handler VORNAX21_CALL VORNAX21_set_error_handler(VORNAX21_error_handler handler);

/* The loaded library's software version: "1.0.0" and 10000 (see above).
 * Reads and writes nothing; the string is static. */
VORNAX21_API const char *VORNAX21_CALL VORNAX21_version(void);
VORNAX21_API int32_t VORNAX21_CALL VORNAX21_version_number(void);

/*
 * VORNAX21_return_code_text - the meaning of a return code in words.
 *
 * code        the two characters of a return_code (not NUL-terminated); only
 *             code[0] and code[1] are read
 *
 * Returns a static NUL-terminated string from VORNAX21_RETURN_CODES ("start_date
 * greater than end_date" for "40"), or NULL for two characters that the library
 * never writes into return_code, and for a NULL code.
 */
VORNAX21_API const char *VORNAX21_CALL VORNAX21_return_code_text(const char code[2]);

/*
 * VORNAX21_layout - the library's description of its three records as JSON.
 *
 * Returns a static NUL-terminated UTF-8 JSON text, the same on every call:
 *
 *   {"format": 1, "library_version": "1.0.0", "calc_version_id": "C2010.6",
 *    "records": [{"record": "calc", "type": "CalcRecord", "length": 500}, ...],
 *    "tables":  [{"record": "calc", "name": "code_table", "type": "CodeEntry",
 *                 "offset": 76, "entry_length": 29, "count": 6,
 *                 "description": "code entries",
 *                 "fields": [... offsets within the entry ...]}, ...],
 *    "fields":  [{"record": "calc", "path": "code_table[2].entry_amount",
 *                 "name": "entry_amount", "table": "code_table", "entry": 2,
 *                 "offset": 125, "length": 9, "picture": "9(7)V99",
 *                 "encoding": "unsigned", "digits": 9, "scale": 2,
 *                 "signed": false, "role": "output",
 *                 "description": "amount of the entry"}, ...],
 *    "return_codes": [{"code": "00", "name": "ACCEPTED", "meaning": "...",
 *                      "outcome": "accepted"}, ...]}
 *
 * "fields" lists every byte range of the three records in byte order, table
 * entries spelt out (paths count entries from 1) and unused spans included
 * (role "unused"); encoding is "text", "unsigned", "signed" or "none"; role is
 * "input", "output", "inout" or "unused"; description is the field's words of
 * the description lists. It is made from the same lists as the structs above. "format" changes only when a key is renamed or removed.
 * Reads and writes nothing.
 */
VORNAX21_API const char *VORNAX21_CALL VORNAX21_layout(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VORNAX21_H */
