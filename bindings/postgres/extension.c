/*
 * The vornax21 extension: the library's entry and the JSON forms of the
 * command line as SQL functions (declared by vornax21--1.0.sql).
 *
 * Written in C on the two C interfaces, vornax21.h and vornax21_json.h, so
 * that no C++ frame ever lies between PostgreSQL and this file. An ERROR
 * raised here jumps (longjmp) back to PostgreSQL's handler over C frames
 * only: nothing with a destructor is skipped, no lock or allocation of the
 * C++ side is left behind. The C interface is the catch-all: each of its
 * entries catches every C++ exception at its own edge and answers with a
 * result code (VORNAX21_JSON_FAILED), which becomes an ERROR here, and no
 * C++ object outlives an entry.
 *
 * Memory: a text the interface gives back (malloc'd) is copied into palloc'd
 * memory and freed with VORNAX21_json_free before anything of PostgreSQL's
 * that may raise an error is called; what PostgreSQL receives is palloc'd.
 *
 * Texts: the interface speaks UTF-8; requests and results are converted
 * from and to the database's encoding (no work where it is UTF-8).
 */

/* The functions and their info records are the module's only exports
 * (besides the magic block); everything else is built hidden. */
#define PGDLLEXPORT __attribute__((visibility("default")))

#include "postgres.h"

#include <string.h>

#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "utils/builtins.h"
#include "utils/jsonb.h"
#include "utils/memutils.h"

#include "vornax21_json.h"

PG_MODULE_MAGIC;

#define SQL_FUNCTION(name)                 \
	extern PGDLLEXPORT Datum name(PG_FUNCTION_ARGS); \
	PG_FUNCTION_INFO_V1(name)

SQL_FUNCTION(vornax21_call);
SQL_FUNCTION(vornax21_calculate);
SQL_FUNCTION(vornax21_explain);
SQL_FUNCTION(vornax21_encode);
SQL_FUNCTION(vornax21_decode);
SQL_FUNCTION(vornax21_version);
SQL_FUNCTION(vornax21_return_code_text);

static void refused(const char *error_object) pg_attribute_noreturn();
static void failed(int32_t result, const char *entry) pg_attribute_noreturn();

typedef int32_t (*json_entry)(const char *request, size_t length, const char *factor, uint32_t flags,
							  char **out, size_t *out_length);

/*
 * A text the interface gave, as a NUL-terminated palloc'd copy in the
 * database's encoding. The interface's own text is freed first, whatever
 * follows.
 */
static char *
taken(char *text, size_t length)
{
	char	   *copy = NULL;

	if (length < MaxAllocSize)
		copy = palloc_extended(length + 1, MCXT_ALLOC_NO_OOM);
	if (copy != NULL)
		memcpy(copy, text, length + 1);
	VORNAX21_json_free(text);
	if (copy == NULL)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory"),
				 errdetail("A vornax21 answer of %zu bytes does not fit in memory.", length)));
	return pg_any_to_server(copy, (int) length, PG_UTF8);
}

/* The text of a jsonb value in UTF-8, with its length. */
static const char *
request_text(Jsonb *request, size_t *length)
{
	char	   *text = JsonbToCString(NULL, &request->root, VARSIZE(request));
	char	   *utf8 = pg_server_to_any(text, (int) strlen(text), PG_UTF8);

	*length = strlen(utf8);
	return utf8;
}

/* A member of an error object as a string, or NULL (a null field). */
static const char *
member(Jsonb *object, const char *key)
{
	JsonbValue	value;

	if (getKeyJsonValueFromContainer(&object->root, key, (uint32) strlen(key), &value) == NULL ||
		value.type != jbvString)
		return NULL;
	return pnstrdup(value.val.string.val, value.val.string.len);
}

/*
 * Raises the ERROR of a request that the interface refused, given its error
 * object ({"error": kind, "field": path or null, "detail": ...}): the field
 * and the reason in the message, the whole object in the detail.
 */
static void
refused(const char *error_object)
{
	Jsonb	   *error = DatumGetJsonbP(DirectFunctionCall1(jsonb_in, CStringGetDatum(error_object)));
	const char *field = member(error, "field");
	const char *detail = member(error, "detail");

	if (detail == NULL)
		detail = "refused";
	if (field != NULL)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid vornax21 request: %s: %s", field, detail),
				 errdetail("%s", error_object)));
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid vornax21 request: %s", detail),
			 errdetail("%s", error_object)));
}

/* Raises the ERROR of an interface result other than done or refused. */
static void
failed(int32_t result, const char *entry)
{
	if (result == VORNAX21_JSON_FAILED)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory"),
				 errdetail("%s could not answer.", entry)));
	ereport(ERROR,
			(errcode(ERRCODE_INTERNAL_ERROR),
			 errmsg("%s returned %d", entry, (int) result)));
}

