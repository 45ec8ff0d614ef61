-- The functions of the vornax21 extension, version 1.0. A later version is
-- an upgrade script from this one (vornax21--1.0--1.1.sql), never a new copy.
\echo Use "CREATE EXTENSION vornax21" to load this file. \quit

-- COST is what a call costs next to a simple built-in operator (measured:
-- the entry about 70 ns a call, the JSON functions 5 to 10 us, the sheet
-- about 250 us), so that the planner gives a query over many rows its
-- parallel workers.

CREATE FUNCTION vornax21_call(calc bytea, adjustment bytea) RETURNS bytea
  AS 'MODULE_PATHNAME', 'vornax21_call'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5;
COMMENT ON FUNCTION vornax21_call(bytea, bytea) IS
  'Calls VORNAX21 on a CalcRecord (500 bytes) with an AdjustmentBlock (at least 19 bytes; bytes 13..18 are read) and gives the CalcRecord as the call leaves it';

CREATE FUNCTION vornax21_calculate(request jsonb, factor numeric DEFAULT NULL) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'vornax21_calculate'
  LANGUAGE C IMMUTABLE PARALLEL SAFE COST 500;
COMMENT ON FUNCTION vornax21_calculate(jsonb, numeric) IS
  'The result of a JSON request, as vornax21 calc --json gives it; factor supplies a missing adjustment_factor';

CREATE FUNCTION vornax21_explain(request jsonb, factor numeric DEFAULT NULL) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'vornax21_explain'
  LANGUAGE C IMMUTABLE PARALLEL SAFE COST 10000;
COMMENT ON FUNCTION vornax21_explain(jsonb, numeric) IS
  'The calculation sheet of a JSON request, as vornax21 explain --json gives it; factor supplies a missing adjustment_factor';

CREATE FUNCTION vornax21_encode(request jsonb) RETURNS bytea
  AS 'MODULE_PATHNAME', 'vornax21_encode'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 250;
COMMENT ON FUNCTION vornax21_encode(jsonb) IS
  'The CalcRecord (500 bytes) of a JSON request, as vornax21 encode writes it';

CREATE FUNCTION vornax21_decode(record bytea) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'vornax21_decode'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 500;
COMMENT ON FUNCTION vornax21_decode(bytea) IS
  'Every field of a CalcRecord (500 bytes) by name, outputs included, as vornax21 decode gives it; decimals as strings';

CREATE FUNCTION vornax21_version() RETURNS text
  AS 'MODULE_PATHNAME', 'vornax21_version'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION vornax21_version() IS
  'The version of the library inside the extension';

CREATE FUNCTION vornax21_return_code_text(code text) RETURNS text
  AS 'MODULE_PATHNAME', 'vornax21_return_code_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION vornax21_return_code_text(text) IS
  'The meaning of a return code in words; NULL for a text that is no return code the library writes';
