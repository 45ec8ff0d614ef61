// The JavaScript face of the WebAssembly module: the library's entries and
// the JSON forms (the C interface of vornax21_json.h) over Uint8Arrays and
// plain objects. Written once as a plain script; the build wraps it, with
// the module's loader, into the ES module, the CommonJS module and the
// classic script of the package (bindings/js/tools/package.mjs).
//
// Every value that crosses into the module is checked here first, so that a
// wrong type is a TypeError and a wrong size a RangeError naming the
// argument, before a byte is copied; what the records and requests mean is
// left to the library and the codec, which refuse with the error objects of
// every front end (RequestError). Nothing thrown leaves the module in a bad
// state: scratch memory is the instance's own and every allocation of a call
// is freed on the way out.

// Records handed to the module at once by batch: its memory grows by about
// this many records whatever the length of the input.
const BATCH_CHUNK_RECORDS = 2048;

// MISUSE, JSON_REFUSED and JSON_FAILED, the C interface's results, and
// MAX_TEXT_BYTES, the longest JSON text (a request, a factor) that every
// reader takes and what bounds the module's memory, are defined before this
// script from include/vornax21.h and vornax21_json.h.

// A request, a factor or a record file that the codec or the framing rule
// refused: the error object of every front end ({error, field, detail}, with
// line and column for a text that is no JSON) as properties, and whole as
// `object`.
class RequestError extends Error {
  constructor(object) {
    super(object.field ? `${object.field}: ${object.detail}` : object.detail);
    this.name = 'RequestError';
    this.error = object.error;
    this.field = object.field;
    this.detail = object.detail;
    if (object.line !== undefined) this.line = object.line;
    if (object.column !== undefined) this.column = object.column;
    this.object = object;
  }
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  if (typeof value === 'object') {
    const name = Object.getPrototypeOf(value)?.constructor?.name;
    return name && name !== 'Object' ? `a ${name}` : 'an object';
  }
  if (typeof value === 'string') return 'a string';
  if (typeof value === 'number') return Number.isFinite(value) ? `the number ${value}` : String(value);
  return typeof value === 'undefined' ? 'undefined' : `a ${typeof value}`;
}

function isPlainObject(value) {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === null || prototype === Object.prototype || Object.getPrototypeOf(prototype) === null;
}

// Whether a string is well-formed UTF-16, so that its UTF-8 is exactly it
// (a lone surrogate would become U+FFFD on the way in).
const wellFormed = typeof String.prototype.isWellFormed === 'function'
  ? (s) => s.isWellFormed()
  : (s) => !/\p{Surrogate}/u.test(s);

function isBytes(value) {
  return value instanceof Uint8Array || Object.prototype.toString.call(value) === '[object Uint8Array]';
}

// Whether a view's buffer was transferred away (a view on it has no bytes,
// and no view can be made on it any more).
function detached(bytes) {
  if (bytes.byteLength !== 0) return false;
  const buffer = bytes.buffer;
  if (typeof buffer.detached === 'boolean') return buffer.detached;
  try {
    void new Uint8Array(buffer);
    return false;
  } catch (e) {
    return true;
  }
}

// `value` as a Uint8Array of at least `size` bytes for the argument `name`.
function checkBytes(value, name, size, what) {
  if (!isBytes(value)) throw new TypeError(`${name}: a Uint8Array of at least ${size} bytes, not ${describe(value)}`);
  if (value.length < size) {
    const why = detached(value) ? ' (its buffer is detached)' : '';
    throw new RangeError(`${name}: ${value.length} bytes${why}; ${what} has ${size}`);
  }
  return value;
}

function overlaps(a, sizeA, b, sizeB) {
  return a.buffer === b.buffer && a.byteOffset < b.byteOffset + sizeB && b.byteOffset < a.byteOffset + sizeA;
}

// The JSON path of a value from its keys ("code_table[2].entry_count",
// entries from 1), for messages.
function pathOf(keys) {
  let path = '';
  for (const key of keys) path += typeof key === 'number' ? `[${key + 1}]` : path ? `.${key}` : key;
  return path || 'request';
}

