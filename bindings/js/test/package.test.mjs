// The npm tarball as a user installs it: into an empty folder, offline, and
// each way in (require, import, the browser entry with no Node module at
// hand, TypeScript's view of both) with one known result.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {runInNewContext} from 'node:vm';
import {classic, importPackage, sourceDir, tarball, typical} from './support.mjs';

let folder;
before(() => {
  folder = mkdtempSync(join(tmpdir(), 'vornax21-npm-'));
  writeFileSync(join(folder, 'package.json'), '{"name": "consumer", "private": true, "type": "commonjs"}\n');
  execFileSync('npm', ['install', tarball, '--offline', '--no-audit', '--no-fund', '--loglevel=error',
    '--update-notifier=false'], {cwd: folder, stdio: ['ignore', 'ignore', 'inherit']});
});
after(() => rmSync(folder, {recursive: true, force: true}));

const request = JSON.stringify(typical());
const total = '1458.82';

// A loader hook for the browser entry: any Node module it imports fails,
// and so does the package's Node entry.
const noNode = `data:text/javascript,${encodeURIComponent(`
import {isBuiltin} from 'node:module';
export async function resolve(name, context, next) {
  if (context.parentURL && context.parentURL.includes('/node_modules/vornax21/') &&
      (name.startsWith('node:') || isBuiltin(name))) {
    throw new Error('the browser entry imports ' + name);
  }
  const resolved = await next(name, context);
  if (resolved.url.endsWith('/vornax21/index.mjs')) throw new Error('the Node entry was taken');
  return resolved;
}`)}`;
const register = `data:text/javascript,${encodeURIComponent(
  `import {register} from 'node:module'; register(${JSON.stringify(noNode)});`)}`;

const entries = [
  ['require', ['-e', `require('vornax21').load().then((v) => console.log(v.calculate(${request}).total_amount))`]],
  ['import', ['--input-type=module', '-e',
    `import {load} from 'vornax21'; console.log((await load()).calculate(${request}).total_amount);`]],
  ['the browser entry, without Node modules', ['--import', register, '--conditions=browser', '--input-type=module', '-e',
    `const {process: node} = globalThis; delete globalThis.process;
     const {load} = await import('vornax21'); const total = (await load()).calculate(${request}).total_amount;
     globalThis.process = node; console.log(import.meta.resolve('vornax21').split('/').pop(), total);`],
  `browser.mjs ${total}`],
];

for (const [name, args, expected = total] of entries) {
  test(`installed from the tarball: ${name}`, () => {
    assert.equal(execFileSync(process.execPath, args, {cwd: folder, encoding: 'utf8'}).trim(), expected);
  });
}

// TypeScript checks a program against the declarations, as an ES module and
// as CommonJS; a decimal given as a number does not compile.
const typescript = [
  ['esm.mts', `import {load, RequestError, type Result} from 'vornax21';
const v = await load();
const r: Result = v.calculate({type_code: '329', code_table: [{entry_count: 10, entry_weight: '1.0000'}]}, {factor: '1.0000'});
const total: string | {raw: string} | {hex: string} = r.total_amount;
const code: string = v.layout.return_codes[0].code;
void [total, code, RequestError];
// @ts-expect-error decimals are strings
v.calculate({adjustment_factor: 1.1});
// @ts-expect-error no such field
v.calculate({type_cod: '329'});
`],
  ['cjs.cts', `import vornax21 = require('vornax21');
vornax21.load().then((v) => { const n: number = v.call(new Uint8Array(500), new Uint8Array(22), new Uint8Array(19)); void n; });
`],
];

// The layout the module gives and the kinds of refusal of the header are
// what the declarations say: a key the types lack or a value of another
// type does not compile (object literals take no excess keys), nor does a
// kind missing on either side.
async function realTypes() {
  const {layout} = await (await importPackage()).load();
  const header = readFileSync(join(sourceDir, 'include/vornax21_json.h'), 'utf8');
  const kinds = [...header.matchAll(/^\s*K\((\w+),/gm)].map((m) => m[1]);
  assert.ok(kinds.includes('bad_json') && kinds.includes('bad_records'), kinds.join());
  return ['real.mts', `import type {ErrorKind, Layout} from 'vornax21';
const layout: Layout = ${JSON.stringify(layout)};
const kinds: Record<ErrorKind, true> = {${kinds.map((k) => `${k}: true`).join(', ')}};
void [layout, kinds];
`];
}

test('TypeScript compiles against the declarations of both entries, and the real layout and kinds are their types', async (t) => {
  try {
    execFileSync('tsc', ['--version'], {stdio: 'ignore'});
  } catch {
    t.skip('tsc is not installed (scripts/packages/wasm.txt names node-typescript)');
    return;
  }
  const programs = [...typescript, await realTypes()];
  for (const [name, source] of programs) writeFileSync(join(folder, name), source);
  try {
    execFileSync('tsc', ['--noEmit', '--strict', '--module', 'nodenext', '--moduleResolution', 'nodenext', '--target',
      'es2022', ...programs.map(([name]) => name)], {cwd: folder, encoding: 'utf8'});
  } catch (e) {
    assert.fail(`tsc refused the programs:\n${e.stdout}`);  // tsc's errors are on its stdout
  }
});

test('the classic script runs where there is no module system, its arrays from another realm', async () => {
  // What a page gets from <script src="vornax21.js">: a global, nothing else.
  const context = {atob, TextEncoder, TextDecoder};
  runInNewContext(readFileSync(classic, 'utf8'), context);
  const v = await context.vornax21.load();
  assert.equal(v.calculate(typical()).total_amount, total);
  const {calc, adjustment} = v.encode(typical());
  assert.equal(v.call(calc, new Uint8Array(22), adjustment), 0);
  assert.equal(v.result(calc, new Uint8Array(22)).total_amount, total);
});
