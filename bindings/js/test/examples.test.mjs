// Every example request through the module's JSON forms against its
// .result.json (what `vornax21 calc --json` prints), and the same request
// through the records: encode, call, result.
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {test} from 'node:test';
import {pathToFileURL} from 'node:url';
import {examples, importPackage, sourceDir, typical} from './support.mjs';

const {load} = await importPackage();
const v = await load();
const {resultKeys} = await import(pathToFileURL(join(sourceDir, 'bindings/js/tools/package.mjs')).href);

for (const [name, text, expected] of examples()) {
  test(`${name}: calculate, explain and call give its result`, () => {
    const request = JSON.parse(text);
    assert.deepEqual(v.calculate(request), expected);
    assert.deepEqual(v.calculate(text), expected);
    assert.deepEqual(v.explain(request).result, expected);

    const {calc, adjustment} = v.encode(request);
    const version = new Uint8Array(v.layout.records[1].length).fill(0x20);
    assert.equal(v.call(calc, version, adjustment), 0);
    assert.deepEqual(v.result(calc, version), expected);
    // decode gives a request that encodes back into the same bytes.
    assert.deepEqual(v.encode(v.decode(calc, adjustment)), {calc, adjustment});
  });
}

test('the factor given aside fills a request without one, as --factor does', () => {
  const {adjustment_factor: factor, ...request} = typical();
  assert.deepEqual(v.calculate(request, {factor}), v.calculate(typical()));
  assert.deepEqual(v.explain(request, {factor}).result, v.calculate(typical()));
});

test('a result has the keys that the declarations are generated with', () => {
  for (const [, text] of examples()) assert.deepEqual(Object.keys(v.calculate(text)).sort(), resultKeys(v.layout).sort());
});

test('version, layout and return codes come from the library', () => {
  assert.match(v.version, /^\d+\.\d+\.\d+$/);
  assert.equal(v.layout.library_version, v.version);
  assert.equal(v.calcVersionId, v.layout.calc_version_id);
  assert.deepEqual(v.layout.records.map((r) => r.length), [500, 22, 19]);
  assert.ok(Object.isFrozen(v.layout.fields[0]));
  for (const {code, meaning} of v.layout.return_codes) assert.equal(v.returnCodeText(code), meaning);
  for (const code of ['99', '4', '400', '', 'é0']) assert.equal(v.returnCodeText(code), null, code);
});
