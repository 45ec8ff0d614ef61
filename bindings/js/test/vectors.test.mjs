// The conformance vectors through the module, byte for byte: each case
// through call, and all of them through batch, in groups that share an
// AdjustmentBlock, with records back to back and each followed by a newline.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {difference, importPackage, vectors} from './support.mjs';

const {load} = await importPackage();
const v = await load();
const cases = vectors(v.layout);
const CALC = v.layout.records[0].length;

// The first mismatches, each by case number and field.
function check(mismatches) {
  assert.deepEqual(mismatches.slice(0, 10), [], `${mismatches.length} cases differ`);
}

test('every case through call gives the expected records', () => {
  assert.equal(cases.length, 10000);
  const mismatches = [];
  for (const c of cases) {
    const calc = c.calc.slice(), version = c.version.slice(), adjustment = c.adjustment.slice();
    const result = v.call(calc, version, adjustment);
    const differs = (result === 0 ? '' : `result ${result}`) || difference(v.layout, 'calc', calc, c.expectedCalc) ||
      difference(v.layout, 'version', version, c.expectedVersion) ||
      difference(v.layout, 'adjustment', adjustment, c.adjustment);
    if (differs) mismatches.push(`case ${c.number}: ${differs}`);
  }
  check(mismatches);
});

// The library reads only the AdjustmentBlock's factor and stamps the same
// version into every VersionBlock, so cases with the same AdjustmentBlock
// share one batch.
function groups() {
  const byBlock = new Map();
  for (const c of cases) {
    const key = Buffer.from(c.adjustment).toString('hex');
    if (!byBlock.has(key)) byBlock.set(key, []);
    byBlock.get(key).push(c);
  }
  return [...byBlock.values()];
}

for (const [framing, stride, separator] of [['fixed', 500, []], ['newline', 501, [0x0a]], ['crlf', 502, [0x0d, 0x0a]]]) {
  test(`every case through batch, ${framing} records`, () => {
    const mismatches = [];
    for (const group of groups()) {
      const records = new Uint8Array(group.length * stride);
      group.forEach((c, k) => {
        records.set(c.calc, k * stride);
        records.set(separator, k * stride + CALC);
      });
      const version = group[0].version.slice();
      // Records of random bytes may look like another framing by chance:
      // the fixed files are given their stride, the others are detected.
      const options = {adjustment: group[0].adjustment, version, ...(framing === 'fixed' ? {stride} : {})};
      assert.deepEqual(v.batch(records, options), {count: group.length, stride});
      group.forEach((c, k) => {
        const differs = difference(v.layout, 'calc', records.subarray(k * stride, k * stride + CALC), c.expectedCalc) ||
          (Buffer.from(records.subarray(k * stride + CALC, (k + 1) * stride)).equals(Buffer.from(separator)) ? ''
            : 'the separator');
        if (differs) mismatches.push(`case ${c.number}: ${differs}`);
      });
      const stamped = difference(v.layout, 'version', version, group[0].expectedVersion);
      if (stamped) mismatches.push(`the VersionBlock of case ${group[0].number}'s batch: ${stamped}`);
    }
    check(mismatches);
  });
}

test('a batch longer than a chunk of the module calculates every record', () => {
  // 5000 records go into the module in three chunks.
  const picked = cases.filter((c) => Buffer.from(c.adjustment).equals(Buffer.from(cases[0].adjustment)));
  const count = 5000;
  const records = new Uint8Array(count * CALC);
  for (let k = 0; k < count; ++k) records.set(picked[k % picked.length].calc, k * CALC);
  assert.deepEqual(v.batch(records, {adjustment: cases[0].adjustment, stride: CALC}), {count, stride: CALC});
  const mismatches = [];
  for (let k = 0; k < count; ++k) {
    const c = picked[k % picked.length];
    const differs = difference(v.layout, 'calc', records.subarray(k * CALC, (k + 1) * CALC), c.expectedCalc);
    if (differs) mismatches.push(`record ${k + 1} (case ${c.number}): ${differs}`);
  }
  check(mismatches);
});