// Refuses, by its path, a value that JSON.stringify would drop or change in
// silence: undefined, functions, symbols, BigInts, NaN and the infinities,
// objects other than plain ones and arrays (a Date, a Map, a typed array),
// strings with a lone surrogate, and an object that holds itself.
function checkJsonValue(value, keys, ancestors) {
  switch (typeof value) {
    case 'string':
      if (!wellFormed(value)) throw new TypeError(`${pathOf(keys)}: a string with a lone surrogate, which has no UTF-8`);
      return;
    case 'number':
      if (!Number.isFinite(value)) throw new TypeError(`${pathOf(keys)}: ${value} is no JSON number`);
      return;
    case 'boolean':
      return;
    case 'object': {
      if (value === null) return;
      const array = Array.isArray(value);
      if (!array && !isPlainObject(value)) {
        throw new TypeError(`${pathOf(keys)}: ${describe(value)} is no JSON value (give strings, numbers, objects, arrays)`);
      }
      if (ancestors.includes(value)) throw new TypeError(`${pathOf(keys)}: the request holds itself (a circular structure)`);
      ancestors.push(value);
      if (array) {
        for (let i = 0; i < value.length; ++i) {
          keys.push(i);
          checkJsonValue(value[i], keys, ancestors);
          keys.pop();
        }
      } else {
        for (const key of Object.keys(value)) {
          keys.push(key);
          checkJsonValue(value[key], keys, ancestors);
          keys.pop();
        }
      }
      ancestors.pop();
      return;
    }
    default:
      throw new TypeError(`${pathOf(keys)}: ${describe(value)} is no JSON value`);
  }
}

// The JSON text of a request: a string as it is; a plain object as JSON,
// once every value in it is one that JSON gives back as it is.
function requestText(request) {
  if (typeof request === 'string') {
    if (!wellFormed(request)) throw new TypeError('request: a text with a lone surrogate, which has no UTF-8');
    return request;
  }
  if (!isPlainObject(request)) throw new TypeError(`request: a plain object or a JSON text, not ${describe(request)}`);
  checkJsonValue(request, [], []);
  return JSON.stringify(request);
}

function checkFactor(factor) {
  if (factor === undefined) return undefined;
  if (typeof factor !== 'string') {
    throw new TypeError(`factor: a decimal string such as "1.1000", not ${describe(factor)}`);
  }
  if (factor.includes('\0') || !wellFormed(factor)) throw new TypeError('factor: a string with a NUL or a lone surrogate');
  return factor;
}

function checkOptions(options, names) {
  if (options === undefined) return {};
  if (!isPlainObject(options)) throw new TypeError(`options: a plain object, not ${describe(options)}`);
  for (const key of Object.keys(options)) {
    if (!names.includes(key)) throw new TypeError(`options: no option '${key}' (options: ${names.join(', ')})`);
  }
  return options;
}

function deepFreeze(value) {
  if (typeof value === 'object' && value !== null) {
    for (const item of Object.values(value)) deepFreeze(item);
    Object.freeze(value);
  }
  return value;
}

