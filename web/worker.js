// SPDX-License-Identifier: MIT
// The page's worker: decode and encode a file in chunks, and identify, over
// the library in WebAssembly (KalvexWasm, the emscripten module this file is
// joined to). The result is handed back as a Blob of the coded chunks; each
// chunk is read from the file, coded in the module's memory and copied back
// into the array it was read into. Reading, not coding or copying, is what
// takes longest for the fast ciphers (the browser reads the file in another
// process), so the reads run ahead of the coding.
'use strict';

const CHUNK = 4 << 20;  // a multiple of every block size
const READ_AHEAD = 2;   // chunks being read while one is coded
const SAMPLE = 65536;   // what the preview and the random-data check look at
const MATCH_SIZE = 64;
const CIPHERS = ['des', 'idea', 'aes', 'rc4'];
const modulePromise = KalvexWasm();
// DES arrays run the bit-sliced code, the module's largest hot function. The
// engine runs a function's baseline code until its optimised code is ready
// (several times faster, compiled once the function has run a while), which
// would take the first chunks of the first DES file: so the code runs here,
// as soon as the module is ready, over 2 MiB of zeros in both directions.
modulePromise.then((m) => {
  const size = 65536;
  const at = m._malloc(size + 8);
  if (!at) return;
  m.HEAPU8.fill(0, at, at + size + 8);
  for (let n = 0; n < 16; n++) {
    m._EncodeArrayDES(at, size - 1, at + size, 7, size);
    m._DecodeArrayDES(at, size - 1, at + size, 7, size);
  }
  m._free(at);
});
let buffer = 0;
let bufferSize = 0;

function area(m, size) {
  if (size > bufferSize) {
    if (buffer) m._free(buffer);
    buffer = m._malloc(size);
    bufferSize = buffer ? size : 0;
    if (!buffer) throw new Error('not enough memory for the WebAssembly module');
  }
  return buffer;
}

// The chunks of `file` in order, READ_AHEAD reads in flight: next() resolves
// to the next chunk's bytes. A failed read is reported by the next() that
// reaches it.
function chunkReader(file) {
  const pending = [];
  let off = 0;
  const more = () => {
    if (off >= file.size) return;
    const read = file.slice(off, off + CHUNK).arrayBuffer();
    read.catch(() => {});  // not unhandled while it waits in the queue
    pending.push(read);
    off += CHUNK;
  };
  for (let i = 0; i < READ_AHEAD; i++) more();
  return {
    async next() {
      const read = pending.shift();
      more();
      return new Uint8Array(await read);
    },
  };
}

// The coder of a cipher: code(at, size) codes size bytes at `at` in place.
function coder(m, cipher, decode, keyAt, keySize, pieces, total) {
  const exp = {
    des: decode ? m._DecodeArrayDES : m._EncodeArrayDES,
    idea: decode ? m._DecodeArrayIdea : m._EncodeArrayIdea,
  }[cipher];
  if (exp) return (at, size) => exp(at, size - 1, keyAt, keySize - 1, size);
  if (cipher === 'aes') return (at, size) => m._kalvex_js_aes_ecb(at, size, keyAt, decode ? 0 : 1);
  // RC4: the pieces followed across chunks, the indices back to zero at the
  // start of each piece. The stream is the module's struct: the permutation,
  // then i and j.
  const stateAt = m._malloc(258);
  m._MakeRC4Key(stateAt, 255, keyAt, keySize - 1, keySize);
  const ij = stateAt + 256;
  const list = pieces.length ? pieces : [total];
  let piece = 0, left = list[0];
  m.HEAPU8[ij] = 0; m.HEAPU8[ij + 1] = 0;
  const code = (at, size) => {
    while (size > 0) {
      while (left === 0 && piece + 1 < list.length) {
        left = list[++piece];
        m.HEAPU8[ij] = 0; m.HEAPU8[ij + 1] = 0;
      }
      const n = Math.min(size, left);
      m._kalvex_js_rc4_stream(at, n, stateAt);
      at += n; size -= n; left -= n;
    }
  };
  code.done = () => { m.HEAPU8.fill(0, stateAt, stateAt + 258); m._free(stateAt); };
  return code;
}

