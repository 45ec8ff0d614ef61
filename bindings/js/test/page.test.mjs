// The calculator page without a server in headless Chromium, opened two
// ways: from a plain static web server (on loopback, started and stopped
// here) serving the built folder, and as a file:// URL from the zip, as a
// user unpacks it. Each way: every example built in gives the outputs of its
// .result.json, refused requests show their errors, a #request= link fills
// the form and calculates, the page says that it calculates in the browser,
// no request goes anywhere but to the page's own files, and its
// Content-Security-Policy reports no violation.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {dirname, extname, join} from 'node:path';
import {after, before, describe, test} from 'node:test';
import {pathToFileURL} from 'node:url';
import {servedPolicy} from '../tools/page.mjs';
import {examples, sourceDir, typical} from './support.mjs';

const pageDir = process.env.VORNAX21_PAGE_DIR;
const pageZip = process.env.VORNAX21_PAGE_ZIP;
const policySource = process.env.VORNAX21_PAGE_POLICY;
const cmake = process.env.CMAKE_COMMAND;
if (!pageDir || !pageZip || !policySource || !cmake) {
  throw new Error('VORNAX21_PAGE_DIR, VORNAX21_PAGE_ZIP, VORNAX21_PAGE_POLICY and CMAKE_COMMAND are not set: run through ctest');
}
// puppeteer-core through NODE_PATH, as every browser test finds it.
const {launch} = createRequire(import.meta.url)(join(sourceDir, 'tests/browser/chromium.js'));
const {expectedOutputs, shownOutputs} = createRequire(import.meta.url)(join(sourceDir, 'tests/browser/page.js'));

const link = (request) => '#request=' + encodeURIComponent(JSON.stringify(request));

// A plain static web server of `folder`: its files by name, nothing else.
function staticServer(folder) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml'};
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname.slice(1)) || 'index.html';
    let body = null;
    if (/^[\w.-]+$/.test(name) && types[extname(name)]) {
      try {
        body = readFileSync(join(folder, name));
      } catch {
        body = null;
      }
    }
    if (body === null) response.writeHead(404).end();
    else response.writeHead(200, {'Content-Type': `${types[extname(name)]}; charset=utf-8`}).end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let browser, server, unpacked;
before(async () => {
  unpacked = mkdtempSync(join(tmpdir(), 'vornax21-page-'));
  execFileSync(cmake, ['-E', 'tar', 'xf', pageZip], {cwd: unpacked});
  server = await staticServer(pageDir);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  rmSync(unpacked, {recursive: true, force: true});
});

const ways = [
  ['served by a static web server', () => `http://127.0.0.1:${server.address().port}/`],
  ['opened as a file:// URL from the zip', () => pathToFileURL(join(unpacked, 'vornax21-page', 'index.html')).href],
];

