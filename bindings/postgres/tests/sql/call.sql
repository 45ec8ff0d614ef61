-- The entry as SQL (vornax21_call on the records as a host passes them), the
-- functions' markings, the version and the meanings of the return codes.
CREATE EXTENSION vornax21;
SELECT extversion FROM pg_extension WHERE extname = 'vornax21';

-- Every function is immutable and parallel safe, and strict unless it takes
-- a factor that may be NULL.
SELECT p.oid::regprocedure AS function, p.provolatile AS volatility, p.proparallel AS parallel,
       p.proisstrict AS strict
FROM pg_depend d
JOIN pg_proc p ON p.oid = d.objid AND d.classid = 'pg_proc'::regclass
WHERE d.refobjid = (SELECT oid FROM pg_extension WHERE extname = 'vornax21')
ORDER BY p.proname;

SELECT vornax21_version() ~ '^[0-9]+\.[0-9]+\.[0-9]+$' AS is_a_version;

-- A request, its CalcRecord, and AdjustmentBlocks as hosts pass them: only
-- bytes 13..18 count, whatever comes before them or after byte 19.
\set request '{"type_code": "329", "option_flag": "N", "option_count": "000", "rate_indicator": "0", "start_date": "20240101", "end_date": "20240131", "code_table": [{"entry_code": "A0001", "group_code": "1000S", "entry_count": 10, "entry_weight": "1.0000"}, {"entry_code": "A0002", "group_code": "2000T", "entry_count": "005", "entry_weight": "1.25"}], "line_table": [{"line_code": "L001", "line_count": 4, "line_unit_amount": "150.00"}, {"line_code": "L002", "line_count": 8, "line_unit_amount": "325"}], "flat_amount": "0.00", "flat_suppress_class": " ", "flat_suppress_flag": " ", "limit_used_amount": "0.00", "limit_amount": "0.000"}'
CREATE TABLE request AS SELECT :'request'::jsonb AS request, vornax21_encode(:'request') AS calc;
SELECT length(calc) AS calc_bytes, vornax21_decode(calc)->>'return_code' AS return_code_before FROM request;

-- The record as the call leaves it, its amounts read exactly, against the
-- JSON result of the same request and factor.
CREATE TABLE adjustment (label text, factor numeric, adjustment bytea);
INSERT INTO adjustment VALUES
  ('19 bytes, 1.0000', 1.0000, convert_to(repeat(' ', 13) || '010000', 'UTF8')),
  ('19 bytes, 1.0370', 1.0370, convert_to(repeat(' ', 13) || '010370', 'UTF8')),
  ('other bytes before 13', 1.0370, '\xff00ff00ff00ff00ff00ff00ff'::bytea || convert_to('010370', 'UTF8')),
  ('bytes after 19', 1.0370, convert_to(repeat(' ', 13) || '010370' || 'more bytes', 'UTF8')),
  ('99.9999', 99.9999, convert_to(repeat(' ', 13) || '999999', 'UTF8')),
  ('not digits', NULL, convert_to(repeat(' ', 13) || '01x370', 'UTF8'));
SELECT a.label, r.out->>'return_code' AS code, (r.out->>'total_amount')::numeric AS total_amount,
       (r.out->>'excess_amount')::numeric AS excess_amount,
       (r.c->>'return_code', r.c->>'total_amount', r.c->>'excess_amount')
         = (r.out->>'return_code', r.out->>'total_amount', r.out->>'excess_amount') AS as_calculated
FROM request, adjustment a,
     LATERAL (SELECT vornax21_decode(vornax21_call(calc, a.adjustment)) AS out,
                     CASE WHEN a.factor IS NOT NULL THEN vornax21_calculate(request, a.factor) END AS c) r
ORDER BY a.label;

-- Called again on its own result, the record comes back the same.
SELECT vornax21_call(vornax21_call(calc, a.adjustment), a.adjustment) = vornax21_call(calc, a.adjustment) AS again_the_same
FROM request, adjustment a WHERE a.label = '19 bytes, 1.0370';

-- A NULL argument gives NULL; a NULL factor is no factor.
SELECT vornax21_call(NULL, '\x00'::bytea) IS NULL AS call, vornax21_decode(NULL) IS NULL AS decode,
       vornax21_encode(NULL) IS NULL AS encode, vornax21_calculate(NULL) IS NULL AS calculate,
       vornax21_explain(NULL, 1.0) IS NULL AS explain, vornax21_return_code_text(NULL) IS NULL AS return_code_text,
       vornax21_calculate(request || '{"adjustment_factor": "1.0370"}', NULL)
         = vornax21_calculate(request, 1.0370) AS null_factor
FROM request;

-- Return codes in words; NULL for any text that is no code the library writes.
SELECT code, vornax21_return_code_text(code) AS meaning
FROM (VALUES ('00'), ('08'), ('40'), ('90'), ('91'), ('75'), ('0'), ('000'), (''), ('ab')) c(code);
