// The calculator page. The form is made from the field table (layout): one
// input per request field, labelled in the field's own words, checked
// before it is sent against the field's width, digits and sign. "Calculate"
// asks the engine for the result and the calculation sheet and shows them;
// a refused request clears every result, so that nothing on the page
// belongs to another request. The request lives in the address: #request=
// followed by encodeURIComponent of its JSON. Such a link is anyone's to
// make, so every value reaches the page as text (textContent, input
// values), never as markup.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const HASH = '#request=';

  // ------------------------------------------------------------ the engine
  // The page's one way to the calculation: calc, explain, layout and
  // examples, each answering as the service's endpoints do (calc and
  // explain with {ok, body}, the body a result, a sheet or an error
  // object), with `failure`, the words before the message of a calculation
  // that could not be asked for, and `note`, what the page says of where it
  // calculates (or null). This one asks the service; another (the
  // WebAssembly module in the page without a server) stands in for it when
  // it is set as globalThis.vornax21Engine before this script runs.

  async function getJson(path) {
    const response = await fetch(path);
    if (!response.ok) throw new Error(`${path} answered ${response.status}`);
    return response.json();
  }

  async function postJson(path, request) {
    const response = await fetch(path, {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify(request),
    });
    let body = null;
    try {
      body = await response.json();
    } catch (e) {
      body = {error: 'bad_response', field: null, detail: `the service answered ${response.status} without JSON`};
    }
    return {ok: response.ok, body};
  }

  const serviceEngine = {
    note: null,
    failure: 'The service could not be reached: ',
    layout: () => getJson('/v1/layout'),
    examples: async () => (await getJson('/v1/examples')).examples || [],
    calc: (request) => postJson('/v1/calc', request),
    explain: (request) => postJson('/v1/explain', request),
  };
  const engine = globalThis.vornax21Engine || serviceEngine;

  let layout = null;          // the field table
  let scalars = [];           // fields outside the tables, in byte order
  let tables = [];            // {name, count, fields}
  let extras = {};            // request keys the form has no input for (record_hex...)
  let lastHash = null;        // the address this page last wrote
  let shownResult = null;     // the result on the page, for copying
  let downloadUrl = null;
  const tableSets = {};       // table name -> its fieldset

  // The request key of a field outside the tables.
  const keyOf = (f) => (f.record === 'adjustment' ? f.name : f.path);

  function element(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) e.setAttribute(name, value);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // A field that a request gives: an input or an in/out field of the record.
  function isRequestField(f) {
    return f.encoding !== 'none' && (f.role === 'input' || f.role === 'inout');
  }

  function idOf(path) {
    return 'field-' + path.replace(/[^A-Za-z0-9_]/g, '-');
  }

  // The field table's words for a field or table, as a label: "End date, YYYYMMDD ...".
  function words(described) {
    const text = String(described.description || described.name);
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  // ------------------------------------------------------------ checks
  // What the text typed for a field may be, from the field table: a decimal
  // has digits, optionally a point and at most `scale` more, and at most
  // digits - scale integer digits (leading zeros do not count); a count has
  // digits only; text at most `length` characters, each one byte. The
  // messages are the service's own for the same fault.

  // The pattern attribute of a numeric field (the same digits as the OpenAPI schema's).
  function digitsPattern(field) {
    const whole = field.digits - field.scale;
    let out = whole > 0 ? `0*[0-9]{1,${whole}}` : '0+';
    if (field.scale > 0) out += `(\\.[0-9]{1,${field.scale}})?`;
    return out;
  }

  // What is wrong with `text` for `field`, or ''.
  function fieldProblem(field, text) {
    // Nothing: the field's default; an object ({"raw": ...}, {"hex": ...}): bytes the service judges.
    if (text === '' || text.startsWith('{')) return '';
    if (field.encoding === 'text') {
      for (const c of text) if (c.codePointAt(0) > 0xff) return 'a character above U+00FF cannot be one byte';
      return text.length > field.length ? `longer than its ${field.length} characters (${text.length})` : '';
    }
    if (text[0] === '-' || text[0] === '+') {
      if (field.scale === 0) return 'a sign: counts are never negative';
      return field.name.endsWith('_amount') ? 'a sign: amounts are never negative' : `a sign: ${field.name} is never negative`;
    }
    if (field.scale === 0) {
      if (!/^[0-9]+$/.test(text)) return `"${text}" is not a digit string`;
      return text.replace(/^0+/, '').length > field.digits ? `more than ${field.digits} digits` : '';
    }
    const parts = /^([0-9]+)(?:\.([0-9]+))?$/.exec(text);
    if (!parts) return `"${text}" is not a decimal (digits, optionally a point and more digits)`;
    if ((parts[2] || '').length > field.scale) return `more than ${field.scale} decimals`;
    const whole = field.digits - field.scale;
    return parts[1].replace(/^0+/, '').length > whole ? `more than ${whole} integer digits` : '';
  }

  // What the field takes, in words, under its label.
  function hintOf(field) {
    if (field.encoding === 'text') return `up to ${field.length} character${field.length > 1 ? 's' : ''}`;
    const whole = field.digits - field.scale;
    if (field.scale === 0) return `up to ${field.digits} digits`;
    return `up to ${whole} digit${whole > 1 ? 's' : ''} and ${field.scale} decimals, no sign`;
  }

  // Every input's fault at once, beside it; the first one's input, or null.
  function checkForm() {
    let first = null;
    for (const input of document.querySelectorAll('#fields input[data-kind]')) {
      const field = input.fieldDescription;
      const problem = fieldProblem(field, input.value);
      if (!problem) continue;
      input.setAttribute('aria-invalid', 'true');
      $(input.id + '-error').textContent = problem;
      if (!first) first = input;
    }
    return first;
  }

  // ------------------------------------------------------------ the form

  function fieldInput(field, path) {
    const box = element('div', {class: 'field'});
    const id = idOf(path);
    const label = element('label', {for: id});
    label.append(element('span', {class: 'words'}, words(field)), element('code', {class: 'name'}, path));
    const hint = element('span', {class: 'hint', id: id + '-hint'}, hintOf(field));
    const input = element('input', {
      id, name: path, type: 'text', autocomplete: 'off', spellcheck: 'false', title: field.picture,
      'aria-describedby': `${id}-hint ${id}-error`, 'data-kind': field.encoding,
    });
    if (field.encoding === 'text') {
      input.setAttribute('maxlength', String(field.length));
    } else {
      input.setAttribute('inputmode', field.scale > 0 ? 'decimal' : 'numeric');
      input.setAttribute('pattern', digitsPattern(field));
    }
    input.fieldDescription = field;
    // A fault is told as soon as the field is left, and goes once it is mended.
    input.addEventListener('change', () => {
      const problem = fieldProblem(field, input.value);
      $(id + '-error').textContent = problem;
      if (problem) input.setAttribute('aria-invalid', 'true');
      else input.removeAttribute('aria-invalid');
    });
    box.append(label, hint, input, element('span', {class: 'error', id: id + '-error', 'aria-live': 'polite'}));
    return box;
  }

  function buildForm() {
    const top = layout.fields.filter((f) => f.record === 'calc' && f.table === null && isRequestField(f));
    const factor = layout.fields.filter((f) => f.record === 'adjustment' && isRequestField(f));
    scalars = top.concat(factor);
    tables = layout.tables.map((t) => ({name: t.name, count: t.count, offset: t.offset, description: t.description,
      fields: t.fields.filter(isRequestField)}));

    const container = $('fields');
    container.replaceChildren();
    // Fields and tables in the record's byte order; the AdjustmentBlock last.
    let grid = null;
    const flush = () => { grid = null; };
    const place = (node) => {
      if (!grid) {
        const set = element('fieldset');
        set.append(element('legend', {}, 'The request (CalcRecord)'));
        grid = element('div', {class: 'field-grid'});
        set.append(grid);
        container.append(set);
      }
      grid.append(node);
    };
    const pending = tables.slice().sort((a, b) => a.offset - b.offset);
    for (const f of top) {
      while (pending.length && pending[0].offset < f.offset) {
        flush();
        container.append(tableSet(pending.shift()));
      }
      place(fieldInput(f, f.path));
    }
    while (pending.length) {
      flush();
      container.append(tableSet(pending.shift()));
    }
    const adjustment = element('fieldset');
    adjustment.append(element('legend', {}, 'The adjustment (AdjustmentBlock)'));
    const grid2 = element('div', {class: 'field-grid'});
    for (const f of factor) grid2.append(fieldInput(f, keyOf(f)));
    adjustment.append(grid2);
    container.append(adjustment);
  }

  function tableSet(table) {
    const set = element('fieldset', {id: 'table-' + table.name});
    set.append(element('legend', {}, `${words(table)} (${table.name}, up to ${table.count})`));
    set.append(element('div', {class: 'entries'}));
    set.append(element('span', {class: 'error', id: idOf(table.name) + '-error', tabindex: '-1', 'aria-live': 'polite'}));
    const add = element('button', {type: 'button', class: 'add'}, `Add an entry to ${table.name}`);
    add.addEventListener('click', () => {
      const rows = readRows(table);
      rows.push({});
      renderRows(table, rows);
      const inputs = set.querySelectorAll('.entry:last-child input');
      if (inputs.length) inputs[0].focus();
    });
    set.append(add);
    tableSets[table.name] = set;
    renderRows(table, [{}]);
    return set;
  }

  // The rows of a table as the form holds them: one object of strings each.
  function readRows(table) {
    const set = tableSets[table.name];
    const rows = [];
    for (const entry of set.querySelectorAll('.entry')) {
      const row = {};
      for (const input of entry.querySelectorAll('input')) row[input.dataset.field] = input.value;
      rows.push(row);
    }
    return rows;
  }

  function renderRows(table, rows) {
    const set = tableSets[table.name];
    if (!set) return;
    const entries = set.querySelector('.entries');
    entries.replaceChildren();
    rows.forEach((row, i) => {
      const n = i + 1;
      const entry = element('div', {class: 'entry'});
      const heading = element('p', {class: 'entry-heading'});
      heading.append(element('span', {}, `Entry ${n}`));
      const remove = element('button', {type: 'button'}, `Remove entry ${n}`);
      remove.setAttribute('aria-label', `Remove entry ${n} of ${table.name}`);
      remove.addEventListener('click', () => {
        const current = readRows(table);
        current.splice(i, 1);
        renderRows(table, current.length ? current : [{}]);
        const next = set.querySelector('.entry input') || set.querySelector('button.add');
        if (next) next.focus();
      });
      heading.append(remove);
      entry.append(heading);
      const grid = element('div', {class: 'field-grid'});
      for (const f of table.fields) {
        const box = fieldInput(f, `${table.name}[${n}].${f.name}`);
        const input = box.querySelector('input');
        input.dataset.field = f.name;
        setValue(input, row[f.name] || '');
        grid.append(box);
      }
      entry.append(grid);
      entries.append(entry);
    });
    set.querySelector('button.add').disabled = rows.length >= table.count;
  }

  // An input's value; bytes given as {"raw": ...} or {"hex": ...} may be
  // longer than the field's characters.
  function setValue(input, text) {
    input.value = text;
    if (text.startsWith('{')) input.removeAttribute('maxlength');
  }

  // A value as the form shows it: strings as they are, numbers as digits,
  // {"raw": ...} and {"hex": ...} as their JSON.
  function shown(value) {
    if (value === null || value === undefined) return '';
    if (typeof value === 'string') return value;
    if (typeof value === 'number') return String(value);
    return JSON.stringify(value);
  }

  // A value as the request sends it: what was typed, or an object typed as JSON.
  function sent(text) {
    if (text.startsWith('{')) {
      try {
        return JSON.parse(text);
      } catch (e) {
        return text;  // the service names the field and says why
      }
    }
    return text;
  }

  function showExtras() {
    const names = Object.keys(extras);
    $('extras').hidden = names.length === 0;
    $('extras').textContent = names.length ? 'Also sent, as given in the link: ' + names.join(', ') : '';
  }

  function fillForm(request) {
    clearErrors();
    extras = {};
    for (const f of scalars) {
      const input = document.querySelector(`input[name="${keyOf(f)}"]`);
      if (input) setValue(input, shown(request[keyOf(f)]));
    }
    for (const t of tables) {
      const given = Array.isArray(request[t.name]) ? request[t.name].slice(0, t.count) : [];
      const rows = given.map((e) => {
        const row = {};
        if (e && typeof e === 'object') for (const f of t.fields) row[f.name] = shown(e[f.name]);
        return row;
      });
      renderRows(t, rows.length ? rows : [{}]);
    }
    const known = new Set(scalars.map(keyOf).concat(tables.map((t) => t.name)));
    for (const [key, value] of Object.entries(request)) if (!known.has(key)) extras[key] = value;
    showExtras();
  }

  function readForm() {
    const request = {};
    for (const [key, value] of Object.entries(extras)) request[key] = value;
    for (const f of scalars) {
      const key = keyOf(f);
      const input = document.querySelector(`input[name="${key}"]`);
      if (input && input.value !== '') request[key] = sent(input.value);
    }
    for (const t of tables) {
      const rows = readRows(t).map((row) => {
        const entry = {};
        for (const f of t.fields) if (row[f.name]) entry[f.name] = sent(row[f.name]);
        return entry;
      });
      while (rows.length && Object.keys(rows[rows.length - 1]).length === 0) rows.pop();
      if (rows.length) request[t.name] = rows;
    }
    return request;
  }

  // ------------------------------------------------------------ errors

  function clearErrors() {
    $('form-error').textContent = '';
    for (const e of document.querySelectorAll('#fields .error')) e.textContent = '';
    for (const i of document.querySelectorAll('#fields input[aria-invalid]')) i.removeAttribute('aria-invalid');
  }

  // Where an error is shown gets the focus, and so comes into view.
  function point(target) {
    target.focus();
    target.scrollIntoView({block: 'center'});
  }

  // An error object beside the field it names, or above the button. A key
  // that came with a link and is no field is left out from now on.
  function showError(error) {
    clearErrors();
    const field = typeof error.field === 'string' ? error.field : '';
    const detail = typeof error.detail === 'string' ? error.detail : 'the request was refused';
    const input = field ? document.querySelector(`#fields input[name="${CSS.escape(field)}"]`) : null;
    if (input) {
      input.setAttribute('aria-invalid', 'true');
      $(input.id + '-error').textContent = detail;
      point(input);
      return;
    }
    const tableError = field ? document.getElementById(idOf(field) + '-error') : null;
    if (tableError) {
      tableError.textContent = detail;
      point(tableError);
      return;
    }
    let text = field ? `${field}: ${detail}` : detail;
    if (error.error === 'unknown_field' && Object.prototype.hasOwnProperty.call(extras, field)) {
      delete extras[field];
      showExtras();
      text += '. It came with the link and is left out from now on.';
    }
    $('form-error').textContent = text;
    point($('form-error'));
  }

  // ------------------------------------------------------------ results

  // A value of the result for people: a decimal or text as it is, raw and
  // hex bytes spelt out.
  function display(value) {
    if (typeof value === 'string') return value;
    if (value && typeof value === 'object' && 'raw' in value) return `raw "${value.raw}"`;
    if (value && typeof value === 'object' && 'hex' in value) return `hex ${value.hex}`;
    return JSON.stringify(value);
  }

  // The field a key of the result shows: "total_amount", "version_id", or
  // for a column ("entry_amounts") its table's field.
  function fieldOfKey(key, column) {
    const name = column ? key.replace(/s$/, '') : key;
    return layout.fields.find((f) => f.name === name && (column ? f.table !== null : f.table === null)) || {name: key};
  }

  function labelled(tag, key, column) {
    const cell = element(tag, column ? {scope: 'col'} : {});
    cell.append(element('span', {class: 'words'}, words(fieldOfKey(key, column))), ' ',
      element('code', {class: 'name'}, key));
    return cell;
  }

  // Nothing of an earlier answer stays on the page.
  function clearAnswer() {
    shownResult = null;
    $('result-section').hidden = true;
    $('sheet-section').hidden = true;
    $('refused-note').hidden = true;
    for (const id of ['return-code', 'return-code-meaning', 'return-outcome', 'total-amount', 'copied', 'road', 'decided'])
      $(id).textContent = '';
    for (const id of ['outputs', 'output-table', 'sheet', 'road-checks-list']) $(id).replaceChildren();
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
  }

  // The request in the address, refused or calculated: the address always
  // names what the page shows.
  function remember(request) {
    const hash = linkOf(request);
    lastHash = hash;
    history.replaceState(null, '', hash);
    return hash;
  }

  function showRefused(request, text) {
    clearAnswer();
    remember(request);
    $('refused-note').textContent = text;
    $('refused-note').hidden = false;
  }

  function showResult(result) {
    shownResult = result;
    const code = display(result.return_code);
    const known = (layout.return_codes || []).find((r) => r.code === result.return_code);
    const outcome = known ? known.outcome : 'refused';
    $('return').className = `return-code outcome-${outcome}`;
    $('return-code').textContent = code;
    $('return-code-meaning').textContent = result.return_code_meaning || '';
    $('return-outcome').textContent = outcome === 'accepted' ? '' : `${outcome}: not calculated`;
    $('return-outcome').hidden = outcome === 'accepted';
    $('total-label').textContent = words(fieldOfKey('total_amount', false));
    $('total-amount').textContent = display(result.total_amount);
    const list = $('outputs');
    list.replaceChildren();
    const columns = [];
    for (const [key, value] of Object.entries(result)) {
      if (key === 'return_code' || key === 'return_code_meaning' || key === 'total_amount') continue;
      if (Array.isArray(value)) {
        columns.push([key, value]);
        continue;
      }
      list.append(labelled('dt', key, false), element('dd', {'data-field': key}, display(value)));
    }
    const table = $('output-table');
    table.replaceChildren();
    if (columns.length) {
      const head = element('tr');
      head.append(element('th', {scope: 'col'}, 'Entry'));
      for (const [key] of columns) head.append(labelled('th', key, true));
      const thead = element('thead');
      thead.append(head);
      const tbody = element('tbody');
      const rows = Math.max(...columns.map(([, v]) => v.length));
      for (let i = 0; i < rows; ++i) {
        const tr = element('tr');
        tr.append(element('th', {scope: 'row'}, String(i + 1)));
        for (const [key, values] of columns)
          tr.append(element('td', {'data-field': `${key}[${i + 1}]`}, i < values.length ? display(values[i]) : ''));
        tbody.append(tr);
      }
      table.append(thead, tbody);
    }
    // The result as calc --json gives it, to copy or to keep.
    const text = JSON.stringify(result, null, 2) + '\n';
    downloadUrl = URL.createObjectURL(new Blob([text], {type: 'application/json'}));
    $('download-result').href = downloadUrl;
    $('result-section').hidden = false;
  }

  async function copyResult() {
    if (!shownResult) return;
    const text = JSON.stringify(shownResult, null, 2) + '\n';
    try {
      await navigator.clipboard.writeText(text);
      $('copied').textContent = 'Copied.';
    } catch (e) {
      $('copied').textContent = 'The browser did not let the page copy: use the download.';
    }
  }

  // ------------------------------------------------------------ the sheet
  // Each event of the sheet's JSON (format 2) as the command line's explain
  // prints it: the same facts in the same words, as text.

  // "a x b / c", as the command line's sheet writes a formula.
  function formula(event, key) {
    const terms = Array.isArray(event.operands) ? event.operands : [];
    let out = '';
    terms.forEach((t, i) => {
      if (i > 0) {
        if (event.op === 'sum') out += ' + ';
        else if (event.op === 'difference') out += ' - ';
        else if (event.op === 'quotient' && i + 1 === terms.length) out += ' / ';
        else out += ' x ';
      }
      // An operand that is itself a formula is bracketed.
      const term = String(t[key]);
      out += term.includes(' ') ? `(${term})` : term;
    });
    return out;
  }

  // Bytes as the sheet quotes them: "text", or hex spelt out.
  function quoted(bytes) {
    return typeof bytes === 'string' ? `"${bytes}"` : display(bytes);
  }

  // A procedure with the table entry it works on: "compute_line_amount
  // (line 2)", "entry_variant_c (entry 1)".
  function procedureHeading(event) {
    const name = String(event.procedure);
    if (!event.entry) return name;
    return `${name} (${name.includes('line') ? 'line' : 'entry'} ${event.entry})`;
  }

  // Where a value is kept: "work field, 7 integer digits, 2 decimals, signed".
  function whereStored(target) {
    return `${target.in_record ? 'CalcRecord field' : 'work field'}, ${target.digits - target.scale} integer digits, ` +
      `${target.scale} decimals${target.signed ? ', signed' : ''}`;
  }

  // "yes" or "no" after a test, as text (so that it is copied and read out).
  function outcome(holds) {
    return element('span', {class: 'outcome'}, holds ? 'yes' : 'no');
  }

  // One line of an event that spans several.
  function part(text, className) {
    return element('span', {class: 'part' + (className ? ' ' + className : '')}, text);
  }

  function computedLines(li, event) {
    const target = event.target.name;
    const names = formula(event, 'name');
    const values = formula(event, 'value');
    li.append(part(`${target} = ${names}`));
    let line = values === names ? '' : values;
    if (event.event === 'skipped') {
      if (line) li.append(part(`= ${line}`));
      li.append(part(`skipped: ${event.reason}; ${target} keeps its value`));
      return;
    }
    if (event.op !== 'value') line += (line ? ' = ' : '') + event.exact;
    if (line) li.append(part(`= ${line}`));
    const rounding = event.rounding === 'exact' ? 'exact' : `rounded half away from zero to ${event.target.scale} decimals`;
    const refused = event.store !== 'stored';
    if (refused) li.classList.add('store-refused');
    const stored = part(`→ ${event.stored}${refused ? ' does not fit: not stored, refused' : ''} `, 'stored');
    // The printed sheet says only whether the value was rounded.
    stored.append(element('span', {class: 'rounding'}, `(${rounding}; ${whereStored(event.target)})`),
      element('span', {class: 'rounding-short'}, event.rounding === 'exact' ? '' : '(rounded)'));
    li.append(stored);
  }

  function lookupText(event) {
    const row = event.row === null ? 'no row' : `row ${event.row}`;
    const level = event.level === null ? 'no level' : `level ${event.level}`;
    const cell = event.amount === null ? 'no cell; addon_amount keeps its value' : event.amount;
    return `${event.table}: rate_indicator ${quoted(event.rate_indicator)} selects ${row}, level key ` +
      `${quoted(event.level_key)} ${level}: ${cell}`;
  }

  function eventLine(event) {
    const li = element('li', {class: event.event, 'data-event': event.event});
    switch (event.event) {
      case 'check':
        li.append(document.createTextNode(`check ${event.condition}: `), outcome(event.holds));
        li.classList.add(event.holds ? 'holds' : 'fails');
        break;
      case 'computed':
      case 'skipped':
        computedLines(li, event);
        break;
      case 'moved': {
        const shown = typeof event.value === 'string' ? event.value : quoted(event.bytes);
        const source = event.source && typeof event.source.name === 'string' ? event.source.name : 'literal';
        li.textContent = `${event.target.name} ← ${shown} (${source})`;
        break;
      }
      case 'lookup':
        li.textContent = lookupText(event);
        break;
      case 'return_code':
        li.textContent = `return_code ← "${event.code}" (${event.meaning})`;
        break;
      case 'refused':
        li.append(part(`REFUSED "${event.code}": ${event.field.name} ${event.detail}`, 'refusal'),
          part('(the record goes back as initialised; the calculation\'s writes are dropped)'));
        break;
      default:
        // A kind of event this page does not know yet: shown as its data.
        li.textContent = JSON.stringify(event);
    }
    return li;
  }

  function sameCheck(a, b) {
    return a && b && a.condition === b.condition && a.entry === b.entry && a.holds === b.holds;
  }

  function decidedText(decided) {
    if (decided && decided.event === 'check') return `Decided by: ${decided.condition}: ${decided.holds ? 'yes' : 'no'}`;
    if (decided && decided.event === 'refused')
      return `Decided by: refusal "${decided.code}" on ${decided.field.name} (${decided.detail})`;
    return '';
  }

  function showRoad(sheet) {
    const road = [sheet.path, sheet.route, sheet.variant ? 'variant ' + sheet.variant : null].filter(Boolean).join(', ');
    $('road').textContent = `Path: ${road}`;
    $('decided').textContent = decidedText(sheet.decided_by);
    const checks = Array.isArray(sheet.checks) ? sheet.checks : [];
    const list = $('road-checks-list');
    list.replaceChildren(...checks.map((c) => {
      const li = element('li', {class: c.holds ? 'holds' : 'fails'}, `${c.condition}: `);
      li.append(outcome(c.holds));
      return li;
    }));
    $('road-checks').hidden = checks.length === 0;
  }

  function showSheet(sheet) {
    showRoad(sheet);
    // The last check before the return code was set is the one that decided it.
    const trace = Array.isArray(sheet.trace) ? sheet.trace : [];
    let deciding = -1;
    trace.forEach((e, i) => { if (e.event === 'check' && sameCheck(e, sheet.decided_by)) deciding = i; });

    const root = $('sheet');
    root.replaceChildren();
    const stack = [];
    const closed = [];  // the procedures a refusal closes, innermost first
    const current = () => (stack.length ? stack[stack.length - 1] : root);
    // Events go into a list after their procedure's heading, or after the
    // procedure it called when that one has returned.
    const listOf = (parent) => {
      let ol = parent.lastElementChild;
      if (!ol || ol.tagName !== 'OL') {
        ol = element('ol');
        parent.append(ol);
      }
      return ol;
    };
    trace.forEach((event, i) => {
      if (event.event === 'enter') {
        const details = element('details', {open: ''});
        details.append(element('summary', {}, procedureHeading(event)));
        current().append(details);
        stack.push(details);
        return;
      }
      if (event.event === 'leave') {
        const details = stack.pop();
        if (event.closed_by_refusal) {
          closed.push(procedureHeading(event));
          if (details) {
            details.classList.add('closed-by-refusal');
            details.firstElementChild.append(element('span', {class: 'closed-note'}, ' (closed by the refusal)'));
          }
        }
        return;
      }
      const li = eventLine(event);
      if (i === deciding) li.classList.add('decided');
      listOf(current()).append(li);
    });
    if (closed.length) root.append(element('p', {class: 'closes'}, `The refusal closes ${closed.join(', ')}.`));
    $('sheet-section').hidden = false;
  }


  // ------------------------------------------------------------ calculating

  function linkOf(request) {
    return HASH + encodeURIComponent(JSON.stringify(request));
  }

  // Checks the form, then asks for the result and the sheet of `request`
  // (what the form holds, or a link's request as it came). Whatever the
  // answer, nothing of an earlier one stays.
  async function calculate(request) {
    clearErrors();
    clearAnswer();
    const faulty = checkForm();
    if (faulty) {
      showRefused(request, 'This request was not sent: the fields marked hold values their fields cannot take.');
      point(faulty);
      return;
    }
    $('calculate').disabled = true;
    try {
      const [calc, explain] = await Promise.all([engine.calc(request), engine.explain(request)]);
      if (!calc.ok) {
        showRefused(request, 'This request was refused; nothing was calculated.');
        showError(calc.body);
        return;
      }
      showResult(calc.body);
      if (explain.ok) showSheet(explain.body);
      const hash = remember(request);
      const share = $('share');
      share.href = hash;
      share.textContent = 'link to this calculation';
      $('result-heading').focus();
    } catch (e) {
      showRefused(request, engine.failure + e.message);
    } finally {
      $('calculate').disabled = false;
    }
  }

  // Opens the request of a #request= address: fills the form and calculates.
  function openLink() {
    if (!location.hash.startsWith(HASH) || location.hash === lastHash) return;
    lastHash = location.hash;
    let request;
    try {
      request = JSON.parse(decodeURIComponent(location.hash.slice(HASH.length)));
    } catch (e) {
      $('form-error').textContent = 'The address does not hold a request: #request= must be followed by its JSON.';
      return;
    }
    if (!request || typeof request !== 'object' || Array.isArray(request)) {
      $('form-error').textContent = 'The address does not hold a request: its JSON must be an object.';
      return;
    }
    fillForm(request);
    calculate(request);
  }

  // ------------------------------------------------------------ start

  async function start() {
    const [table, examples] = await Promise.all([engine.layout(), engine.examples()]);
    layout = table;
    buildForm();
    $('versions').textContent = `library ${layout.library_version}, calculation ${layout.calc_version_id}`;
    if (engine.note) {
      $('engine-note').textContent = engine.note;
      $('engine-note').hidden = false;
    }
    const menu = $('example');
    examples.forEach((e, i) => menu.append(element('option', {value: String(i)}, `${e.name} (${e.return_code})`)));
    menu.addEventListener('change', () => {
      if (menu.value === '') return;
      const request = examples[Number(menu.value)].request;
      fillForm(request);
      calculate(request);
    });

    $('form').addEventListener('submit', (event) => {
      event.preventDefault();
      calculate(readForm());
    });
    $('clear').addEventListener('click', () => {
      fillForm({});
      clearAnswer();
      menu.value = '';
    });
    $('copy-result').addEventListener('click', copyResult);
    $('open-all').addEventListener('click', () => { for (const d of document.querySelectorAll('#sheet details')) d.open = true; });
    $('close-all').addEventListener('click', () => { for (const d of document.querySelectorAll('#sheet details')) d.open = false; });
    // A printed sheet shows every procedure.
    let closed = [];
    window.addEventListener('beforeprint', () => {
      closed = Array.from(document.querySelectorAll('#sheet details:not([open])'));
      for (const d of closed) d.open = true;
    });
    window.addEventListener('afterprint', () => { for (const d of closed) d.open = false; });
    window.addEventListener('hashchange', openLink);
    openLink();
    document.body.dataset.ready = 'true';
  }

  document.addEventListener('DOMContentLoaded', () => {
    start().catch((e) => {
      $('form-error').textContent = 'The page could not start: ' + e.message;
    });
  });
})();
