// The calculator page in headless Chromium: a #request= link fills the form
// and calculates; the form filled by field name calculates and puts its
// request into the address; a bad value's error stands beside its field;
// a hostile link stays text; the page fits a phone and prints as one page.
//   node page_test.js VORNAX21_CLI EXAMPLES_DIR
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {launch} = require(path.join(__dirname, '..', 'browser', 'chromium.js'));
const {expectedOutputs, shownOutputs} = require(path.join(__dirname, '..', 'browser', 'page.js'));
const {start} = require('./server.js');

const [cli, examples] = process.argv.slice(2);
const example = (name) => JSON.parse(fs.readFileSync(path.join(examples, name + '.json'), 'utf8'));
const link = (request) => '#request=' + encodeURIComponent(JSON.stringify(request));

async function calcOf(server, request) {
  const response = await fetch(server.url + '/v1/calc', {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(request),
  });
  return response.json();
}

// Every output the page shows, by field: "total_amount", "entry_amounts[1]"...
// The lines of the sheet as a person reads them (what is hidden on the
// screen left out), one string per event.
async function sheetLines(page) {
  return page.$$eval('#sheet li', (items) => items.map((e) => e.innerText));
}


async function openPage(browser, url, problems) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  // A refusal (400) is a console error too in Chromium; it is expected here.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().includes('status of 400')) problems.push('console: ' + m.text());
  });
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (e) => console.error('CSP violation: ' + e.violatedDirective));
  });
  await page.goto(url);
  await page.waitForSelector('body[data-ready]');
  return page;
}

