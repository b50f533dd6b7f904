// SPDX-License-Identifier: MIT
// kalvex: the fourteen exports of the legacy cipher library on Uint8Arrays,
// the ECB helpers, RC4 in pieces and identify, over the library compiled to
// WebAssembly (kalvex_wasm.mjs, the module embedded in it). Every function
// returns new arrays and leaves its arguments as they are, except codeRC4 and
// the RC4 objects, which carry the permutation on as the export does. Wrong
// arguments raise a TypeError or RangeError naming the argument
// ("DES key: needs 8 bytes, got 5").
import createModule from './kalvex_wasm.mjs';

const wasm = await createModule();

const DES_BLOCK = 8, DES_KEY = 8, IDEA_BLOCK = 8, IDEA_KEY = 16, AES_BLOCK = 16, AES_KEY = 16;
const IDEA_SUBKEYS = 52, RC4_STATE = 256, RC4_MAX_KEY = 256;
const MAX_CALL = 0x7fffffff;

// One scratch area in the module's memory, grown on demand: data, then key.
let scratch = 0, scratchSize = 0;
function area(size) {
  if (size > scratchSize) {
    if (scratch) wasm._free(scratch);
    scratchSize = Math.max(size, 2 * scratchSize, 4096);
    scratch = wasm._malloc(scratchSize);
    if (!scratch) { scratchSize = 0; throw new RangeError(`out of WebAssembly memory for ${size} bytes`); }
  }
  return scratch;
}
const heap = () => wasm.HEAPU8;
function wipe(at, size) { heap().fill(0, at, at + size); }

function bytes(what, value) {
  if (!(value instanceof Uint8Array)) {
    throw new TypeError(`${what}: needs a Uint8Array, got ${value === null ? 'null' : typeof value}`);
  }
  return value;
}
function exact(what, value, size) {
  bytes(what, value);
  if (value.length !== size) throw new RangeError(`${what}: needs ${size} bytes, got ${value.length}`);
  return value;
}
function callLength(what, value) {
  if (value.length > MAX_CALL) throw new RangeError(`${what}: needs at most ${MAX_CALL} bytes, got ${value.length}`);
}
function rc4Key(key) {
  bytes('RC4 key', key);
  if (key.length < 1 || key.length > RC4_MAX_KEY) {
    throw new RangeError(`RC4 key: needs 1 to ${RC4_MAX_KEY} bytes, got ${key.length}`);
  }
  return key;
}

// Runs export(data, high, key, keyHigh[, len]) on copies in the module's
// memory and returns the coded copy; the key is wiped from it afterwards.
function run(fn, data, key, withLength) {
  const at = area(data.length + key.length);
  const keyAt = at + data.length;
  const h = heap();
  h.set(data, at);
  h.set(key, keyAt);
  if (withLength) fn(at, data.length - 1, keyAt, key.length - 1, data.length);
  else fn(at, data.length - 1, keyAt, key.length - 1);
  const result = heap().slice(at, at + data.length);
  wipe(at, data.length + key.length);
  return result;
}

function blockOp(name, blockSize, keySize, fn) {
  return (block, key) => {
    exact(`${name} block`, block, blockSize);
    exact(`${name} key`, key, keySize);
    return run(fn, block, key, false);
  };
}
// The array export: whole blocks of data coded, the bytes after the last
// whole block returned unchanged (as the export leaves them).
function arrayOp(name, keySize, fn) {
  return (data, key) => {
    bytes(`${name} data`, data);
    exact(`${name} key`, key, keySize);
    callLength(`${name} data`, data);
    return run(fn, data, key, true);
  };
}
// AES in ECB (it has no array export): one call into the module per buffer,
// the key expanded once there.
function aesEcb(encrypt) {
  return (data, key) => {
    bytes('AES data', data);
    exact('AES key', key, AES_KEY);
    const at = area(data.length + AES_KEY);
    const keyAt = at + data.length;
    const h = heap();
    h.set(data, at);
    h.set(key, keyAt);
    wasm._kalvex_js_aes_ecb(at, data.length, keyAt, encrypt ? 1 : 0);
    const result = heap().slice(at, at + data.length);
    wipe(at, data.length + AES_KEY);
    return result;
  };
}