// The API over an instantiated module (the object Emscripten's loader gives).
function createApi(module) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder('utf-8', {fatal: false});

  const heap = () => module.HEAPU8;
  const cString = (pointer) => {
    const bytes = heap();
    let end = pointer;
    while (bytes[end] !== 0) ++end;
    return decoder.decode(bytes.subarray(pointer, end));
  };
  const allocate = (size) => {
    const pointer = module._malloc(Math.max(size, 1));
    if (pointer === 0) throw new RangeError(`vornax21: the module cannot allocate ${size} bytes`);
    return pointer;
  };

  const layout = deepFreeze(JSON.parse(cString(module._VORNAX21_layout())));
  const lengthOf = (record) => layout.records.find((r) => r.record === record).length;
  const CALC = lengthOf('calc');
  const VERSION = lengthOf('version');
  const ADJUSTMENT = lengthOf('adjustment');

  // The instance's scratch memory, kept for its life: the three records of a
  // call, an answer's address and length, the stride of a framing scan, and
  // two texts (a request and a factor), each grown as needed up to
  // MAX_TEXT_BYTES.
  const records = allocate(CALC + VERSION + ADJUSTMENT);
  const answer = allocate(8);
  const framingOut = allocate(4);
  const texts = [{pointer: 0, capacity: 0}, {pointer: 0, capacity: 0}];

  // What VORNAX21 writes of the VersionBlock (its output fields), and views
  // of the call's records in the module's memory, made again once the
  // memory has grown.
  const stamped = layout.fields.filter((f) => f.record === 'version' && f.role === 'output');
  const STAMP_FROM = Math.min(...stamped.map((f) => f.offset));
  const STAMP_TO = Math.max(...stamped.map((f) => f.offset + f.length));
  let scratchViews = null;
  const views = () => {
    const bytes = module.HEAPU8;
    if (scratchViews === null || scratchViews.heap !== bytes) {
      scratchViews = {
        heap: bytes,
        calc: bytes.subarray(records, records + CALC),
        stamp: bytes.subarray(records + CALC + STAMP_FROM, records + CALC + STAMP_TO),
      };
    }
    return scratchViews;
  };

  const tooLarge = (what) => new RequestError({
    error: 'too_large', field: null,
    detail: `${what} is longer than ${MAX_TEXT_BYTES} bytes; a request is one JSON object`,
  });
  // Copies a string into scratch text `slot` as UTF-8, NUL-terminated:
  // [address, length]. A text longer than MAX_TEXT_BYTES is refused as the
  // command line refuses a request file.
  const putText = (slot, string, what) => {
    if (string.length > MAX_TEXT_BYTES) throw tooLarge(what);
    const scratch = texts[slot];
    const wanted = Math.min(string.length * 3, MAX_TEXT_BYTES) + 1;
    if (wanted > scratch.capacity) {
      const grown = allocate(wanted);
      if (scratch.pointer !== 0) module._free(scratch.pointer);
      scratch.pointer = grown;
      scratch.capacity = wanted;
    }
    const {pointer, capacity} = scratch;
    const {read, written} = encoder.encodeInto(string, heap().subarray(pointer, pointer + capacity - 1));
    if (read < string.length) throw tooLarge(what);
    heap()[pointer + written] = 0;
    return [pointer, written];
  };

  // The text an entry gave back through `answer`, freed.
  const takeAnswer = () => {
    const words = module.HEAPU32;
    const pointer = words[answer >>> 2];
    const length = words[(answer >>> 2) + 1];
    if (pointer === 0) return null;
    try {
      return decoder.decode(heap().subarray(pointer, pointer + length));
    } finally {
      module._VORNAX21_json_free(pointer);
    }
  };
  const settle = (result, entry) => {
    if (result === JSON_FAILED) throw new RangeError(`${entry}: the module ran out of memory`);
    if (result === MISUSE) throw new Error(`${entry}: refused the call as a misuse`);
    const answered = takeAnswer();
    const parsed = JSON.parse(answered);
    if (result === JSON_REFUSED) throw new RequestError(parsed);
    return parsed;
  };

  // A request text, and the factor aside, through VORNAX21_json_calc or
  // VORNAX21_json_explain.
  const viaJson = (entry, request, options) => {
    const factor = checkFactor(checkOptions(options, ['factor']).factor);
    const [requestAt, length] = putText(0, requestText(request), 'the request');
    const factorAt = factor === undefined ? 0 : putText(1, factor, 'factor')[0];
    return settle(module[`_${entry}`](requestAt, length, factorAt, 0, answer, answer + 4), entry);
  };

  // The AdjustmentBlock of batch: the bytes given, or the factor's, from the
  // codec (as --factor fills it on the command line).
  const adjustmentBlock = (options) => {
    if (options.adjustment !== undefined) {
      if (options.factor !== undefined) throw new TypeError('batch: give factor or adjustment, not both');
      return checkBytes(options.adjustment, 'adjustment', ADJUSTMENT, 'an AdjustmentBlock').subarray(0, ADJUSTMENT);
    }
    if (options.factor === undefined) {
      throw new TypeError('batch: give factor (a decimal string such as "1.0000") or adjustment (an AdjustmentBlock): ' +
        'records carry no adjustment_factor');
    }
    const factor = checkFactor(options.factor);
    const [factorAt, length] = putText(1, JSON.stringify({adjustment_factor: factor}), 'factor');
    const block = new Uint8Array(ADJUSTMENT);
    const result = module._VORNAX21_json_encode(factorAt, length, records, records + CALC + VERSION, answer, answer + 4);
    if (result === JSON_REFUSED) {
      const refusal = JSON.parse(takeAnswer());
      throw new RequestError({...refusal, detail: `factor: ${refusal.detail}`});
    }
    if (result !== 0) settle(result, 'VORNAX21_json_encode');
    block.set(heap().subarray(records + CALC + VERSION, records + CALC + VERSION + ADJUSTMENT));
    return block;
  };

  // The stride of a record file by the one framing rule (the C interface's
  // framing scan): detected, or `forced` (500, 501, 502) checked.
  const framing = (bytes, forced, buffer, chunk) => {
    const scan = module._VORNAX21_json_framing_begin(BigInt(bytes.length), forced);
    if (scan === 0) throw new RangeError('batch: the module cannot allocate a framing scan');
    for (let offset = 0; offset < bytes.length; offset += chunk) {
      const part = bytes.subarray(offset, Math.min(offset + chunk, bytes.length));
      heap().set(part, buffer);
      if (module._VORNAX21_json_framing_feed(scan, BigInt(offset), buffer, part.length) === 0) break;
    }
    const result = module._VORNAX21_json_framing_end(scan, 0, framingOut, answer, answer + 4);
    if (result === JSON_REFUSED) throw new RequestError(JSON.parse(takeAnswer()));
    if (result !== 0) settle(result, 'VORNAX21_json_framing_end');
    return module.HEAPU32[framingOut >>> 2];
  };

  const api = {
    layout,
    version: cString(module._VORNAX21_version()),
    calcVersionId: layout.calc_version_id,

    // VORNAX21 on the caller's three records: calc and version written in
    // place as the entry writes them (all of calc, the stamp of version);
    // the entry's result. The adjustment is copied before anything is
    // written, so it may share bytes with the others; calc and version may
    // not.
    call(calc, version, adjustment) {
      checkBytes(calc, 'calc', CALC, 'a CalcRecord');
      checkBytes(version, 'version', VERSION, 'a VersionBlock');
      checkBytes(adjustment, 'adjustment', ADJUSTMENT, 'an AdjustmentBlock');
      if (overlaps(calc, CALC, version, VERSION)) throw new RangeError('call: calc and version must not overlap');
      const at = views();
      at.heap.set(calc.length === CALC ? calc : calc.subarray(0, CALC), records);
      at.heap.set(adjustment.length === ADJUSTMENT ? adjustment : adjustment.subarray(0, ADJUSTMENT),
        records + CALC + VERSION);
      const result = module._VORNAX21(records, records + CALC, records + CALC + VERSION);
      calc.set(at.calc);
      version.set(at.stamp, STAMP_FROM);
      return result;
    },

    // VORNAX21_batch over a Uint8Array of records, in place: the framing
    // detected by the one rule unless `stride` forces one, the factor given
    // as a decimal string or as an AdjustmentBlock; `version` receives the
    // VersionBlock. Returns {count, stride}.
    batch(recordBytes, options) {
      const o = checkOptions(options, ['factor', 'adjustment', 'stride', 'version']);
      if (!isBytes(recordBytes)) throw new TypeError(`records: a Uint8Array, not ${describe(recordBytes)}`);
      if (detached(recordBytes)) throw new RangeError('records: its buffer is detached');
      if (o.stride !== undefined && ![CALC, CALC + 1, CALC + 2].includes(o.stride)) {
        throw new RangeError(`stride: ${CALC}, ${CALC + 1} or ${CALC + 2} (a framing), not ${describe(o.stride)}`);
      }
      if (o.version !== undefined) checkBytes(o.version, 'version', VERSION, 'a VersionBlock');
      const block = adjustmentBlock(o);
      const chunkBytes = BATCH_CHUNK_RECORDS * (CALC + 2);
      const buffer = allocate(Math.min(recordBytes.length, chunkBytes) + VERSION + ADJUSTMENT);
      try {
        const stride = framing(recordBytes, o.stride ?? 0, buffer, chunkBytes);
        const count = stride === 0 ? 0 : recordBytes.length / stride;
        if (count === 0) return {count, stride};
        const versionAt = buffer + Math.min(recordBytes.length, BATCH_CHUNK_RECORDS * stride);
        heap().set(o.version ? o.version.subarray(0, VERSION) : new Uint8Array(VERSION).fill(0x20), versionAt);
        heap().set(block, versionAt + VERSION);
        for (let first = 0; first < count; first += BATCH_CHUNK_RECORDS) {
          const n = Math.min(BATCH_CHUNK_RECORDS, count - first);
          const part = recordBytes.subarray(first * stride, (first + n) * stride);
          heap().set(part, buffer);
          const result = module._VORNAX21_batch(buffer, n, stride, versionAt, versionAt + VERSION);
          if (result !== 0) throw new Error(`VORNAX21_batch: refused the call as a misuse (${result})`);
          part.set(heap().subarray(buffer, buffer + part.length));
        }
        if (o.version) o.version.set(heap().subarray(versionAt, versionAt + VERSION));
        return {count, stride};
      } finally {
        module._free(buffer);
      }
    },

    // The result of `vornax21 calc --json` for a request (a plain object or
    // a JSON text); RequestError when refused.
    calculate(request, options) {
      return viaJson('VORNAX21_json_calc', request, options);
    },

    // The calculation sheet of `vornax21 explain --json`.
    explain(request, options) {
      return viaJson('VORNAX21_json_explain', request, options);
    },

    // The records of a request as `vornax21 encode` writes them: {calc,
    // adjustment} (adjustment all spaces when the request gives no factor).
    encode(request) {
      const [requestAt, length] = putText(0, requestText(request), 'the request');
      const result = module._VORNAX21_json_encode(requestAt, length, records, records + CALC + VERSION, answer, answer + 4);
      if (result !== 0) settle(result, 'VORNAX21_json_encode');
      const bytes = heap();
      return {
        calc: bytes.slice(records, records + CALC),
        adjustment: bytes.slice(records + CALC + VERSION, records + CALC + VERSION + ADJUSTMENT),
      };
    },

    // A CalcRecord as the request of `vornax21 decode` (adjustment_factor
    // from `adjustment` when given).
    decode(calc, adjustment) {
      checkBytes(calc, 'calc', CALC, 'a CalcRecord');
      if (adjustment !== undefined) checkBytes(adjustment, 'adjustment', ADJUSTMENT, 'an AdjustmentBlock');
      heap().set(calc.subarray(0, CALC), records);
      if (adjustment !== undefined) heap().set(adjustment.subarray(0, ADJUSTMENT), records + CALC + VERSION);
      const result = module._VORNAX21_json_decode(records, adjustment === undefined ? 0 : records + CALC + VERSION, 0,
        answer, answer + 4);
      return settle(result, 'VORNAX21_json_decode');
    },

    // The result of a calculated CalcRecord and its VersionBlock, as
    // calculate gives it.
    result(calc, version) {
      checkBytes(calc, 'calc', CALC, 'a CalcRecord');
      checkBytes(version, 'version', VERSION, 'a VersionBlock');
      heap().set(calc.subarray(0, CALC), records);
      heap().set(version.subarray(0, VERSION), records + CALC);
      return settle(module._VORNAX21_json_result(records, records + CALC, 0, answer, answer + 4), 'VORNAX21_json_result');
    },

    // The meaning of a return code ("40"), or null for one the library never
    // writes.
    returnCodeText(code) {
      if (typeof code !== 'string') throw new TypeError(`code: a string of two characters, not ${describe(code)}`);
      if (code.length !== 2 || code.charCodeAt(0) > 0x7f || code.charCodeAt(1) > 0x7f) return null;
      const bytes = heap();
      bytes[records] = code.charCodeAt(0);
      bytes[records + 1] = code.charCodeAt(1);
      const meaning = module._VORNAX21_return_code_text(records);
      return meaning === 0 ? null : cString(meaning);
    },
  };
  return Object.freeze(api);
}

// The API over a fresh instance of the module made by `createModule` (the
// loader's factory) from the module's bytes.
async function instantiateWith(createModule, wasmBinary) {
  return createApi(await createModule({wasmBinary}));
}