for (const [way, address] of ways) {
  describe(`the page without a server, ${way}`, () => {
    // A page that reports every problem (an error, a policy violation, a
    // request for anything but its own files) into `problems`, and the page's
    // own files it asked for into `asked`.
    async function open(hash, problems, asked) {
      const base = address();
      const folder = base.slice(0, base.lastIndexOf('/') + 1);
      const own = new Set(readdirSync(pageDir));
      const page = await browser.newPage();
      page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
      page.on('console', (m) => {
        if (m.type() === 'error' || m.type() === 'warn') problems.push(`console: ${m.text()}`);
      });
      await page.setRequestInterception(true);
      page.on('request', (r) => {
        const url = r.url().split('#')[0];
        const name = url === base ? 'index.html' : url.startsWith(folder) ? url.slice(folder.length) : null;
        if (name !== null && own.has(name)) {
          asked.add(name);
          r.continue();
        } else {
          problems.push(`a request for ${url}`);
          r.abort();
        }
      });
      await page.evaluateOnNewDocument(() => {
        document.addEventListener('securitypolicyviolation', (e) => console.error(`CSP violation: ${e.violatedDirective}`));
      });
      await page.goto(base + hash);
      await page.waitForSelector('body[data-ready]');
      return page;
    }

    // Runs `body(page)` on a fresh page, then holds it to having made no
    // request but for its own files (the module among them) and reported
    // nothing.
    async function onPage(hash, body) {
      const problems = [];
      const asked = new Set();
      const page = await open(hash, problems, asked);
      try {
        await body(page);
        assert.deepEqual(problems, []);
        for (const file of ['index.html', 'vornax21.js', 'engine.js', 'app.js']) assert.ok(asked.has(file), `${file} not loaded`);
      } finally {
        await page.close();
      }
    }

    test('every example built in gives the outputs of its .result.json, and the page says where it calculates', async () => {
      await onPage('', async (page) => {
        assert.match(await page.$eval('#engine-note', (e) => (e.hidden ? '' : e.textContent)),
          /calculated in this browser; nothing is sent/i);
        const menu = await page.$$eval('#example option', (list) => list.filter((o) => o.value !== '').map((o) => o.textContent));
        const all = examples();
        assert.deepEqual([...menu].sort(), all.map(([name, , result]) => `${name} (${result.return_code})`).sort());
        assert.ok(menu[0].startsWith('typical ('), menu[0]);
        for (const [name, , result] of all) {
          await page.$eval('#sheet', (e) => e.replaceChildren());
          const index = menu.findIndex((m) => m.startsWith(`${name} (`));
          await page.select('#example', String(index));
          await page.waitForSelector('#sheet li');
          assert.equal(await page.$eval('#return-code', (e) => e.textContent), result.return_code, name);
          assert.deepEqual(await shownOutputs(page), expectedOutputs(result), name);
        }
      });
    });

    test('a #request= link fills the form and calculates, and the address keeps it', async () => {
      const request = typical();
      const [, , expected] = examples().find(([name]) => name === 'typical');
      await onPage(link(request), async (page) => {
        await page.waitForSelector('#sheet li');
        assert.equal(await page.$eval('#total-amount', (e) => e.textContent), expected.total_amount);
        assert.deepEqual(await shownOutputs(page), expectedOutputs(expected));
        assert.equal(await page.$eval('input[name="code_table[2].entry_weight"]', (e) => e.value), '1.25');
        assert.ok((await page.$$eval('#sheet summary', (s) => s.map((e) => e.textContent))).includes('validate_and_dispatch'));
        const hash = await page.evaluate(() => location.hash);
        assert.deepEqual(JSON.parse(decodeURIComponent(hash.slice('#request='.length))), request);
      });
    });

    // Requests that the page's own checks let through and the codec refuses:
    // nothing of a result on the page, the error where it belongs.
    const refusals = [
      ['no adjustment_factor', (r) => { delete r.adjustment_factor; }, '#field-adjustment_factor-error',
        'missing: the request must give its adjustment_factor (or factor supplies one)'],
      ['a key that is no field', (r) => { r.nope = '1'; }, '#form-error', /^nope: unknown field/],
      ['record bytes that are no hexadecimal', (r) => { r.record_hex = 'zz'; }, '#form-error', /^record_hex: /],
    ];
    test('a refused request shows its error and no result', async () => {
      for (const [name, change, where, detail] of refusals) {
        const request = typical();
        change(request);
        await onPage(link(request), async (page) => {
          await page.waitForFunction((s) => document.querySelector(s).textContent !== '', {}, where);
          const text = await page.$eval(where, (e) => e.textContent);
          if (typeof detail === 'string') assert.equal(text, detail, name);
          else assert.match(text, detail, name);
          assert.deepEqual(await page.evaluate(() => [document.querySelector('#result-section').hidden,
            document.querySelector('#refused-note').hidden]), [true, false], name);
        });
      }
    });

    test('its Content-Security-Policy is the served page\'s with \'wasm-unsafe-eval\', and holds', async () => {
      const problems = [];
      const page = await open(link(typical()), problems, new Set());
      try {
        await page.waitForSelector('#sheet li');
        assert.deepEqual(problems, []);
        // The served policy's directives, script-src with the one token more;
        // frame-ancestors only a header can carry.
        const directives = (text) => text.split(';').map((d) => d.trim()).filter(Boolean);
        const served = directives(servedPolicy(dirname(policySource)))
          .filter((d) => !d.startsWith('frame-ancestors '))
          .map((d) => (d.startsWith('script-src ') ? `${d} 'wasm-unsafe-eval'` : d));
        const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
        assert.deepEqual(directives(policy), served);
        // A script the page did not bring in does not run, and is reported.
        await page.evaluate(() => {
          const s = document.createElement('script');
          s.textContent = 'window.injected = true;';
          document.head.append(s);
        });
        for (let i = 0; i < 100 && problems.length < 2; ++i) await new Promise((r) => setTimeout(r, 20));
        assert.equal(await page.evaluate(() => window.injected), undefined);
        assert.equal(problems.length, 2, problems.join('\n'));
        assert.ok(problems.includes('console: CSP violation: script-src-elem'), problems.join('\n'));
        assert.ok(problems.some((p) => p.startsWith('console: Executing inline script violates')), problems.join('\n'));
      } finally {
        await page.close();
      }
    });
  });
}

test('the zip holds the folder and nothing else', () => {
  const listed = execFileSync(cmake, ['-E', 'tar', 'tf', pageZip], {encoding: 'utf8'}).split('\n').filter(Boolean)
    .map((entry) => entry.replace(/\/$/, '')).filter((entry) => entry !== 'vornax21-page').sort();
  assert.deepEqual(listed, readdirSync(pageDir).map((name) => `vornax21-page/${name}`).sort());
});