/* A record argument of exactly one record's length; raises 22023 otherwise. */
static const char *
record_argument(bytea *value, const char *argument, size_t length, bool at_least)
{
	size_t		given = VARSIZE_ANY_EXHDR(value);

	if (at_least ? given < length : given != length)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("%s must be %s%zu bytes, not %zu", argument, at_least ? "at least " : "", length, given)));
	return VARDATA_ANY(value);
}

/* The jsonb of an answer that the interface gave as text. */
static Datum
jsonb_of(char *text, size_t length)
{
	return DirectFunctionCall1(jsonb_in, CStringGetDatum(taken(text, length)));
}

/* vornax21_calculate and vornax21_explain: a request and the factor that
 * settles a missing adjustment_factor. */
static Datum
answered(FunctionCallInfo fcinfo, json_entry entry, const char *entry_name)
{
	const char *request;
	size_t		length;
	const char *factor = NULL;
	char	   *out = NULL;
	size_t		out_length = 0;
	int32_t		result;

	if (PG_ARGISNULL(0))
		PG_RETURN_NULL();
	request = request_text(PG_GETARG_JSONB_P(0), &length);
	/* numeric's own text: the interface refuses what is not a factor (a
	 * sign, more than four decimals, NaN) as --factor does */
	if (!PG_ARGISNULL(1))
		factor = DatumGetCString(DirectFunctionCall1(numeric_out, PG_GETARG_DATUM(1)));

	result = entry(request, length, factor, 0, &out, &out_length);
	if (result == 0)
		return jsonb_of(out, out_length);
	if (result == VORNAX21_JSON_REFUSED)
		refused(taken(out, out_length));
	failed(result, entry_name);
}

Datum
vornax21_calculate(PG_FUNCTION_ARGS)
{
	return answered(fcinfo, VORNAX21_json_calc, "VORNAX21_json_calc");
}

Datum
vornax21_explain(PG_FUNCTION_ARGS)
{
	return answered(fcinfo, VORNAX21_json_explain, "VORNAX21_json_explain");
}

Datum
vornax21_call(PG_FUNCTION_ARGS)
{
	const char *calc = record_argument(PG_GETARG_BYTEA_PP(0), "calc", sizeof(VORNAX21_CalcRecord), false);
	const char *adjustment =
		record_argument(PG_GETARG_BYTEA_PP(1), "adjustment", sizeof(VORNAX21_AdjustmentBlock), true);
	bytea	   *result = palloc(VARHDRSZ + sizeof(VORNAX21_CalcRecord));
	VORNAX21_VersionBlock version;
	int32_t		called;

	SET_VARSIZE(result, VARHDRSZ + sizeof(VORNAX21_CalcRecord));
	memcpy(VARDATA(result), calc, sizeof(VORNAX21_CalcRecord));
	memset(&version, ' ', sizeof version);
	called = VORNAX21((VORNAX21_CalcRecord *) VARDATA(result), &version,
					  (const VORNAX21_AdjustmentBlock *) adjustment);
	if (called != 0)
		failed(called, "VORNAX21");
	PG_RETURN_BYTEA_P(result);
}

Datum
vornax21_encode(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *request = request_text(PG_GETARG_JSONB_P(0), &length);
	bytea	   *record = palloc(VARHDRSZ + sizeof(VORNAX21_CalcRecord));
	char	   *error = NULL;
	size_t		error_length = 0;
	int32_t		result;

	SET_VARSIZE(record, VARHDRSZ + sizeof(VORNAX21_CalcRecord));
	result = VORNAX21_json_encode(request, length, (VORNAX21_CalcRecord *) VARDATA(record), NULL, &error,
								  &error_length);
	if (result == VORNAX21_JSON_REFUSED)
		refused(taken(error, error_length));
	if (result != 0)
		failed(result, "VORNAX21_json_encode");
	PG_RETURN_BYTEA_P(record);
}

Datum
vornax21_decode(PG_FUNCTION_ARGS)
{
	const char *record = record_argument(PG_GETARG_BYTEA_PP(0), "record", sizeof(VORNAX21_CalcRecord), false);
	char	   *out = NULL;
	size_t		out_length = 0;
	int32_t		result = VORNAX21_json_decode((const VORNAX21_CalcRecord *) record, NULL, 0, &out, &out_length);

	if (result != 0)
		failed(result, "VORNAX21_json_decode");
	return jsonb_of(out, out_length);
}

Datum
vornax21_version(PG_FUNCTION_ARGS)
{
	(void) fcinfo;
	PG_RETURN_TEXT_P(cstring_to_text(VORNAX21_version()));
}

/* The meaning of a return code; NULL for a text that is no code the library
 * writes (two characters or not). */
Datum
vornax21_return_code_text(PG_FUNCTION_ARGS)
{
	text	   *code = PG_GETARG_TEXT_PP(0);
	const char *meaning = NULL;

	if (VARSIZE_ANY_EXHDR(code) == 2)
		meaning = VORNAX21_return_code_text(VARDATA_ANY(code));
	if (meaning == NULL)
		PG_RETURN_NULL();
	PG_RETURN_TEXT_P(cstring_to_text(meaning));
}
