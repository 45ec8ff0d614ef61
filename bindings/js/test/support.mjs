// What the Node tests share: the package built into the build tree, the
// conformance vectors and the example requests of the source tree.
import {readdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';

function fromEnvironment(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through ctest (ctest --preset wasm)`);
  return value;
}

export const packageDir = fromEnvironment('VORNAX21_JS_PACKAGE');
export const tarball = fromEnvironment('VORNAX21_JS_TARBALL');
export const classic = fromEnvironment('VORNAX21_JS_CLASSIC');
export const sourceDir = fromEnvironment('VORNAX21_SOURCE_DIR');

// The package's Node ES module (the one `import 'vornax21'` gives).
export const importPackage = () => import(pathToFileURL(join(packageDir, 'index.mjs')).href);

// The conformance vectors (tests/data/conformance/README.md): each case the
// three records as sent, each expected result the CalcRecord and the
// VersionBlock as the call leaves them.
export function vectors(layout) {
  const size = (record) => layout.records.find((r) => r.record === record).length;
  const calc = size('calc'), version = size('version'), adjustment = size('adjustment');
  const dir = join(sourceDir, 'tests/data/conformance');
  const cases = readFileSync(join(dir, 'cases.bin'));
  const expected = readFileSync(join(dir, 'expected.bin'));
  const caseSize = calc + version + adjustment, resultSize = calc + version;
  const count = cases.length / caseSize;
  if (!Number.isInteger(count) || expected.length !== count * resultSize) throw new Error('conformance files of other sizes');
  return Array.from({length: count}, (_, k) => {
    const c = cases.subarray(k * caseSize, (k + 1) * caseSize);
    const e = expected.subarray(k * resultSize, (k + 1) * resultSize);
    return {
      number: k + 1,
      calc: c.subarray(0, calc), version: c.subarray(calc, calc + version), adjustment: c.subarray(calc + version),
      expectedCalc: e.subarray(0, calc), expectedVersion: e.subarray(calc),
    };
  });
}

// The field of `record` that holds byte `offset`, by its path.
export function fieldAt(layout, record, offset) {
  const f = layout.fields.find((x) => x.record === record && x.offset <= offset && offset < x.offset + x.length);
  return f ? f.path : `byte ${offset}`;
}

// "" when the bytes agree, else the first field where they differ.
export function difference(layout, record, actual, expected) {
  for (let i = 0; i < expected.length; ++i) {
    if (actual[i] !== expected[i]) return `${record} ${fieldAt(layout, record, i)} (byte ${i})`;
  }
  return '';
}

// Every example request and its expected result: [name, request text, result].
export function examples() {
  const dir = join(sourceDir, 'examples/requests');
  return readdirSync(dir).filter((n) => n.endsWith('.json') && !n.endsWith('.result.json')).sort().map((name) => [
    name.replace(/\.json$/, ''),
    readFileSync(join(dir, name), 'utf8'),
    JSON.parse(readFileSync(join(dir, name.replace(/\.json$/, '.result.json')), 'utf8')),
  ]);
}

export const typical = () => JSON.parse(examples().find(([name]) => name === 'typical')[1]);
