// SPDX-License-Identifier: MIT
// The WebAssembly build against the independent model (random cases written
// by model_cases, the program KALVEX_MODEL_CASES names) and the published
// known answers of tests/vectors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { kalvex as k, hex, toHex, root } from './package_under_test.js';

const BLOCK = {
  EncodeDES: k.encodeDES, DecodeDES: k.decodeDES, EncodeArrayDES: k.encodeArrayDES,
  DecodeArrayDES: k.decodeArrayDES, EncodeIdea: k.encodeIdea, DecodeIdea: k.decodeIdea,
  EncodeArrayIdea: k.encodeArrayIdea, DecodeArrayIdea: k.decodeArrayIdea,
  EncodeAes: k.encodeAes, DecodeAes: k.decodeAes,
  EncodeAesEcb: k.encodeAesEcb, DecodeAesEcb: k.decodeAesEcb,
};

test('every export agrees with the model on random inputs', () => {
  const program = process.env.KALVEX_MODEL_CASES;
  assert.ok(program, 'KALVEX_MODEL_CASES must name the model_cases program');
  const lines = execFileSync(program, ['20260104', '300'], { maxBuffer: 1 << 28 }).toString().trim().split('\n');
  assert.ok(lines.length >= 3000);
  const seen = new Set();
  for (const line of lines) {
    const c = JSON.parse(line);
    seen.add(c.op);
    if (c.op in BLOCK) {
      assert.equal(toHex(BLOCK[c.op](hex(c.in), hex(c.key))), c.out, `${c.op} ${line}`);
    } else if (c.op === 'MakeIdeaKey') {
      const table = k.makeIdeaKey(hex(c.key), c.encrypt);
      assert.equal(toHex(new Uint8Array(table.buffer)), c.subkeys, line);
      assert.equal(toHex(k.ideaBlock(hex(c.in), table)), c.out, line);
    } else if (c.op === 'RC4') {
      const state = k.makeRC4Key(hex(c.key));
      assert.equal(toHex(state), c.state, line);
      for (const call of c.calls) {
        assert.equal(toHex(k.codeRC4(hex(call.in), state)), call.out, line);
        assert.equal(toHex(state), call.state, line);
      }
      // The same calls as pieces of one rc4() call.
      const all = Buffer.concat(c.calls.map((x) => hex(x.in)));
      assert.equal(toHex(k.rc4(new Uint8Array(all), hex(c.key), c.calls.map((x) => x.in.length / 2))),
        c.calls.map((x) => x.out).join(''), line);
    } else {
      assert.fail(`unknown case ${c.op}`);
    }
  }
  assert.equal(seen.size, 14);
});

// Sections of a .vec file: [{name, entries: [{Key, In, Out, ...}]}].
function readVectors(file) {
  const sections = [];
  let entry = null;
  for (const raw of fs.readFileSync(file, 'utf8').split('\n')) {
    const line = raw.trim();
    if (line.startsWith('#')) continue;
    if (line.startsWith('[')) { sections.push({ name: line.slice(1, -1), entries: [] }); entry = null; continue; }
    if (line === '') { entry = null; continue; }
    const [name, value] = line.split(/\s*=\s*/);
    if (!entry) { entry = {}; sections.at(-1).entries.push(entry); }
    entry[name] = value;
  }
  return sections;
}

const vectors = (name) => readVectors(path.join(root, 'tests/vectors', name))
  .flatMap((s) => s.entries.filter((e) => e.Key && e.In && e.Out).map((e) => ({ ...e, section: s.name })));

// The exports read the first 8 (DES) or 16 (IDEA, AES) bytes of a longer key.
const first = (key, n) => hex(key).slice(0, n);

// Each known answer of `file` in every block of arrays of 1 to 40 blocks, a
// partial block after them left as it was, through an array function both
// ways.
function knownAnswersInArrays(file, blockSize, keySize, encodeArray, decodeArray, wanted) {
  const entries = vectors(file).filter(wanted);
  assert.ok(entries.length > 0, file);
  for (const e of entries) {
    const key = first(e.Key, keySize);
    const [plain, coded] = [hex(e.In), hex(e.Out)];
    for (let blocks = 1; blocks <= 40; blocks++) {
      const [data, expected] = [plain, coded].map((b) => {
        const a = new Uint8Array(blockSize * blocks + blockSize - 3).fill(0xa5);
        for (let n = 0; n < blocks; n++) a.set(b, blockSize * n);
        return a;
      });
      const what = `${file} ${e.section} ${e.Key}, ${blocks} blocks`;
      assert.equal(toHex(encodeArray(data, key)), toHex(expected), what);
      assert.equal(toHex(decodeArray(expected, key)), toHex(data), what);
    }
  }
}

