// Refusals: requests and record files that the codec or the framing rule
// refuses, with the error objects of every front end; values of the wrong
// type or size at the JavaScript boundary, as a TypeError or a RangeError
// naming the argument. After each the module still calculates.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {importPackage, typical} from './support.mjs';

const {load, RequestError} = await importPackage();
const v = await load();
const typicalTotal = v.calculate(typical()).total_amount;
const record = () => v.encode(typical()).calc;

function stillCalculates() {
  assert.equal(v.calculate(typical()).total_amount, typicalTotal);
  const {calc, adjustment} = v.encode(typical());
  assert.equal(v.call(calc, new Uint8Array(22), adjustment), 0);
  assert.equal(v.result(calc, new Uint8Array(22)).total_amount, typicalTotal);
}

const factor = {adjustment_factor: '1.0000'};
const refused = [
  ['text that is no JSON', () => v.calculate('{"type_code": }'),
    {error: 'bad_json', field: null, detail: "not valid JSON: unexpected '}' at line 1, column 15", line: 1, column: 15}],
  ['an empty text', () => v.calculate(''), {error: 'bad_json', field: null, detail: 'no JSON value: the text is empty'}],
  ['JSON that is no object', () => v.explain('[1]'),
    {error: 'bad_json', field: null, detail: 'expected a JSON object, not an array'}],
  ['an unknown field', () => v.calculate({nope: 1, ...factor}),
    {error: 'unknown_field', field: 'nope', detail: 'unknown field'}],
  ['a field given twice', () => v.calculate('{"type_code": "329", "type_code": "329", "adjustment_factor": "1"}'),
    {error: 'duplicate_field', field: 'type_code', detail: 'given more than once'}],
  ['no adjustment_factor and no factor', () => v.calculate({type_code: '329'}),
    {error: 'missing_field', field: 'adjustment_factor',
      detail: 'missing: the request must give its adjustment_factor (or factor supplies one)'}],
  ['two factors that differ', () => v.explain({adjustment_factor: '0.5'}, {factor: '1'}),
    {error: 'bad_value', field: 'adjustment_factor',
      detail: 'the request gives 0.5000 and factor gives 1.0000; give one of them'}],
  ['a factor aside that is no factor', () => v.calculate({}, {factor: '1.00001'}),
    {error: 'bad_value', field: 'adjustment_factor', detail: 'factor: more than 4 decimals'}],
  ['a decimal as a JSON number', () => v.calculate({adjustment_factor: 1.5}),
    {error: 'bad_value', field: 'adjustment_factor', detail: 'give decimals as strings ("1.25"), never as JSON numbers'}],
  ['a negative count', () => v.calculate({code_table: [{entry_count: -1}], ...factor}),
    {error: 'bad_value', field: 'code_table[1].entry_count', detail: 'a sign: counts are never negative'}],
  ['a text longer than its field', () => v.encode({type_code: 'TOOLONG'}),
    {error: 'bad_value', field: 'type_code', detail: 'longer than its 3 characters (7)'}],
  ['a request text over 1 MiB', () => v.calculate(`{"type_code": "${' '.repeat(1 << 20)}"}`),
    {error: 'too_large', field: null, detail: 'the request is longer than 1048576 bytes; a request is one JSON object'}],
  ['a request object over 1 MiB of JSON', () => v.calculate({type_code: 'é'.repeat(600000)}),
    {error: 'too_large', field: null, detail: 'the request is longer than 1048576 bytes; a request is one JSON object'}],
  ['a factor for batch that is no factor', () => v.batch(record(), {factor: '1.00001'}),
    {error: 'bad_value', field: 'adjustment_factor', detail: 'factor: more than 4 decimals'}],
  ['records that are not whole records', () => v.batch(new Uint8Array(1001), {factor: '1'}),
    {error: 'bad_records', field: null}],
  ['records that do not fit the stride given', () => v.batch(new Uint8Array(1002), {factor: '1', stride: 501}),
    {error: 'bad_records', field: null}],
];

for (const [name, attempt, object] of refused) {
  test(`refused: ${name}`, () => {
    assert.throws(attempt, (e) => {
      assert.ok(e instanceof RequestError && e.name === 'RequestError');
      for (const [key, value] of Object.entries(object)) {
        assert.deepEqual(e[key], value, key);
        assert.deepEqual(e.object[key], value, `object.${key}`);
      }
      assert.equal(e.message, e.field ? `${e.field}: ${e.detail}` : e.detail);
      return true;
    });
    stillCalculates();
  });
}

const detachedBytes = (n) => {
  const bytes = new Uint8Array(n);
  structuredClone(bytes.buffer, {transfer: [bytes.buffer]});
  return bytes;
};
const cyclic = {...factor};
cyclic.self = cyclic;
let deep = {};
for (let i = 0; i < 100000; ++i) deep = {a: deep};
const shared = new Uint8Array(600);

