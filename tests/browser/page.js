// What the calculator page shows of a result, shared by the tests of the
// served page and of the page without a server.
'use strict';

// The outputs the page shows for `result` (the JSON of calc --json), by the
// path of each cell: "total_amount", "entry_amounts[1]".
function expectedOutputs(result) {
  const out = {};
  for (const [key, value] of Object.entries(result)) {
    if (key === 'return_code' || key === 'return_code_meaning') continue;
    if (Array.isArray(value)) value.forEach((v, i) => { out[`${key}[${i + 1}]`] = v; });
    else out[key] = value;
  }
  return out;
}

// What the page shows of a result, by the same paths.
function shownOutputs(page) {
  return page.$$eval('#result-section [data-field]',
    (cells) => Object.fromEntries(cells.map((c) => [c.dataset.field, c.textContent])));
}

module.exports = {expectedOutputs, shownOutputs};
