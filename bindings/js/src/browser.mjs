// The package's ES module for browsers and bundlers: no Node module, no
// fetch; the module's bytes are inside the package as base64.
import {decodeBase64, instantiate, RequestError} from './core.mjs';
import wasmBase64 from './wasm-base64.mjs';

export {RequestError};

export async function load() {
  return instantiate(decodeBase64(wasmBase64));
}
