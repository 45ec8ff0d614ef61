// The service's OpenAPI document is valid OpenAPI 3.1, names every
// endpoint the service has, and its schemas accept what the service answers.
//   node openapi_test.js VORNAX21_CLI EXAMPLES_DIR
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const {validate} = require('@readme/openapi-parser');
const Ajv2020 = require('ajv/dist/2020').default;
const {start} = require('./server.js');

const [cli, examples] = process.argv.slice(2);

(async () => {
  const server = await start(cli);
  try {
    const get = async (p) => (await fetch(server.url + p)).json();
    const post = async (p, body) => {
      const r = await fetch(server.url + p, {method: 'POST', headers: {'Content-Type': 'application/json'}, body});
      return {status: r.status, body: await r.json()};
    };
    const document = await get('/v1/openapi.json');
    const result = await validate(structuredClone(document));
    assert.ok(result.valid, 'not valid OpenAPI: ' + JSON.stringify(result.errors, null, 2));
    assert.strictEqual(document.openapi, '3.1.0');
    // Every query parameter the service takes is described.
    for (const [p, names] of [['/v1/calc', ['factor']], ['/v1/explain', ['factor']], ['/v1/batch', ['factor', 'framing']]])
      assert.deepStrictEqual((document.paths[p].post.parameters || []).map((q) => q.name), names, p);

    // The schemas against the answers.
    const ajv = new Ajv2020({strict: false, allErrors: true});
    ajv.addSchema({$id: 'api', components: document.components});
    const check = (schema, value, what) => {
      const fn = ajv.getSchema(`api#/components/schemas/${schema}`);
      assert.ok(fn(value), `${what} does not fit ${schema}: ${JSON.stringify(fn.errors)}`);
    };
    check('Layout', await get('/v1/layout'), '/v1/layout');
    check('Version', await get('/v1/version'), '/v1/version');
    const list = await get('/v1/examples');
    check('Examples', list, '/v1/examples');
    for (const file of fs.readdirSync(examples).filter((f) => f.endsWith('.json') && !f.endsWith('.result.json'))) {
      const text = fs.readFileSync(path.join(examples, file), 'utf8');
      check('Request', JSON.parse(text), file);
      const calc = await post('/v1/calc', text);
      assert.strictEqual(calc.status, 200, file);
      check('Result', calc.body, `/v1/calc of ${file}`);
      check('Sheet', (await post('/v1/explain', text)).body, `/v1/explain of ${file}`);
    }
    const refused = await post('/v1/calc', '{"flat_amount": 1.5}');
    assert.strictEqual(refused.status, 400);
    check('Error', refused.body, 'a refusal');
    // A request the schema refuses is one the service refuses, and one it
    // accepts the service accepts: the digit limits of each kind of field.
    const fn = ajv.getSchema('api#/components/schemas/Request');
    assert.ok(!fn({flat_amount: 1.5}) && !fn({nope: '1'}) && !fn({code_table: new Array(7).fill({})}));
    const typical = JSON.parse(fs.readFileSync(path.join(examples, 'typical.json'), 'utf8'));
    const cases = [
      [{adjustment_factor: '99.9999'}, true], [{adjustment_factor: '0099.9999'}, true], [{adjustment_factor: '100.0000'}, false],
      [{adjustment_factor: '1.00001'}, false], [{adjustment_factor: '1.'}, false], [{adjustment_factor: '.5'}, false],
      [{limit_amount: '9999999.999'}, true], [{limit_amount: '10000000'}, false], [{flat_amount: '999.99'}, true],
      [{flat_amount: '1000'}, false], [{flat_amount: '-1.00'}, false], [{option_count: '0999'}, true], [{option_count: '1000'}, false],
      [{option_count: 999}, true], [{option_count: 1000}, false], [{type_code: '3290'}, false],
      [{line_table: [{line_code: 'L1', line_count: 1, line_unit_amount: '9999999.99'}]}, true],
      [{line_table: [{line_code: 'L1', line_count: 1, line_unit_amount: '10000000.00'}]}, false],
      [{code_table: [{entry_code: 'A', entry_weight: '99.9999'}]}, true],
      [{code_table: [{entry_code: 'A', entry_weight: '100'}]}, false],
    ];
    for (const [change, fits] of cases) {
      const request = {...typical, ...change};
      const what = JSON.stringify(change);
      assert.strictEqual(fn(request), fits, `the schema ${fits ? 'refuses' : 'accepts'} ${what}`);
      assert.strictEqual((await post('/v1/calc', JSON.stringify(request))).status, fits ? 200 : 400, `the service on ${what}`);
    }
    // ?factor= reads as the field does.
    const factorSchema = document.paths['/v1/calc'].post.parameters[0].schema;
    assert.strictEqual(factorSchema.pattern, document.components.schemas.Request.properties.adjustment_factor.anyOf[0].pattern);
    // HEAD beside every GET; every operation lists the refusals any request may get.
    for (const [p, item] of Object.entries(document.paths)) {
      if (item.get) assert.ok(item.head && !item.head.responses['200'].content, `${p}: HEAD`);
      for (const [method, operation] of Object.entries(item))
        for (const status of ['400', '404', '405', '408', '421', '431', '500', '503'])
          assert.ok(operation.responses[status], `${method} ${p} lacks ${status}`);
    }
    console.log('ok - /v1/openapi.json is valid OpenAPI 3.1 and describes what the service answers');
    console.log('1 passed, 0 failed');
  } finally {
    await server.stop();
  }
})().catch((e) => {
  console.error(e);
  console.log('0 passed, 1 failed');
  process.exit(1);
});