export const encodeDES = blockOp('DES', DES_BLOCK, DES_KEY, wasm._EncodeDES);
export const decodeDES = blockOp('DES', DES_BLOCK, DES_KEY, wasm._DecodeDES);
export const encodeArrayDES = arrayOp('DES', DES_KEY, wasm._EncodeArrayDES);
export const decodeArrayDES = arrayOp('DES', DES_KEY, wasm._DecodeArrayDES);
export const encodeIdea = blockOp('IDEA', IDEA_BLOCK, IDEA_KEY, wasm._EncodeIdea);
export const decodeIdea = blockOp('IDEA', IDEA_BLOCK, IDEA_KEY, wasm._DecodeIdea);
export const encodeArrayIdea = arrayOp('IDEA', IDEA_KEY, wasm._EncodeArrayIdea);
export const decodeArrayIdea = arrayOp('IDEA', IDEA_KEY, wasm._DecodeArrayIdea);
export const encodeAes = blockOp('AES', AES_BLOCK, AES_KEY, wasm._EncodeAes);
export const decodeAes = blockOp('AES', AES_BLOCK, AES_KEY, wasm._DecodeAes);

// The ECB helpers: the whole data, the trailing partial block left in clear.
export const encodeDesEcb = encodeArrayDES;
export const decodeDesEcb = decodeArrayDES;
export const encodeIdeaEcb = encodeArrayIdea;
export const decodeIdeaEcb = decodeArrayIdea;
export const encodeAesEcb = aesEcb(true);
export const decodeAesEcb = aesEcb(false);

/** MakeIdeaKey: the 52 subkeys, the encryption table or (encrypt false) the decryption table. */
export function makeIdeaKey(key, encrypt = true) {
  exact('IDEA key', key, IDEA_KEY);
  const at = area(IDEA_KEY + 2 * IDEA_SUBKEYS);
  const subAt = at + IDEA_KEY;
  heap().set(key, at);
  wasm._MakeIdeaKey(at, IDEA_KEY - 1, subAt, IDEA_SUBKEYS - 1, encrypt ? 1 : 0);
  const table = new Uint16Array(IDEA_SUBKEYS);
  new Uint8Array(table.buffer).set(heap().subarray(subAt, subAt + 2 * IDEA_SUBKEYS));
  wipe(at, IDEA_KEY + 2 * IDEA_SUBKEYS);
  return table;
}

/** IdeaBlock: one 8-byte block through a subkey table of makeIdeaKey. */
export function ideaBlock(block, subkeys) {
  exact('IDEA block', block, IDEA_BLOCK);
  if (!(subkeys instanceof Uint16Array)) throw new TypeError('IDEA subkeys: needs a Uint16Array');
  if (subkeys.length !== IDEA_SUBKEYS) {
    throw new RangeError(`IDEA subkeys: needs ${IDEA_SUBKEYS} words, got ${subkeys.length}`);
  }
  const size = IDEA_BLOCK + 2 * IDEA_SUBKEYS;
  const at = area(size);
  const h = heap();
  h.set(block, at);
  h.set(new Uint8Array(subkeys.buffer, subkeys.byteOffset, 2 * IDEA_SUBKEYS), at + IDEA_BLOCK);
  wasm._IdeaBlock(at, IDEA_BLOCK - 1, at + IDEA_BLOCK, IDEA_SUBKEYS - 1);
  const result = heap().slice(at, at + IDEA_BLOCK);
  wipe(at, size);
  return result;
}

/** MakeRC4Key: the 256-byte permutation of the key (1 to 256 bytes). */
export function makeRC4Key(key) {
  rc4Key(key);
  const at = area(RC4_STATE + key.length);
  heap().set(key, at + RC4_STATE);
  wasm._MakeRC4Key(at, RC4_STATE - 1, at + RC4_STATE, key.length - 1, key.length);
  const state = heap().slice(at, at + RC4_STATE);
  wipe(at, RC4_STATE + key.length);
  return state;
}

/** CodeRC4: codes data with the keystream of `state` (updated in place), the
 * stream indices starting from zero, as every call of the export does. */
export function codeRC4(data, state) {
  bytes('RC4 data', data);
  exact('RC4 state', state, RC4_STATE);
  callLength('RC4 data', data);
  const at = area(data.length + RC4_STATE);
  const stateAt = at + data.length;
  const h = heap();
  h.set(data, at);
  h.set(state, stateAt);
  wasm._CodeRC4(at, data.length - 1, data.length, stateAt, RC4_STATE - 1);
  const hh = heap();
  const result = hh.slice(at, at + data.length);
  state.set(hh.subarray(stateAt, stateAt + RC4_STATE));
  wipe(at, data.length + RC4_STATE);
  return result;
}