test('the published known answers', () => {
  const cases = [
    ['des.vec', 8, k.encodeDES, k.decodeDES],
    ['idea.vec', 16, k.encodeIdea, k.decodeIdea, (e) => e.section !== 'IDEA published schedule'],
    ['aes.vec', 16, k.encodeAes, k.decodeAes],
  ];
  for (const [file, keySize, encode, decode, wanted = () => true] of cases) {
    const entries = vectors(file).filter(wanted);
    assert.ok(entries.length > 0, file);
    for (const e of entries) {
      const key = first(e.Key, keySize);
      assert.equal(toHex(encode(hex(e.In), key)), e.Out.toLowerCase(), `${file} ${e.section} ${e.Key}`);
      assert.equal(toHex(decode(hex(e.Out), key)), e.In.toLowerCase(), `${file} ${e.section} ${e.Key}`);
    }
  }
  // IDEA arrays: each known answer of the library's schedule in every block of
  // arrays of 1 to 40 blocks (the vector code's groups and pairs of groups,
  // whole and with every remainder).
  knownAnswersInArrays('idea.vec', 8, 16, k.encodeArrayIdea, k.decodeArrayIdea,
    (e) => e.section === 'IDEA library schedule');
  // AES in ECB: each known answer in every block of arrays of 1 to 40 blocks
  // (each batch whole and with every remainder).
  knownAnswersInArrays('aes.vec', 16, 16, k.encodeAesEcb, k.decodeAesEcb, () => true);
  const rc4 = vectors('rc4.vec');
  assert.ok(rc4.length > 200);
  for (const e of rc4) {
    const offset = Number(e.Offset ?? 0);
    const input = hex(e.In);
    const data = new Uint8Array(offset + input.length);
    data.set(input, offset);
    const out = k.codeRC4(data, k.makeRC4Key(hex(e.Key))).subarray(offset);
    assert.equal(toHex(out), e.Out.toLowerCase(), `rc4.vec ${e.Key} ${offset}`);
  }
});

// The DES answers published under one key (the variable plaintext and
// inverse permutation tables, 128 blocks under 0101010101010101) as arrays:
// all of them (one whole bit-sliced group), 64, 21 and 20 (on either side of
// where a short array goes to the table code), each followed by 5 bytes
// that stay as they are, coded both ways in one call.
test('DES known answers under one key through the array exports', () => {
  const byKey = new Map();
  for (const e of vectors('des.vec')) {
    const key = e.Key.toLowerCase();
    if (!byKey.has(key)) byKey.set(key, []);
    byKey.get(key).push(e);
  }
  const [key, entries] = [...byKey].reduce((a, b) => (b[1].length > a[1].length ? b : a));
  assert.ok(entries.length >= 128, `${entries.length} entries under ${key}`);
  const tail = '0102030405';
  for (const count of [entries.length, 64, 21, 20]) {
    const some = entries.slice(0, count);
    const plain = some.map((e) => e.In.toLowerCase()).join('') + tail;
    const coded = some.map((e) => e.Out.toLowerCase()).join('') + tail;
    assert.equal(toHex(k.encodeArrayDES(hex(plain), hex(key))), coded, `${count} blocks encoded`);
    assert.equal(toHex(k.decodeArrayDES(hex(coded), hex(key))), plain, `${count} blocks decoded`);
  }
});

// The published IDEA key schedule: the key as eight big-endian words, rotated
// left by 25 bits after every eight subkeys.
function publishedIdeaTable(key) {
  let bits = BigInt('0x' + toHex(key));
  const words = new Uint16Array(52);
  for (let n = 0; n < 52; n++) {
    const at = n % 8;
    words[n] = Number((bits >> BigInt(112 - 16 * at)) & 0xffffn);
    if (at === 7) bits = ((bits << 25n) | (bits >> 103n)) & ((1n << 128n) - 1n);
  }
  return words;
}
const bigEndianWords = (table, from, to) =>
  Array.from(table.subarray(from, to), (w) => w.toString(16).padStart(4, '0')).join('');

test('IDEA: the published vector through IdeaBlock, and the library schedule\'s rotation', () => {
  const sections = readVectors(path.join(root, 'tests/vectors/idea.vec'));
  const published = sections.find((s) => s.name === 'IDEA published schedule').entries;
  assert.ok(published.length > 0);
  for (const e of published) {
    const table = publishedIdeaTable(hex(e.Key));
    if (e.SubKeys) assert.equal(bigEndianWords(table, 0, 16), e.SubKeys.toLowerCase());
    if (e.In) assert.equal(toHex(k.ideaBlock(hex(e.In), table)), e.Out.toLowerCase(), e.Key);
  }
  const rotation = sections.find((s) => s.name === 'IDEA library schedule rotation').entries;
  assert.ok(rotation.length > 0);
  for (const e of rotation) {
    assert.equal(bigEndianWords(k.makeIdeaKey(hex(e.Key), true), 8, 16), e.SecondGroup.toLowerCase(), e.Key);
  }
});
