-- A database whose encoding is not UTF-8: requests go to the codec as UTF-8
-- and results and refusals come back in the database's encoding.
\set regress_database :DBNAME
SET client_min_messages = warning;
DROP DATABASE IF EXISTS vornax21_latin1;
CREATE DATABASE vornax21_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c vornax21_latin1
SET client_encoding = 'UTF8';
CREATE EXTENSION vornax21;
SELECT current_setting('server_encoding') AS server_encoding;

-- é is one byte (E9) in the record, as in a UTF-8 database.
SELECT position('\x4ce93031'::bytea IN vornax21_encode('{"type_code": "329", "line_table": [{"line_code": "Lé01"}]}')) > 0
  AS e9_in_the_record,
  vornax21_calculate('{"type_code": "329", "line_table": [{"line_code": "Lé01", "line_count": 4, "line_unit_amount": "1.00"}]}', 1)->>'total_amount'
  AS total_amount;
-- A refusal that quotes the request.
SELECT vornax21_encode('{"type_code": "329", "line_table": [{"line_unit_amount": "1é"}]}');

\c :regress_database
DROP DATABASE vornax21_latin1;
