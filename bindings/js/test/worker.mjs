// A worker of workers.test.mjs: a module of its own, loaded here, calculates
// its share of the conformance cases through call and every example through
// calculate, and posts what differed and the totals it got.
import {parentPort, workerData} from 'node:worker_threads';
import {difference, examples, importPackage, vectors} from './support.mjs';

const {load} = await importPackage();
const v = await load();
const {index, workers, rounds} = workerData;
const mismatches = [];
const totals = [];
for (let round = 0; round < rounds; ++round) {
  for (const c of vectors(v.layout).filter((_, k) => k % workers === index)) {
    const calc = c.calc.slice(), version = c.version.slice();
    v.call(calc, version, c.adjustment);
    const differs = difference(v.layout, 'calc', calc, c.expectedCalc) ||
      difference(v.layout, 'version', version, c.expectedVersion);
    if (differs) mismatches.push(`case ${c.number}: ${differs}`);
  }
  for (const [name, text] of examples()) totals.push([name, v.calculate(text).total_amount]);
}
parentPort.postMessage({mismatches, totals});
