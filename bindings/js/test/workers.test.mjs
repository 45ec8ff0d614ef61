// Modules in worker threads at once, one each: every worker's share of the
// conformance cases comes out right, and the examples' totals agree with
// those of this thread's module.
import assert from 'node:assert/strict';
import {once} from 'node:events';
import {test} from 'node:test';
import {Worker} from 'node:worker_threads';
import {examples, importPackage} from './support.mjs';

test('four workers, a module each, calculate at once', async () => {
  const {load} = await importPackage();
  const v = await load();
  const rounds = 3;
  const expected = [];
  for (let round = 0; round < rounds; ++round) {
    for (const [name, text] of examples()) expected.push([name, v.calculate(text).total_amount]);
  }
  const workers = 4;
  const answers = await Promise.all(Array.from({length: workers}, async (_, index) => {
    const worker = new Worker(new URL('./worker.mjs', import.meta.url), {workerData: {index, workers, rounds}});
    const [answer] = await once(worker, 'message');
    await once(worker, 'exit');
    return answer;
  }));
  for (const [index, {mismatches, totals}] of answers.entries()) {
    assert.deepEqual(mismatches.slice(0, 10), [], `worker ${index}`);
    assert.deepEqual(totals, expected, `worker ${index}`);
  }
});
