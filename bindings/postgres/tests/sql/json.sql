-- The JSON forms: every example request through vornax21_calculate against
-- its result file and through vornax21_explain against the command line's
-- sheet (compared as JSON values: jsonb orders keys its own way), records
-- to JSON and back, the factor given aside, and what jsonb does to a request.
CREATE EXTENSION vornax21;
\getenv files VORNAX21_TEST_FILES
\set examples :files '/examples.csv'
CREATE TABLE example (name text PRIMARY KEY, request jsonb, result jsonb, sheet jsonb);
COPY example FROM :'examples' WITH (FORMAT csv);
SELECT count(*) > 0 AS loaded FROM example;

-- Each example: the result of calc --json, the sheet of explain --json, a
-- record that decodes into a request that encodes back into the same bytes,
-- and the amount read exactly from the record the entry leaves.
SELECT name, calculated, explained, decoded, called
FROM (SELECT name,
             vornax21_calculate(request) = result AS calculated,
             vornax21_explain(request) = sheet AS explained,
             vornax21_encode(vornax21_decode(vornax21_encode(request))) = vornax21_encode(request) AS decoded,
             (vornax21_decode(vornax21_call(vornax21_encode(request), adjustment))->>'total_amount')::numeric
               = (result->>'total_amount')::numeric AS called
      FROM example,
           LATERAL (SELECT convert_to(repeat(' ', 13) || lpad(((request->>'adjustment_factor')::numeric * 10000)::bigint::text, 6, '0'),
                                      'UTF8') AS adjustment) a) checked
WHERE NOT (calculated AND explained AND decoded AND called)
ORDER BY name;

-- A result's keys come in jsonb's order (shortest first), not the command line's.
SELECT array_agg(k) AS keys FROM example, jsonb_object_keys(vornax21_calculate(request)) k WHERE name = 'typical';

-- The factor given aside, for a request without adjustment_factor: the text
-- of the numeric, as --factor takes it (fewer decimals than four are
-- padded); a request's own factor must agree with it.
SELECT f.factor, vornax21_calculate(e.request - 'adjustment_factor', f.factor)
         = vornax21_calculate(jsonb_set(e.request, '{adjustment_factor}', to_jsonb(f.as_given))) AS as_own,
       vornax21_calculate(e.request - 'adjustment_factor', f.factor)->>'total_amount' AS total_amount
FROM example e,
     (VALUES (1.0370, '1.0370'), (1.037, '1.037'), (1, '1'), (0.5, '0.5'), (12.3456, '12.3456')) f(factor, as_given)
WHERE e.name = 'typical'
ORDER BY f.factor;
SELECT vornax21_calculate(request, 1.0000) = result AS own_factor_agrees,
       vornax21_explain(request - 'adjustment_factor', 1.0000) = sheet AS sheet_with_factor
FROM example WHERE name = 'typical';

-- What jsonb does to a request before the codec reads it: of a name given
-- twice it keeps the last (so the codec cannot refuse the duplicate), and it
-- keeps a number as a numeric (1e1 is 10).
SELECT label, vornax21_calculate(request::jsonb, 1.0)->>'return_code' AS return_code,
       vornax21_decode(vornax21_encode(request::jsonb))->>'type_code' AS type_code,
       vornax21_decode(vornax21_encode(request::jsonb))->'code_table'->0->>'entry_count' AS entry_count
FROM (VALUES
  ('a name twice: the last counts', '{"type_code": "999", "type_code": "329", "code_table": [{"entry_code": "A1", "entry_count": 5}]}'),
  ('a count as 1e1', '{"type_code": "329", "code_table": [{"entry_code": "A1", "entry_count": 1e1}]}')
) r(label, request)
ORDER BY label;
