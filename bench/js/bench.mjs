// The npm package under Node against the native library, on the same
// corpus in one run: calls per second of call and calculate, and what the
// JavaScript copy of the records costs (the module's VORNAX21 on records
// already in its memory), each as a ratio to the native figure.
//
//   node bench/js/bench.mjs NATIVE_PROGRAM WASM_BUILD_DIR   (bench/js/run.sh runs it)
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

const [native, wasmBuild] = process.argv.slice(2).map((p) => resolve(p));
if (!native || !wasmBuild) {
  console.error('usage: node bench.mjs NATIVE_PROGRAM WASM_BUILD_DIR');
  process.exit(2);
}

// The median calls per second of five rounds of `round`, which makes `calls` calls.
function callsPerSecond(calls, round) {
  round();  // warm up the engine
  const rates = [];
  for (let k = 0; k < 5; ++k) {
    const start = process.hrtime.bigint();
    round();
    rates.push(calls / (Number(process.hrtime.bigint() - start) / 1e9));
  }
  return rates.sort((a, b) => a - b)[2];
}

const scratch = mkdtempSync(join(tmpdir(), 'vornax21-bench-'));
try {
  const corpusFile = join(scratch, 'corpus.bin');
  const nativeFigures = JSON.parse(execFileSync(native, [corpusFile], {encoding: 'utf8'}));
  const corpus = readFileSync(corpusFile);

  const {load} = await import(pathToFileURL(join(wasmBuild, 'bindings/js/package/index.mjs')).href);
  const v = await load();
  const [CALC, VERSION, ADJUSTMENT] = v.layout.records.map((r) => r.length);
  const size = CALC + VERSION + ADJUSTMENT;
  const samples = Array.from({length: corpus.length / size}, (_, k) => {
    const bytes = corpus.subarray(k * size, (k + 1) * size);
    return {calc: bytes.slice(0, CALC), version: bytes.slice(CALC, CALC + VERSION), adjustment: bytes.slice(CALC + VERSION)};
  });
  const requests = samples.map((s) => v.decode(s.calc, s.adjustment));
  const texts = requests.map((r) => JSON.stringify(r));
  const repeats = 200;

  // The module alone: its VORNAX21 on records in its own memory.
  const createModule = createRequire(import.meta.url)(join(wasmBuild, 'bindings/js/vornax21_wasm.js'));
  const m = await createModule({wasmBinary: readFileSync(join(wasmBuild, 'bindings/js/vornax21_wasm.wasm'))});
  const inside = m._malloc(corpus.length);
  m.HEAPU8.set(corpus, inside);
  const moduleAlone = callsPerSecond(repeats * samples.length, () => {
    for (let r = 0; r < repeats; ++r) {
      for (let k = 0, at = inside; k < samples.length; ++k, at += size) m._VORNAX21(at, at + CALC, at + CALC + VERSION);
    }
  });

  const call = callsPerSecond(repeats * samples.length, () => {
    for (let r = 0; r < repeats; ++r) for (const s of samples) v.call(s.calc, s.version, s.adjustment);
  });

  // batch: the corpus's records in one Uint8Array with one AdjustmentBlock
  // (the first request's: the records get other amounts, in the same time).
  const records = Buffer.concat(samples.map((s) => s.calc));
  const batch = callsPerSecond(repeats * samples.length, () => {
    for (let r = 0; r < repeats; ++r) v.batch(records, {adjustment: samples[0].adjustment, stride: CALC});
  });

  const calculateObjects = callsPerSecond(requests.length, () => {
    for (const r of requests) v.calculate(r);
  });
  const calculateTexts = callsPerSecond(texts.length, () => {
    for (const t of texts) v.calculate(t);
  });

  const rows = [
    ['VORNAX21, native', nativeFigures.call_per_second, nativeFigures.call_per_second],
    ['VORNAX21 in the module, records in its memory', moduleAlone, nativeFigures.call_per_second],
    ['call (with the JavaScript copy)', call, nativeFigures.call_per_second],
    [`batch (${samples.length} records a call)`, batch, nativeFigures.call_per_second],
    ['VORNAX21_json_calc, native', nativeFigures.calculate_per_second, nativeFigures.calculate_per_second],
    ['calculate, request objects', calculateObjects, nativeFigures.calculate_per_second],
    ['calculate, request texts', calculateTexts, nativeFigures.calculate_per_second],
  ];
  console.log(`${samples.length} requests of the mixed bench corpus; Node ${process.version}; medians of 5 rounds`);
  console.log(`${'what'.padEnd(50)} ${'calls/s'.padStart(12)} ${'ns/call'.padStart(9)} ${'x native'.padStart(9)}`);
  for (const [what, rate, base] of rows) {
    console.log(`${what.padEnd(50)} ${Math.round(rate).toString().padStart(12)} ${(1e9 / rate).toFixed(1).padStart(9)} ` +
      `${(base / rate).toFixed(2).padStart(9)}`);
  }
  console.log(`the JavaScript copy: ${(1e9 / call - 1e9 / moduleAlone).toFixed(1)} ns a call`);
} finally {
  rmSync(scratch, {recursive: true, force: true});
}