async function codeFile(msg) {
  const m = await modulePromise;
  const { file, cipher, decode, key, pieces } = msg;
  const total = file.size;
  const keyAt = m._malloc(key.length);
  m.HEAPU8.set(key, keyAt);
  key.fill(0);
  const code = coder(m, cipher, decode, keyAt, key.length, pieces, total);
  const chunks = [];
  let sample = null;
  const started = performance.now();
  try {
    const at = area(m, Math.min(CHUNK, Math.max(total, 1)));
    const reader = chunkReader(file);
    for (let off = 0; off < total; off += CHUNK) {
      const chunk = await reader.next();
      m.HEAPU8.set(chunk, at);
      code(at, chunk.length);
      chunk.set(m.HEAPU8.subarray(at, at + chunk.length));
      if (!sample) sample = chunk.subarray(0, SAMPLE).slice();
      chunks.push(chunk);
      postMessage({ type: 'progress', done: Math.min(off + CHUNK, total), total });
    }
    m.HEAPU8.fill(0, at, at + Math.min(CHUNK, Math.max(total, 1)));
  } finally {
    m.HEAPU8.fill(0, keyAt, keyAt + key.length);
    m._free(keyAt);
    if (code.done) code.done();
  }
  const seconds = (performance.now() - started) / 1000;
  const blob = new Blob(chunks, { type: 'application/octet-stream' });
  chunks.length = 0;
  sample = sample || new Uint8Array(0);
  const block = cipher === 'rc4' ? 1 : cipher === 'aes' ? 16 : 8;
  const clearTail = cipher === 'rc4' ? 0 : total % block;
  postMessage({ type: 'done', blob, size: total, seconds, clearTail, ...describe(m, sample, decode ? block : 0) });
}

function withData(m, data, fn) {
  const at = m._malloc(Math.max(1, data.length));
  m.HEAPU8.set(data, at);
  try { return fn(at); } finally { m.HEAPU8.fill(0, at, at + data.length); m._free(at); }
}
function cString(m, at) {
  let end = at;
  while (m.HEAPU8[end]) end++;
  return new TextDecoder().decode(m.HEAPU8.subarray(at, end));
}

// What the output looks like: its kind, a text preview, whether it looks like
// random data (only asked of a decoding: block 0 means an encoding).
function describe(m, sample, block) {
  return withData(m, sample, (at) => {
    const out = m._malloc(256);
    m._kalvex_identify_kind(at, sample.length, out, 256);
    const kind = cString(m, out);
    m._free(out);
    const random = block ? m._kalvex_identify_looks_random(at, sample.length, block) !== 0 : false;
    const text = /text/i.test(kind) && !random;
    let preview = '';
    if (text) {
      const utf16 = /UTF-16/.test(kind);
      const big = /big-endian|BE/.test(kind);
      const enc = utf16 ? (big ? 'utf-16be' : 'utf-16le') : /1252/.test(kind) ? 'windows-1252' : 'utf-8';
      preview = new TextDecoder(enc).decode(sample.subarray(0, 4096));
    }
    return { kind, random, preview };
  });
}

// One allocation holds the file, the keys one after another, their sizes
// (32-bit words) and the match structure read back from the core.
async function identify(msg) {
  const m = await modulePromise;
  const { file, keys } = msg;
  const data = new Uint8Array(await file.arrayBuffer());
  postMessage({ type: 'progress', done: 0, total: data.length });
  const keyBytes = keys.reduce((n, k) => n + k.length, 0);
  const sizesOff = (data.length + keyBytes + 7) & ~7;
  const matchOff = sizesOff + 8 * keys.length;
  const base = m._malloc(matchOff + MATCH_SIZE);
  if (!base) throw new Error('not enough memory for the WebAssembly module');
  let result = 0;
  try {
    const view = () => new DataView(m.HEAPU8.buffer, base, matchOff + MATCH_SIZE);
    m.HEAPU8.set(data, base);
    let off = data.length;
    keys.forEach((k, i) => {
      m.HEAPU8.set(k, base + off);
      off += k.length;
      view().setUint32(sizesOff + 4 * i, k.length, true);
    });
    result = m._kalvex_identify_run(base, data.length, base + data.length, base + sizesOff, keys.length, 0);
    const count = result ? m._kalvex_identify_count(result) : 0;
    const matches = [];
    for (let i = 0; i < count; i++) {
      m._kalvex_identify_get(result, i, base + matchOff);
      // kalvex_identify_match on wasm32: the offsets of its fields.
      const v = view();
      const field = { cipher: v.getInt32(matchOff, true), keyIndex: v.getUint32(matchOff + 4, true),
        score: v.getFloat64(matchOff + 8, true), pieceCount: v.getUint32(matchOff + 16, true),
        piecesAt: v.getUint32(matchOff + 20, true), kindAt: v.getUint32(matchOff + 24, true),
        clearTail: v.getUint32(matchOff + 28, true) };
      const heap64 = new DataView(m.HEAPU8.buffer, field.piecesAt, 8 * field.pieceCount);
      const pieces = Array.from({ length: field.pieceCount }, (_, p) => Number(heap64.getBigUint64(8 * p, true)));
      matches.push({ cipher: CIPHERS[field.cipher], keyIndex: field.keyIndex, score: field.score, pieces,
        kind: cString(m, field.kindAt), clearTail: field.clearTail });
    }
    postMessage({ type: 'identified', matches });
  } finally {
    if (result) m._kalvex_identify_free(result);
    m.HEAPU8.fill(0, base, base + matchOff + MATCH_SIZE);
    m._free(base);
    keys.forEach((k) => k.fill(0));
  }
}

onmessage = (event) => {
  const msg = event.data;
  const run = msg.type === 'identify' ? identify(msg) : codeFile(msg);
  run.catch((error) => postMessage({ type: 'error', message: String(error && error.message || error) }));
};
