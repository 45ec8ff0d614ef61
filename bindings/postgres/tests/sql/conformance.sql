-- The conformance vectors, loaded with COPY (one line of hex a case) and
-- held byte for byte: each case's CalcRecord and AdjustmentBlock through
-- vornax21_call give the expected CalcRecord. A case that differs is named
-- by its number (from 1) and the fields where it differs.
CREATE EXTENSION vornax21;
\getenv files VORNAX21_TEST_FILES
\set cases :files '/cases.hex'
\set expected :files '/expected.hex'
CREATE TABLE case_hex (n int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, hex text);
CREATE TABLE expected_hex (n int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, hex text);
COPY case_hex (hex) FROM :'cases';
COPY expected_hex (hex) FROM :'expected';
-- A case: CalcRecord (500 bytes), VersionBlock (22), AdjustmentBlock (19);
-- an expected result: CalcRecord, VersionBlock.
CREATE TABLE conformance AS
SELECT n, substr(c, 1, 500) AS calc, substr(c, 523, 19) AS adjustment, substr(e, 1, 500) AS expected
FROM (SELECT n, decode(c.hex, 'hex') AS c, decode(e.hex, 'hex') AS e
      FROM case_hex c JOIN expected_hex e USING (n)) pairs;
SELECT count(*) AS cases,
       bool_and(length(calc) = 500 AND length(adjustment) = 19 AND length(expected) = 500) AS whole
FROM conformance;

SELECT c.n,
       (SELECT string_agg(a.key, ', ' ORDER BY a.key)
        FROM jsonb_each(vornax21_decode(r.out)) a JOIN jsonb_each(vornax21_decode(c.expected)) b USING (key)
        WHERE a.value <> b.value) AS fields
FROM conformance c, LATERAL (SELECT vornax21_call(c.calc, c.adjustment) AS out) r
WHERE r.out <> c.expected
ORDER BY c.n
LIMIT 20;
