// The pages of `vornax21 compare --html` and `vornax21 batch --html` in
// headless Chromium: each opens with no request beyond its own file, holds
// no script, shows its charts, and every number on it is the JSON report's
// (the summary's, for batch).
//
//   node report_page.js VORNAX21 EXAMPLES_DIR LAYOUT_JSON
'use strict';
const assert = require('assert');
const {execFileSync, spawnSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {launch} = require('../browser/chromium');

const [cli, examples, layoutPath] = process.argv.slice(2);

// Results of the example requests with two adjustment factors, one return
// code changed on top: amounts and a return code differ.
function makeFiles(dir) {
  const requests = fs.readdirSync(examples)
    .filter((n) => n.endsWith('.json') && !n.endsWith('.result.json'))
    .sort()
    .map((n) => {
      const r = JSON.parse(fs.readFileSync(path.join(examples, n), 'utf8'));
      delete r.adjustment_factor;
      return JSON.stringify(r);
    });
  fs.writeFileSync(path.join(dir, 'requests.jsonl'), requests.join('\n') + '\n');
  const run = (...args) => execFileSync(cli, args, {cwd: dir, stdio: ['ignore', 'pipe', 'inherit']});
  run('encode', '--jsonl', 'requests.jsonl', '-o', 'requests.bin');
  run('batch', 'requests.bin', 'old.bin', '--factor', '1.0370', '-q');
  run('batch', 'requests.bin', 'new.bin', '--factor', '1.0000', '-q');
  const layout = JSON.parse(fs.readFileSync(layoutPath, 'utf8'));
  const rc = layout.fields.find((f) => f.record === 'calc' && f.path === 'return_code');
  const size = layout.records.find((r) => r.record === 'calc').length;
  const bytes = fs.readFileSync(path.join(dir, 'new.bin'));
  bytes.write('99', 2 * size + rc.offset, 'latin1');
  fs.writeFileSync(path.join(dir, 'new.bin'), bytes);
}

// Opens a page file, refusing (and noting) every request beyond the file itself.
async function openAlone(browser, file) {
  const page = await browser.newPage();
  const pageUrl = 'file://' + file;
  const others = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url() === pageUrl) return request.continue();
    others.push(request.url());
    return request.abort();
  });
  await page.goto(pageUrl, {waitUntil: 'load'});
  assert.deepStrictEqual(others, [], `${file} asks for nothing beyond itself`);
  assert.strictEqual(await page.$$eval('script, link, img, iframe, object, embed', (e) => e.length), 0,
    'no script, style sheet, image or frame from elsewhere');
  return page;
}

