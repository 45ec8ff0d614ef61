-- Refusals: each an SQL error with its SQLSTATE, never a crashed backend. A
-- record of the wrong length is 22023; a request that is not a valid
-- request is 22P02, its message naming the field and the reason, its detail
-- the error object that every front end gives.
CREATE EXTENSION vornax21;
CREATE FUNCTION pg_temp.refusal(query text, OUT state text, OUT message text, OUT detail text)
LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE query;
  state := 'none: accepted';
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT, detail = PG_EXCEPTION_DETAIL;
END $$;

\set typical '{"type_code": "329", "code_table": [{"entry_code": "A0001", "entry_count": 10, "entry_weight": "1.0000"}], "line_table": [{"line_code": "L001", "line_count": 4, "line_unit_amount": "150.00"}]}'
CREATE TABLE request AS SELECT :'typical'::jsonb AS request, vornax21_encode(:'typical') AS calc,
  convert_to(repeat(' ', 13) || '010000', 'UTF8') AS adjustment;

\x on
-- Records of the wrong length.
SELECT c.label, r.* FROM (VALUES
  ('calc of 499 bytes', 'SELECT vornax21_call(substr(calc, 1, 499), adjustment) FROM request'),
  ('calc of 501 bytes', 'SELECT vornax21_call(calc || ''\x20''::bytea, adjustment) FROM request'),
  ('calc of 0 bytes', 'SELECT vornax21_call(''\x''::bytea, adjustment) FROM request'),
  ('adjustment of 18 bytes', 'SELECT vornax21_call(calc, substr(adjustment, 1, 18)) FROM request'),
  ('record to decode of 1,000 bytes', 'SELECT vornax21_decode(calc || calc) FROM request')
) c(label, query), LATERAL pg_temp.refusal(c.query) r;

-- Requests that are no valid request, through each function that reads one.
SELECT c.label, r.* FROM (VALUES
  ('no adjustment_factor and no factor', 'SELECT vornax21_calculate(request) FROM request'),
  ('the sheet: no adjustment_factor and no factor', 'SELECT vornax21_explain(request) FROM request'),
  ('a factor of more than four decimals', 'SELECT vornax21_calculate(request, 1.00001) FROM request'),
  ('a factor of four decimals and a zero', 'SELECT vornax21_calculate(request, 1.00000) FROM request'),
  ('a negative factor', 'SELECT vornax21_calculate(request, -1) FROM request'),
  ('a factor NaN', 'SELECT vornax21_explain(request, ''NaN'') FROM request'),
  ('a factor too large', 'SELECT vornax21_calculate(request, 100) FROM request'),
  ('the request''s factor and another', $q$SELECT vornax21_calculate(request || '{"adjustment_factor": "1.0000"}', 1.1) FROM request$q$),
  ('a decimal that is not one', $q$SELECT vornax21_encode(jsonb_set(request, '{line_table,0,line_unit_amount}', '"12x"')) FROM request$q$),
  ('a decimal as a JSON number', $q$SELECT vornax21_encode(jsonb_set(request, '{line_table,0,line_unit_amount}', '150.5')) FROM request$q$),
  ('too many decimals', $q$SELECT vornax21_calculate(jsonb_set(request, '{line_table,0,line_unit_amount}', '"1.005"'), 1) FROM request$q$),
  ('a negative count', $q$SELECT vornax21_calculate(jsonb_set(request, '{code_table,0,entry_count}', '-1'), 1) FROM request$q$),
  ('a text too long', $q$SELECT vornax21_encode(request || '{"type_code": "3290"}') FROM request$q$),
  ('a character of more than one byte', $q$SELECT vornax21_encode(request || '{"type_code": "32€"}') FROM request$q$),
  ('seven code-table entries', $q$SELECT vornax21_encode(request || ('{"code_table": [' || repeat('{"entry_code": "A1"}, ', 6) || '{"entry_code": "A1"}]}')::jsonb) FROM request$q$),
  ('a table entry that is no object', $q$SELECT vornax21_encode(request || '{"line_table": [["L001"]]}') FROM request$q$),
  ('an unknown field', $q$SELECT vornax21_calculate(request || '{"bogus": 1}', 1) FROM request$q$),
  ('an array', $q$SELECT vornax21_encode('[1, 2]')$q$),
  ('a JSON null', $q$SELECT vornax21_calculate('null', 1)$q$)
) c(label, query), LATERAL pg_temp.refusal(c.query) r;
\x off

-- The backend that refused them all still answers.
SELECT vornax21_calculate(request, 1)->>'return_code' AS return_code FROM request;