const tests = {
  async 'a #request= link fills the form and shows the result and the sheet'(browser, server, problems) {
    const request = example('typical');
    const page = await openPage(browser, server.url + '/' + link(request), problems);
    await page.waitForSelector('#sheet li');
    const expected = await calcOf(server, request);
    assert.strictEqual(await page.$eval('#return-code', (e) => e.textContent), expected.return_code);
    assert.strictEqual(await page.$eval('#return-code-meaning', (e) => e.textContent), expected.return_code_meaning);
    assert.deepStrictEqual(await shownOutputs(page), expectedOutputs(expected));
    assert.strictEqual(await page.$eval('input[name="code_table[2].entry_weight"]', (e) => e.value), '1.25');
    // The sheet: procedures that open and close, the deciding check marked.
    const procedures = await page.$$eval('#sheet summary', (s) => s.map((e) => e.textContent));
    assert.ok(procedures.includes('validate_and_dispatch') && procedures.includes('compute_excess'), procedures.join());
    assert.strictEqual(await page.$$eval('#sheet li.decided', (l) => l.length), 1);
    await page.click('#sheet summary');
    assert.strictEqual(await page.$eval('#sheet details', (d) => d.open), false);
    // One printed page.
    const pdf = await page.pdf({format: 'A4'});
    const pages = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
    assert.strictEqual(pages, 1, `the sheet prints on ${pages} pages`);
  },

  async 'the sheet says what explain says: checks, moves, the add-on cell, rounding and the stored value'(browser, server, problems) {
    const page = await openPage(browser, server.url + '/' + link(example('typical')), problems);
    await page.waitForSelector('#sheet li');
    const lines = await sheetLines(page);
    for (const line of [
      'check line_count_total 12 < LOW_COUNT_LIMIT 5: no',
      'check line_count[1] "004" numeric: yes',
      'check rate_indicator "0" in ("0", "1"): yes',
      'group_code_copy ← "1000S" (group_code[1])',
      'variant_flag ← "1" (literal)',
      'ADDON_AMOUNTS: rate_indicator "0" selects row 1, level key "S" level 1: 14.39',
      'adjusted_part = adjustment_factor x ADJUSTED_SHARE x weighted_base\n' +
        '= 1.0000 x 0.77082 x 385.49 = 297.14340180000\n' +
        '→ 297.14 (rounded half away from zero to 2 decimals; work field, 7 integer digits, 2 decimals, signed)',
      'entry_amount[1] = entry_result_c\n= 399.88\n→ 399.88 (exact; CalcRecord field, 7 integer digits, 2 decimals)',
      'return_code ← "08" (code-table entry route, variant C: excess granted)',
    ]) assert.ok(lines.includes(line), `the sheet lacks ${JSON.stringify(line)}`);
    assert.strictEqual(await page.$eval('#decided', (e) => e.textContent), 'Decided by: excess_difference 957.56 > 0.00: yes');
    assert.ok((await page.$$eval('#road-checks li', (l) => l.map((e) => e.textContent))).includes('line_count_total 12 < LOW_COUNT_LIMIT 5: no'));
    // Digits moved into a record field show as the decimal they are.
    // Only the address's fragment changes: the page stays and recalculates, so
    // wait for the new result, not for a sheet (the old one is still there).
    const lowCount = example('low-count-no-flat');
    const expected = await calcOf(server, lowCount);
    await page.goto(server.url + '/' + link(lowCount));
    await page.waitForFunction((code) => document.querySelector('#return-code').textContent === code &&
      document.querySelector('#sheet li') !== null, {}, expected.return_code);
    assert.ok((await sheetLines(page)).includes('flat_amount ← 0.00 (literal)'));
  },

  async 'a refused store and the refusal are marked, and the procedures it closes'(browser, server, problems) {
    const page = await openPage(browser, server.url + '/' + link(example('refused-out-of-range')), problems);
    await page.waitForSelector('#sheet li');
    const lines = await sheetLines(page);
    for (const line of [
      'weighted_base = line_count[1] x line_unit_amount[1]\n= 999 x 9999999.99 = 9989999990.01\n' +
        '→ 9989999990.01 does not fit: not stored, refused (exact; work field, 7 integer digits, 2 decimals, signed)',
      'REFUSED "91": weighted_base needs more integer digits than the field has\n' +
        '(the record goes back as initialised; the calculation\'s writes are dropped)',
    ]) assert.ok(lines.includes(line), `the sheet lacks ${JSON.stringify(line)}`);
    assert.strictEqual(await page.$$eval('#sheet li.store-refused', (l) => l.length), 1);
    assert.strictEqual(await page.$eval('#sheet .closes', (e) => e.textContent),
      'The refusal closes accumulate_line_amount (line 1), compute_excess, entry route, calculate_code_table, validate_and_dispatch.');
    assert.strictEqual(await page.$$eval('#sheet details.closed-by-refusal', (d) => d.length), 5);
    assert.strictEqual(await page.$eval('#decided', (e) => e.textContent),
      'Decided by: refusal "91" on weighted_base (needs more integer digits than the field has)');
  },

  async 'every example\'s sheet shows each of its events, as text'(browser, server, problems) {
    const page = await openPage(browser, server.url + '/', problems);
    const {examples} = await (await fetch(server.url + '/v1/examples')).json();
    for (let i = 0; i < examples.length; ++i) {
      await page.$eval('#sheet', (e) => e.replaceChildren());
      await page.select('#example', String(i));
      await page.waitForSelector('#sheet li');
      const response = await fetch(server.url + '/v1/explain', {
        method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(examples[i].request),
      });
      const {trace} = await response.json();
      const count = (kind) => trace.filter((e) => kind(e.event)).length;
      const name = examples[i].name;
      assert.strictEqual(await page.$$eval('#sheet li[data-event]', (l) => l.length),
        count((k) => k !== 'enter' && k !== 'leave'), `${name}: events shown`);
      assert.strictEqual(await page.$$eval('#sheet summary', (l) => l.length), count((k) => k === 'enter'), `${name}: procedures`);
      const text = await page.$eval('#sheet-section', (e) => e.innerText);
      for (const slip of ['[object Object]', 'undefined', 'NaN', '{"'])
        assert.ok(!text.includes(slip), `${name}: the sheet shows ${slip}`);
    }
  },

  async 'the form filled by field name calculates and the address holds its request'(browser, server, problems) {
    const page = await openPage(browser, server.url + '/', problems);
    const request = example('variant-b-excess');
    // Typed field by field, tables row by row, from the keyboard.
    for (const [key, value] of Object.entries(request)) {
      if (Array.isArray(value)) {
        for (let i = 0; i < value.length; ++i) {
          if (i > 0) {
            await page.focus(`#table-${key} button.add`);
            await page.keyboard.press('Enter');
          }
          for (const [field, v] of Object.entries(value[i])) await page.type(`input[name="${key}[${i + 1}].${field}"]`, String(v));
        }
      } else {
        await page.type(`input[name="${key}"]`, String(value));
      }
    }
    await page.focus('input[name="type_code"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#sheet li');
    const expected = await calcOf(server, request);
    assert.strictEqual(await page.$eval('#return-code', (e) => e.textContent), expected.return_code);
    assert.deepStrictEqual(await shownOutputs(page), expectedOutputs(expected));
    const hash = await page.evaluate(() => location.hash);
    assert.ok(hash.startsWith('#request='), hash);
    const linked = JSON.parse(decodeURIComponent(hash.slice('#request='.length)));
    assert.deepStrictEqual(await calcOf(server, linked), expected);
    // The address opens the same calculation in another tab.
    const other = await openPage(browser, server.url + '/' + hash, problems);
    await other.waitForSelector('#sheet li');
    assert.deepStrictEqual(await shownOutputs(other), expectedOutputs(expected));
  },

  async 'a bad value shows its error beside its field'(browser, server, problems) {
    const request = example('typical');
    request.line_table[0].line_unit_amount = '150.005';
    const page = await openPage(browser, server.url + '/' + link(request), problems);
    const selector = '#field-line_table-1--line_unit_amount-error';
    await page.waitForFunction((s) => document.querySelector(s).textContent !== '', {}, selector);
    assert.strictEqual(await page.$eval(selector, (e) => e.textContent), 'more than 2 decimals');
    assert.strictEqual(await page.$eval('input[name="line_table[1].line_unit_amount"]', (e) => e.getAttribute('aria-invalid')), 'true');
    assert.strictEqual(await page.$eval('#result-section', (e) => e.hidden), true);
    // Mended and calculated again, the error goes.
    await page.$eval('input[name="line_table[1].line_unit_amount"]', (e) => { e.value = ''; });
    await page.type('input[name="line_table[1].line_unit_amount"]', '150.00');
    await page.click('#calculate');
    await page.waitForSelector('#sheet li');
    assert.strictEqual(await page.$eval(selector, (e) => e.textContent), '');
  },

  async 'a hostile link stays text'(browser, server, problems) {
    const request = example('typical');
    const markup = '<img src=x onerror="window.pwned=1">';
    request.code_table[0].entry_code = '<b>';
    request.record_hex = markup;  // refused by the service, shown as text
    const page = await openPage(browser, server.url + '/' + link(request), problems);
    await page.waitForFunction(() => document.querySelector('#form-error').textContent !== '' ||
      document.querySelector('#fields .error:not(:empty)'));
    assert.strictEqual(await page.evaluate(() => window.pwned), undefined);
    assert.strictEqual(await page.$$eval('img, b', (e) => e.length), 0);
    assert.strictEqual(await page.$eval('input[name="code_table[1].entry_code"]', (e) => e.value), '<b>');
    assert.ok((await page.$eval('#extras', (e) => e.textContent)).includes('record_hex'));
  },

  async 'a refused request leaves nothing of the last answer, and the address names it'(browser, server, problems) {
    const typical = example('typical');
    // Refused by the page's own checks (before it is sent), and by the service.
    const cases = [
      {name: 'a unit amount of 32x5', field: 'line_table[1].line_unit_amount', value: '32x5',
        linked: (r) => r.line_table[0].line_unit_amount === '32x5',
        detail: '"32x5" is not a decimal (digits, optionally a point and more digits)'},
      {name: 'no adjustment_factor', field: 'adjustment_factor', value: '', linked: (r) => !('adjustment_factor' in r),
        detail: 'missing: the request must give its adjustment_factor (or ?factor= supplies one)'},
    ];
    for (const c of cases) {
      const page = await openPage(browser, server.url + '/' + link(typical), problems);
      await page.waitForSelector('#sheet li');
      const input = `input[name="${c.field}"]`;
      const error = await page.$eval(input, (e) => { e.value = ''; return `#${e.id}-error`; });
      if (c.value) await page.type(input, c.value);
      await page.click('#calculate');
      await page.waitForFunction((s) => document.querySelector(s).textContent !== '', {}, error);
      const shown = await page.evaluate(() => ({
        result: document.querySelector('#result-section').hidden,
        sheet: document.querySelector('#sheet-section').hidden,
        cells: document.querySelectorAll('[data-field]:not(:empty), #sheet li, #outputs dt').length,
        code: document.querySelector('#return-code').textContent,
        note: document.querySelector('#refused-note').hidden ? '' : document.querySelector('#refused-note').textContent,
        focused: document.activeElement.name,
        hash: location.hash,
      }));
      assert.deepStrictEqual([shown.result, shown.sheet, shown.cells, shown.code], [true, true, 0, ''], `${c.name}: an old answer stays`);
      assert.ok(shown.note !== '', `${c.name}: no word of the refusal`);
      assert.strictEqual(shown.focused, c.field, c.name);
      const linked = JSON.parse(decodeURIComponent(shown.hash.slice('#request='.length)));
      assert.ok(c.linked(linked) && linked.type_code === typical.type_code, `${c.name}: the address`);
      assert.strictEqual(await page.$eval(error, (e) => e.textContent), c.detail, c.name);
      await page.close();
    }
  },

  async 'the total stands out, and a request that was not calculated looks it'(browser, server, problems) {
    const cases = [['typical', 'accepted'], ['reject-unknown-type-code', 'rejected'], ['refused-not-numeric', 'refused']];
    const styles = {};
    for (const [name, outcome] of cases) {
      const request = example(name);
      const page = await openPage(browser, server.url + '/' + link(request), problems);
      await page.waitForSelector('#sheet li');
      const expected = await calcOf(server, request);
      const seen = await page.evaluate(() => {
        const style = (s) => getComputedStyle(document.querySelector(s));
        return {
          total: document.querySelector('#total-amount').textContent,
          label: document.querySelector('#total-label').textContent,
          totalSize: parseFloat(style('#total-amount').fontSize),
          outputSize: parseFloat(style('#outputs dd').fontSize),
          className: document.querySelector('#return').className,
          badge: document.querySelector('#return-outcome').hidden ? '' : document.querySelector('#return-outcome').textContent,
          color: style('#return-code').color,
        };
      });
      assert.strictEqual(seen.total, expected.total_amount, name);
      assert.strictEqual(seen.label, 'Total amount', name);
      assert.ok(seen.totalSize >= 1.5 * seen.outputSize, `${name}: the total is as large as the other outputs`);
      assert.ok(seen.className.includes(`outcome-${outcome}`), `${name}: ${seen.className}`);
      assert.strictEqual(seen.badge, outcome === 'accepted' ? '' : `${outcome}: not calculated`, name);
      styles[outcome] = seen.color;
      await page.close();
    }
    assert.notStrictEqual(styles.rejected, styles.accepted);
    assert.strictEqual(styles.rejected, styles.refused);
  },

  async 'labels are the field table\'s words, and its widths, digits and signs are checked before sending'(browser, server, problems) {
    const page = await openPage(browser, server.url + '/', problems);
    const layout = await (await fetch(server.url + '/v1/layout')).json();
    const api = await (await fetch(server.url + '/v1/openapi.json')).json();
    const schemas = api.components.schemas;
    const plain = (schema) => schema.anyOf[0].oneOf ? schema.anyOf[0].oneOf[1] : schema.anyOf[0];
    // Every input: its words, its width or digits as the OpenAPI schema has them.
    const inputs = await page.$$eval('#fields input', (list) => list.map((e) => ({
      name: e.name, words: e.labels[0].querySelector('.words').textContent, maxlength: e.getAttribute('maxlength'),
      pattern: e.getAttribute('pattern')})));
    const field = (path) => {
      const entry = path.match(/^(\w+)\[\d+\]\.(\w+)$/);
      return entry ? layout.tables.find((t) => t.name === entry[1]).fields.find((f) => f.name === entry[2])
        : layout.fields.find((f) => f.path === path && f.encoding !== 'none');
    };
    const schemaOf = (path) => {
      const entry = path.match(/^(\w+)\[\d+\]\.(\w+)$/);
      return entry ? schemas[layout.tables.find((t) => t.name === entry[1]).type].properties[entry[2]]
        : schemas.Request.properties[path];
    };
    assert.ok(inputs.length > 15, inputs.length);
    for (const input of inputs) {
      const f = field(input.name);
      assert.strictEqual(input.words.toLowerCase(), f.description.toLowerCase(), input.name);
      const s = plain(schemaOf(input.name));
      if (f.encoding === 'text') assert.strictEqual(Number(input.maxlength), s.maxLength, input.name);
      else assert.strictEqual(`^${input.pattern}$`, s.pattern, input.name);
    }
    assert.ok(inputs.find((i) => i.name === 'end_date').words.includes('YYYYMMDD'));
    // Every fault at once, in the service's words, and nothing sent.
    const faults = {
      'type_code': '€', 'option_count': '1000', 'flat_amount': '-1', 'adjustment_factor': '100.0000',
      'code_table[1].entry_weight': '1.2.3', 'line_table[1].line_unit_amount': '150.005', 'line_table[1].line_count': '4a',
    };
    const sent = [];
    page.on('request', (r) => { if (r.url().includes('/v1/calc')) sent.push(r.url()); });
    for (const [name, value] of Object.entries(faults)) await page.type(`input[name="${name}"]`, value);
    await page.click('#calculate');
    const shown = await page.$$eval('#fields input[aria-invalid="true"]', (list) => Object.fromEntries(
      list.map((e) => [e.name, document.getElementById(e.id + '-error').textContent])));
    assert.deepStrictEqual(Object.keys(shown).sort(), Object.keys(faults).sort());
    for (const [name, value] of Object.entries(faults)) {
      const request = example('typical');
      const entry = name.match(/^(\w+)\[(\d+)\]\.(\w+)$/);
      if (entry) request[entry[1]][entry[2] - 1][entry[3]] = value;
      else request[name] = value;
      const answer = await calcOf(server, request);
      assert.strictEqual(shown[name], answer.detail, `${name}: the page and the service say it differently`);
    }
    assert.deepStrictEqual(sent, []);
    assert.strictEqual(await page.evaluate(() => document.activeElement.name), 'type_code');
    // A sign on a decimal that is no amount, in the service's words for it.
    const factor = 'input[name="adjustment_factor"]';
    await page.$eval(factor, (e) => { e.value = ''; });
    await page.type(factor, '-1');
    await page.click('#calculate');
    const signed = Object.assign(example('typical'), {adjustment_factor: '-1'});
    assert.strictEqual(await page.$eval(factor, (e) => document.getElementById(e.id + '-error').textContent),
                       (await calcOf(server, signed)).detail);
    assert.deepStrictEqual(sent, []);
  },

  async 'the result is copied and downloaded as JSON'(browser, server, problems) {
    const request = example('typical');
    await browser.defaultBrowserContext().overridePermissions(server.url,
      ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    const page = await openPage(browser, server.url + '/' + link(request), problems);
    await page.waitForSelector('#sheet li');
    const expected = await calcOf(server, request);
    await page.bringToFront();
    await page.click('#copy-result');
    await page.waitForFunction(() => document.querySelector('#copied').textContent !== '');
    assert.strictEqual(await page.$eval('#copied', (e) => e.textContent), 'Copied.');
    assert.deepStrictEqual(JSON.parse(await page.evaluate(() => navigator.clipboard.readText())), expected);
    // The download, into a folder of the test's own.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vornax21-download-'));
    try {
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
      await page.click('#download-result');
      const file = path.join(folder, 'vornax21-result.json');
      for (let i = 0; i < 100 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
      assert.deepStrictEqual(JSON.parse(fs.readFileSync(file, 'utf8')), expected);
    } finally {
      fs.rmSync(folder, {recursive: true, force: true});
    }
  },

  async 'on a wide screen the form and the answer stand side by side'(browser, server, problems) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    await page.setViewport({width: 1600, height: 1000});
    await page.goto(server.url + '/' + link(example('typical')));
    await page.waitForSelector('#sheet li');
    const [form, result] = await page.evaluate(() => ['#request-section', '#result-section'].map(
      (s) => document.querySelector(s).getBoundingClientRect().toJSON()));
    assert.ok(result.top < 250, `the result starts ${result.top} px down`);
    assert.ok(result.left >= form.right, 'the result is not beside the form');
  },

  async 'a field the link gives that is no field is sent once, and its error is seen'(browser, server, problems) {
    const request = {...example('typical'), nope: '1'};
    const page = await openPage(browser, server.url + '/' + link(request), problems);
    await page.waitForFunction(() => document.querySelector('#form-error').textContent !== '');
    const seen = await page.evaluate(() => {
      const e = document.querySelector('#form-error');
      const r = e.getBoundingClientRect();
      return {text: e.textContent, focused: document.activeElement === e, visible: r.top >= 0 && r.bottom <= innerHeight};
    });
    assert.ok(seen.text.startsWith('nope: unknown field'), seen.text);
    assert.ok(seen.focused && seen.visible, JSON.stringify(seen));
    // Calculated again, it is not sent: the typical request's result.
    await page.click('#calculate');
    await page.waitForSelector('#sheet li');
    const expected = await calcOf(server, example('typical'));
    assert.strictEqual(await page.$eval('#return-code', (e) => e.textContent), expected.return_code);
    assert.ok(!decodeURIComponent(await page.evaluate(() => location.hash)).includes('nope'));
    assert.strictEqual(await page.$eval('#extras', (e) => e.hidden), true);
  },

  async 'the page fits a phone'(browser, server, problems) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    await page.setViewport({width: 360, height: 740, isMobile: true, hasTouch: true});
    await page.goto(server.url + '/' + link(example('split-rate-dates-equal')));
    await page.waitForSelector('#sheet li');
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 360, `the page is ${width} px wide on a 360 px screen`);
  },
};

(async () => {
  const server = await start(cli);
  const browser = await launch();
  let failed = 0;
  try {
    for (const [name, test] of Object.entries(tests)) {
      const problems = [];
      try {
        await test(browser, server, problems);
        assert.deepStrictEqual(problems, [], 'the page reported problems');
        console.log(`ok - ${name}`);
      } catch (e) {
        ++failed;
        console.log(`not ok - ${name}\n${e.stack}`);
      }
    }
  } finally {
    await browser.close();
    await server.stop();
  }
  console.log(`${Object.keys(tests).length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
