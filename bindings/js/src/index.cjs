// The package's CommonJS module for Node: the module's bytes are read from
// vornax21.wasm beside this file.
'use strict';
const {readFile} = require('node:fs/promises');
const path = require('node:path');
const {instantiate, RequestError} = require('./core.cjs');

async function load() {
  return instantiate(await readFile(path.join(__dirname, 'vornax21.wasm')));
}

module.exports = {load, RequestError};