async function checkBatchPage(browser, dir) {
  execFileSync(cli, ['batch', 'requests.bin', 'run.bin', '--factor', '1.0000', '-q', '--summary', 'summary.json',
    '--html', 'run.html'], {cwd: dir, stdio: ['ignore', 'ignore', 'inherit']});
  const summary = JSON.parse(fs.readFileSync(path.join(dir, 'summary.json'), 'utf8'));
  const page = await openAlone(browser, path.join(dir, 'run.html'));
  const shown = await page.evaluate(() => ({
    records: document.querySelector('#counts tr[data-key="records"] td').textContent,
    bars: [...document.querySelectorAll('#codes-chart g.bar')].map((g) => [g.dataset.code, Number(g.dataset.count)]),
    drawn: document.querySelector('#codes-chart').getBoundingClientRect().height > 0,
    total: document.querySelector('#amounts tr[data-field="total_amount"] td[data-key="sum"]').textContent,
  }));
  assert.strictEqual(shown.records, String(summary.records));
  assert.ok(shown.drawn, 'the chart of return codes is drawn');
  assert.deepStrictEqual(shown.bars, summary.return_codes.map((c) => [c.return_code, c.records]));
  // total_amount over the run is the sum of its sums per return code (in cents, exact).
  const cents = summary.return_codes.reduce((sum, c) => sum + BigInt(c.total_amount.replace('.', '')), 0n);
  assert.strictEqual(shown.total.replace('.', '').replace(/^0+(?=\d)/, ''), cents.toString());
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vornax21-compare-page-'));
  const browser = await launch();
  try {
    makeFiles(dir);
    const compare = spawnSync(cli, ['compare', '--json', '--html', 'report.html', '--examples', '3', '--explain',
      '--factor', '1.0000', 'old.bin', 'new.bin'], {cwd: dir, encoding: 'utf8'});
    assert.strictEqual(compare.status, 1, compare.stderr);
    const report = JSON.parse(compare.stdout);
    assert.ok(report.differing > 3, 'the files differ in more records than the examples show');

    const page = await openAlone(browser, path.join(dir, 'report.html'));

    const shown = await page.evaluate(() => {
      const all = (selector) => [...document.querySelectorAll(selector)];
      const box = (selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return r.width > 0 && r.height > 0;
      };
      return {
        pattern: (document.querySelector('#pattern') || {}).textContent,
        counts: Object.fromEntries(all('#counts tr').map((tr) => [tr.dataset.key, tr.querySelector('td').textContent])),
        fields: all('#fields-chart g.bar').map((g) => [g.dataset.field, Number(g.dataset.count),
          Number(g.querySelector('rect').getAttribute('width'))]),
        cells: all('#return-codes g.cell').map((g) => [g.dataset.expected, g.dataset.actual, Number(g.dataset.count)]),
        buckets: all('#amounts-chart g.bar').map((g) => [g.dataset.field, Number(g.dataset.count)]),
        amounts: Object.fromEntries(all('#amounts tr[data-field]').map((tr) => [tr.dataset.field,
          Object.fromEntries([...tr.querySelectorAll('td[data-key]')].map((td) => [td.dataset.key, td.textContent]))])),
        examples: all('section.example').map((s) => ({
          record: Number(s.dataset.record),
          differs: [...s.querySelectorAll('tr.differs')].map((tr) => tr.dataset.field),
          sheet: s.querySelector('details.sheet pre').textContent,
          open: s.querySelector('details.sheet').open,
        })),
        drawn: ['#fields-chart', '#return-codes', '#amounts-chart'].every(box),
      };
    });

    assert.ok(shown.drawn, 'the three charts are drawn');
    assert.match(shown.pattern, /ratio .*: a different adjustment factor\?/);
    for (const key of ['records', 'identical', 'differing', 'within_tolerance', 'inputs_differ', 'extra_expected',
      'extra_actual']) {
      assert.strictEqual(shown.counts[key], String(report[key]), key);
    }

    const differing = Object.entries(report.fields).filter(([, n]) => n > 0);
    assert.deepStrictEqual(shown.fields.map(([f, n]) => [f, n]).sort(), differing.sort());
    assert.ok(shown.fields.every(([, , width]) => width > 0));

    assert.deepStrictEqual(shown.cells.sort(), report.return_codes.map((p) => [p.expected, p.actual, p.count]).sort());
    assert.ok(report.return_codes.some((p) => p.actual === '99' && p.expected !== '99'));

    for (const [field, a] of Object.entries(report.amounts)) {
      const bars = shown.buckets.filter(([f]) => f === field);
      if (a.differing === 0) {
        assert.strictEqual(bars.length, 0, field);
        continue;
      }
      assert.strictEqual(bars.reduce((sum, [, n]) => sum + n, 0), a.differing - a.not_numeric, field);
      assert.deepStrictEqual(shown.amounts[field], {
        differing: String(a.differing), not_numeric: String(a.not_numeric), sum: a.sum, largest: a.largest,
        largest_record: a.largest_record === null ? '' : String(a.largest_record),
      }, field);
    }

    assert.deepStrictEqual(shown.examples.map((e) => e.record), report.examples.map((e) => e.record));
    shown.examples.forEach((e, i) => {
      assert.deepStrictEqual(e.differs.sort(), Object.keys(report.examples[i].fields).sort(), `example ${e.record}`);
      assert.ok(e.sheet.includes('validate_and_dispatch'), 'the sheet is on the page');
      assert.strictEqual(e.open, false, 'the sheet is collapsed');
    });
    await checkBatchPage(browser, dir);
    console.log(`the pages show the report of ${report.records} records, ${report.differing} differing, and the run`);
  } finally {
    await browser.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