function pieceList(pieces, total) {
  if (!Array.isArray(pieces) && !ArrayBuffer.isView(pieces)) {
    throw new TypeError('RC4 pieces: needs an array of lengths');
  }
  let sum = 0;
  for (const p of pieces) {
    if (!Number.isSafeInteger(Number(p)) || Number(p) < 0) {
      throw new RangeError(`RC4 pieces: needs lengths of 0 or more, got ${p}`);
    }
    if (Number(p) > MAX_CALL) throw new RangeError(`RC4 pieces: needs at most ${MAX_CALL} bytes a piece, got ${p}`);
    sum += Number(p);
  }
  if (sum !== total) throw new RangeError(`RC4 pieces: needs lengths adding up to ${total} bytes, got ${sum}`);
  return pieces;
}

/** RC4 one CodeRC4 call per piece, the permutation carried on between them.
 * A stream whose pieces are not known at once is Rc4Pieces. */
export class Rc4Pieces {
  #state; #indices; #pending = 0; #live = true;
  constructor(key) {
    this.#state = makeRC4Key(key);
    this.#indices = new Uint8Array(2);
  }
  /** Starts a new CodeRC4 call: the stream indices back to zero. */
  newPiece() { this.#indices.fill(0); }
  /** Codes the next bytes of the current piece (indices carried on). */
  code(data) {
    if (!this.#live) throw new Error('RC4 stream: already wiped');
    bytes('RC4 data', data);
    const at = area(data.length + RC4_STATE + 2);
    // The stream as the module's struct lays it out: the permutation, then i and j.
    const stateAt = at + data.length, ijAt = stateAt + RC4_STATE;
    const h = heap();
    h.set(data, at);
    h.set(this.#state, stateAt);
    h.set(this.#indices, ijAt);
    wasm._kalvex_js_rc4_stream(at, data.length, stateAt);
    const hh = heap();
    const result = hh.slice(at, at + data.length);
    this.#state.set(hh.subarray(stateAt, stateAt + RC4_STATE));
    this.#indices.set(hh.subarray(ijAt, ijAt + 2));
    wipe(at, data.length + RC4_STATE + 2);
    return result;
  }
  /** Wipes the permutation; the object cannot code any more. */
  wipe() { this.#state.fill(0); this.#indices.fill(0); this.#live = false; }
}

/** The whole data coded under `key` in the given pieces (CodeRC4 calls of
 * those lengths, adding up to data.length); one call when pieces is left out.
 * The data is copied into the module's memory once and every piece coded
 * where it lies there, so the result is copied out once. */
export function rc4(data, key, pieces) {
  bytes('RC4 data', data);
  rc4Key(key);
  const list = pieces === undefined ? [data.length] : pieceList(pieces, data.length);
  const size = data.length + RC4_STATE + 2 + key.length;
  const at = area(size);
  const stateAt = at + data.length, ijAt = stateAt + RC4_STATE, keyAt = ijAt + 2;
  const h = heap();
  h.set(data, at);
  h.set(key, keyAt);
  wasm._MakeRC4Key(stateAt, RC4_STATE - 1, keyAt, key.length - 1, key.length);
  let off = 0;
  for (const p of list) {
    const length = Number(p);
    heap().fill(0, ijAt, ijAt + 2);  // each piece a new call: indices from zero
    wasm._kalvex_js_rc4_stream(at + off, length, stateAt, ijAt);
    off += length;
  }
  const result = heap().slice(at, at + data.length);
  wipe(at, size);
  return result;
}

/** An RC4 stream coded across calls: the indices carry on (one CodeRC4 call
 * cut into parts). */
export class Rc4Stream {
  #inner;
  constructor(key) { this.#inner = new Rc4Pieces(key); }
  code(data) { return this.#inner.code(data); }
  wipe() { this.#inner.wipe(); }
}

const CIPHERS = ['des', 'idea', 'aes', 'rc4'];
const MATCH_SIZE = 64;  // kalvex_identify_match on wasm32, with room to spare

function utf8(at) {
  const h = heap();
  let end = at;
  while (h[end] !== 0) end++;
  return new TextDecoder().decode(h.subarray(at, end));
}

/** Which cipher, key and RC4 pieces coded `data`, from candidate keys:
 * the matches best first (an empty list when none is plausible). */
export function identify(data, keys, { sample = 0 } = {}) {
  bytes('identify data', data);
  if (!Array.isArray(keys)) throw new TypeError('identify keys: needs an array of Uint8Arrays');
  keys.forEach((k, i) => bytes(`identify key ${i}`, k));
  if (!Number.isSafeInteger(sample) || sample < 0) throw new RangeError(`identify sample: needs a size of 0 or more, got ${sample}`);
  const keyBytes = keys.reduce((n, k) => n + k.length, 0);
  const dataAt = wasm._malloc(Math.max(1, data.length));
  const keysAt = wasm._malloc(Math.max(1, keyBytes));
  const sizesAt = wasm._malloc(4 * Math.max(1, keys.length));
  const matchAt = wasm._malloc(MATCH_SIZE);
  let result = 0;
  try {
    if (!dataAt || !keysAt || !sizesAt || !matchAt) throw new RangeError('identify: out of WebAssembly memory');
    heap().set(data, dataAt);
    let off = 0;
    const sizes = new Uint32Array(keys.length);
    keys.forEach((k, i) => { heap().set(k, keysAt + off); off += k.length; sizes[i] = k.length; });
    heap().set(new Uint8Array(sizes.buffer), sizesAt);
    result = wasm._kalvex_identify_run(dataAt, data.length, keysAt, sizesAt, keys.length, sample);
    if (!result) throw new RangeError('identify: out of WebAssembly memory');
    const count = wasm._kalvex_identify_count(result);
    const matches = [];
    for (let i = 0; i < count; i++) {
      wasm._kalvex_identify_get(result, i, matchAt);
      // struct kalvex_identify_match on wasm32: int, size_t, (pad), double,
      // size_t, pointer, pointer, size_t, pointer, size_t.
      const h = heap();
      const v = new DataView(h.buffer, matchAt, MATCH_SIZE);
      const cipher = v.getInt32(0, true);
      const keyIndex = v.getUint32(4, true);
      const score = v.getFloat64(8, true);
      const pieceCount = v.getUint32(16, true);
      const piecesAt = v.getUint32(20, true);
      const kindAt = v.getUint32(24, true);
      const clearTail = v.getUint32(28, true);
      const pieces = [];
      const pv = new DataView(h.buffer, piecesAt, 8 * pieceCount);
      for (let p = 0; p < pieceCount; p++) pieces.push(Number(pv.getBigUint64(8 * p, true)));
      matches.push({
        cipher: CIPHERS[cipher], keyIndex, key: keys[keyIndex].slice(), score, pieces,
        kind: utf8(kindAt), clearTail,
      });
    }
    return matches;
  } finally {
    if (result) wasm._kalvex_identify_free(result);
    if (dataAt) { wipe(dataAt, data.length); wasm._free(dataAt); }
    if (keysAt) { wipe(keysAt, keyBytes); wasm._free(keysAt); }
    if (sizesAt) wasm._free(sizesAt);
    if (matchAt) wasm._free(matchAt);
  }
}

function withCopy(what, data, fn) {
  bytes(what, data);
  const at = wasm._malloc(Math.max(1, data.length));
  if (!at) throw new RangeError(`${what}: out of WebAssembly memory`);
  try {
    heap().set(data, at);
    return fn(at);
  } finally {
    wipe(at, data.length);
    wasm._free(at);
  }
}

/** What the bytes look like ("PNG image", "CSV text, UTF-8", ...). */
export function kind(data) {
  return withCopy('kind data', data, (at) => {
    const cap = 256;
    const out = wasm._malloc(cap);
    try {
      wasm._kalvex_identify_kind(at, data.length, out, cap);
      return utf8(out);
    } finally { wasm._free(out); }
  });
}

/** True when the bytes look like random data (a wrong key or cipher): at
 * least 32 bytes and no sign of structure. block: 8 or 16 for an ECB
 * decoding (its repeated blocks count once), 1 for RC4. */
export function looksRandom(data, block = 1) {
  if (![1, 8, 16].includes(block)) throw new RangeError(`looksRandom block: needs 1, 8 or 16, got ${block}`);
  return withCopy('looksRandom data', data, (at) => wasm._kalvex_identify_looks_random(at, data.length, block) !== 0);
}

/** The plaintext score in bits of evidence (32 and up: plausible). */
export function score(data) {
  return withCopy('score data', data, (at) => wasm._kalvex_identify_score(at, data.length));
}