const wrong = [
  ['a CalcRecord that is a string', () => v.call('x'.repeat(500), new Uint8Array(22), new Uint8Array(19)),
    TypeError, /^calc: a Uint8Array of at least 500 bytes, not a string$/],
  ['a CalcRecord of 16-bit numbers', () => v.call(new Uint16Array(500), new Uint8Array(22), new Uint8Array(19)),
    TypeError, /^calc: a Uint8Array of at least 500 bytes, not a Uint16Array$/],
  ['a short CalcRecord', () => v.call(new Uint8Array(499), new Uint8Array(22), new Uint8Array(19)),
    RangeError, /^calc: 499 bytes; a CalcRecord has 500$/],
  ['a short VersionBlock', () => v.call(record(), new Uint8Array(21), new Uint8Array(19)),
    RangeError, /^version: 21 bytes; a VersionBlock has 22$/],
  ['a short AdjustmentBlock', () => v.call(record(), new Uint8Array(22), new Uint8Array(18)),
    RangeError, /^adjustment: 18 bytes; an AdjustmentBlock has 19$/],
  ['a detached CalcRecord', () => v.call(detachedBytes(500), new Uint8Array(22), new Uint8Array(19)),
    RangeError, /^calc: 0 bytes \(its buffer is detached\); a CalcRecord has 500$/],
  ['a CalcRecord and a VersionBlock that overlap', () => v.call(shared.subarray(0, 500), shared.subarray(490, 512),
    new Uint8Array(19)), RangeError, /^call: calc and version must not overlap$/],
  ['a request that is a number', () => v.calculate(42), TypeError, /^request: a plain object or a JSON text, not the number 42$/],
  ['a request that is an array', () => v.explain([]), TypeError, /^request: a plain object or a JSON text, not an array$/],
  ['a request that is a Map', () => v.calculate(new Map()), TypeError, /^request: .*not a Map$/],
  ['undefined where a value belongs', () => v.calculate({...typical(), type_code: undefined}),
    TypeError, /^type_code: undefined is no JSON value$/],
  ['NaN where a count belongs', () => v.calculate({...typical(), line_table: [{line_count: NaN}]}),
    TypeError, /^line_table\[1\]\.line_count: NaN is no JSON number$/],
  ['a BigInt', () => v.calculate({...typical(), code_table: [{}, {entry_count: 5n}]}),
    TypeError, /^code_table\[2\]\.entry_count: a bigint is no JSON value$/],
  ['a function', () => v.encode({type_code: () => '329'}), TypeError, /^type_code: a function is no JSON value$/],
  ['a Date', () => v.calculate({...factor, start_date: new Date(0)}), TypeError, /^start_date: a Date is no JSON value/],
  ['a hole in a table', () => v.calculate({...factor, code_table: [, {}]}),
    TypeError, /^code_table\[1\]: undefined is no JSON value$/],
  ['a lone surrogate', () => v.calculate({...factor, type_code: '\ud800'}), TypeError, /^type_code: a string with a lone surrogate/],
  ['a request text with a lone surrogate', () => v.calculate('{"type_code": "\udc00"}'), TypeError,
    /^request: a text with a lone surrogate/],
  ['a request that holds itself', () => v.calculate(cyclic), TypeError, /^self: the request holds itself/],
  ['a request nested 100000 deep', () => v.calculate(deep), RangeError, /call stack/],
  ['a factor that is a number', () => v.calculate(typical(), {factor: 1.1}),
    TypeError, /^factor: a decimal string such as "1.1000", not the number 1.1$/],
  ['a factor with a NUL', () => v.calculate({}, {factor: '1\u00002'}), TypeError, /^factor: a string with a NUL/],
  ['an unknown option', () => v.calculate(typical(), {factr: '1'}), TypeError, /^options: no option 'factr' \(options: factor\)$/],
  ['options that are no object', () => v.calculate(typical(), '1.0000'), TypeError, /^options: a plain object, not a string$/],
  ['a batch without a factor', () => v.batch(record(), {}), TypeError, /^batch: give factor .* or adjustment/],
  ['a batch with factor and adjustment', () => v.batch(record(), {factor: '1', adjustment: new Uint8Array(19)}),
    TypeError, /^batch: give factor or adjustment, not both$/],
  ['a batch of a string', () => v.batch('x'.repeat(500), {factor: '1'}), TypeError, /^records: a Uint8Array, not a string$/],
  ['a batch of detached records', () => v.batch(detachedBytes(500), {factor: '1'}), RangeError, /detached/],
  ['a stride that is no framing', () => v.batch(record(), {factor: '1', stride: 541}),
    RangeError, /^stride: 500, 501 or 502 \(a framing\), not the number 541$/],
  ['a stride given as a string', () => v.batch(record(), {factor: '1', stride: '500'}), RangeError, /not a string$/],
  ['a short VersionBlock for batch', () => v.batch(record(), {factor: '1', version: new Uint8Array(4)}),
    RangeError, /^version: 4 bytes; a VersionBlock has 22$/],
  ['a return code that is a number', () => v.returnCodeText(40), TypeError, /^code: a string of two characters/],
];

for (const [name, attempt, type, message] of wrong) {
  test(`at the boundary: ${name}`, () => {
    assert.throws(attempt, (e) => e.constructor === type && message.test(e.message));
    stillCalculates();
  });
}

test('a refused batch leaves its records as they were', () => {
  const records = new Uint8Array(1001).fill(0x31);
  assert.throws(() => v.batch(records, {factor: '1'}), RequestError);
  assert.ok(records.every((b) => b === 0x31));
  assert.deepEqual(v.batch(new Uint8Array(0), {factor: '1'}), {count: 0, stride: 0});
});
