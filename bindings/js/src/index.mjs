// The package's ES module for Node: the module's bytes are read from
// vornax21.wasm beside this file.
import {readFile} from 'node:fs/promises';
import {instantiate, RequestError} from './core.mjs';

export {RequestError};

export async function load() {
  return instantiate(await readFile(new URL('./vornax21.wasm', import.meta.url)));
}
