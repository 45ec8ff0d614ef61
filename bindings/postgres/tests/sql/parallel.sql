-- A parallel run: the entry and the JSON functions evaluated by parallel
-- workers under Gather (the leader takes no rows), their results equal to a
-- serial run's, and the entry's to the conformance vectors. The costs of
-- parallel work are set to zero, so that tables of this size get workers.
CREATE EXTENSION vornax21;
\getenv files VORNAX21_TEST_FILES
\set cases :files '/cases.hex'
\set expected :files '/expected.hex'
\set examples :files '/examples.csv'
CREATE TABLE case_hex (n int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, hex text);
CREATE TABLE expected_hex (n int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, hex text);
COPY case_hex (hex) FROM :'cases';
COPY expected_hex (hex) FROM :'expected';
CREATE TABLE records AS
SELECT n, substr(decode(c.hex, 'hex'), 1, 500) AS calc, substr(decode(c.hex, 'hex'), 523, 19) AS adjustment,
       substr(decode(e.hex, 'hex'), 1, 500) AS expected
FROM case_hex c JOIN expected_hex e USING (n);
-- The example requests without their factors, each with 50 factors.
CREATE TABLE example (name text PRIMARY KEY, request jsonb, result jsonb, sheet jsonb);
COPY example FROM :'examples' WITH (FORMAT csv);
CREATE TABLE requests AS
SELECT row_number() OVER (ORDER BY name, g) AS n, request - 'adjustment_factor' AS request, round(1 + g / 1000.0, 3) AS factor
FROM example, generate_series(1, 50) g;
ANALYZE records, requests;

CREATE FUNCTION pg_temp.plan(query text) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE
  line text;
BEGIN
  FOR line IN EXECUTE 'EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) ' || query LOOP
    RETURN NEXT regexp_replace(line, 'rows=\d+ loops=\d+', 'rows=N loops=N');
  END LOOP;
END $$;

SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 4;
SET parallel_leader_participation = off;
EXPLAIN (COSTS OFF, VERBOSE) SELECT n, vornax21_call(calc, adjustment) FROM records;
EXPLAIN (COSTS OFF, VERBOSE) SELECT n, vornax21_calculate(request, factor), vornax21_explain(request, factor) FROM requests;

-- Run by the workers.
SELECT pg_temp.plan('CREATE TABLE parallel_call AS SELECT n, vornax21_call(calc, adjustment) AS out FROM records');
SELECT pg_temp.plan('CREATE TABLE parallel_json AS SELECT n, vornax21_calculate(request, factor) AS result,
                     vornax21_explain(request, factor) AS sheet FROM requests');

-- And serially.
SET max_parallel_workers_per_gather = 0;
CREATE TABLE serial_call AS SELECT n, vornax21_call(calc, adjustment) AS out FROM records;
CREATE TABLE serial_json AS SELECT n, vornax21_calculate(request, factor) AS result,
  vornax21_explain(request, factor) AS sheet FROM requests;
RESET max_parallel_workers_per_gather;

SELECT count(*) AS records, count(*) FILTER (WHERE s.out IS DISTINCT FROM p.out) AS differ_from_serial,
       count(*) FILTER (WHERE p.out IS DISTINCT FROM r.expected) AS differ_from_expected
FROM serial_call s FULL JOIN parallel_call p USING (n) LEFT JOIN records r USING (n);
SELECT count(*) = (SELECT count(*) * 50 FROM example) AS every_request,
       count(*) FILTER (WHERE (s.result, s.sheet) IS DISTINCT FROM (p.result, p.sheet)) AS differ_from_serial,
       count(DISTINCT p.result->>'total_amount') > 1 AS factors_matter
FROM serial_json s FULL JOIN parallel_json p USING (n);
