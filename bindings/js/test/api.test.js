// SPDX-License-Identifier: MIT
// The package's own behaviour: argument errors naming the argument, the
// trailing partial block, RC4 in pieces and across chunks, identify.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { kalvex as k, hex, toHex } from './package_under_test.js';

const bytes = (n) => new Uint8Array(randomBytes(n));
const DES_KEY = hex('0123456789abcdef');
const KEY16 = hex('000102030405060708090a0b0c0d0e0f');

test('wrong arguments raise errors that name the argument', () => {
  const cases = [
    [() => k.encodeDES(new Uint8Array(7), DES_KEY), RangeError, 'DES block: needs 8 bytes, got 7'],
    [() => k.encodeDES(new Uint8Array(8), new Uint8Array(5)), RangeError, 'DES key: needs 8 bytes, got 5'],
    [() => k.decodeArrayDES(new Uint8Array(16), new Uint8Array(9)), RangeError, 'DES key: needs 8 bytes, got 9'],
    [() => k.encodeArrayDES([1, 2, 3], DES_KEY), TypeError, 'DES data: needs a Uint8Array, got object'],
    [() => k.encodeIdea(new Uint8Array(8), DES_KEY), RangeError, 'IDEA key: needs 16 bytes, got 8'],
    [() => k.makeIdeaKey(new Uint8Array(15)), RangeError, 'IDEA key: needs 16 bytes, got 15'],
    [() => k.ideaBlock(new Uint8Array(8), new Uint16Array(51)), RangeError, 'IDEA subkeys: needs 52 words, got 51'],
    [() => k.encodeAes(new Uint8Array(8), KEY16), RangeError, 'AES block: needs 16 bytes, got 8'],
    [() => k.decodeAesEcb(new Uint8Array(32), 'key'), TypeError, 'AES key: needs a Uint8Array, got string'],
    [() => k.makeRC4Key(new Uint8Array(0)), RangeError, 'RC4 key: needs 1 to 256 bytes, got 0'],
    [() => k.makeRC4Key(new Uint8Array(257)), RangeError, 'RC4 key: needs 1 to 256 bytes, got 257'],
    [() => k.codeRC4(new Uint8Array(4), new Uint8Array(255)), RangeError, 'RC4 state: needs 256 bytes, got 255'],
    [() => k.rc4(new Uint8Array(10), DES_KEY, [4, 5]), RangeError, 'RC4 pieces: needs lengths adding up to 10 bytes, got 9'],
    [() => k.rc4(new Uint8Array(10), DES_KEY, [4, -1, 7]), RangeError, 'RC4 pieces: needs lengths of 0 or more, got -1'],
    [() => k.identify(new Uint8Array(10), [DES_KEY, 'x']), TypeError, 'identify key 1: needs a Uint8Array, got string'],
    [() => k.looksRandom(new Uint8Array(10), 4), RangeError, 'looksRandom block: needs 1, 8 or 16, got 4'],
  ];
  for (const [call, type, message] of cases) assert.throws(call, { name: type.name, message });
});

test('ECB: whole blocks coded, the trailing partial block left in clear, the input unchanged', () => {
  const cases = [
    ['DES', 8, k.encodeDesEcb, k.decodeDesEcb, k.encodeDES, DES_KEY],
    ['IDEA', 8, k.encodeIdeaEcb, k.decodeIdeaEcb, k.encodeIdea, KEY16],
    ['AES', 16, k.encodeAesEcb, k.decodeAesEcb, k.encodeAes, KEY16],
  ];
  for (const [name, block, encode, decode, one, key] of cases) {
    for (const size of [0, block - 1, block, 3 * block + 5]) {
      const data = bytes(size);
      const copy = data.slice();
      const coded = encode(data, key);
      assert.deepEqual(data, copy, `${name} input unchanged`);
      const whole = size - (size % block);
      assert.deepEqual(coded.subarray(whole), data.subarray(whole), `${name} ${size}: tail in clear`);
      for (let off = 0; off < whole; off += block) {
        assert.deepEqual(coded.subarray(off, off + block), one(data.subarray(off, off + block), key));
      }
      assert.deepEqual(decode(coded, key), data, `${name} ${size}: round trip`);
    }
  }
});

test('RC4: pieces restart the indices, chunks inside a piece carry them on', () => {
  const key = bytes(11);
  const data = bytes(5000);
  const pieces = [1000, 1, 0, 2999, 1000];
  // The reference: one CodeRC4 call per piece on one permutation.
  const state = k.makeRC4Key(key);
  const expected = new Uint8Array(data.length);
  let off = 0;
  for (const p of pieces) { expected.set(k.codeRC4(data.subarray(off, off + p), state), off); off += p; }
  assert.deepEqual(k.rc4(data, key, pieces), expected);
  // The same through Rc4Pieces, each piece fed in chunks of 7 bytes.
  const stream = new k.Rc4Pieces(key);
  const out = new Uint8Array(data.length);
  off = 0;
  for (const p of pieces) {
    stream.newPiece();
    for (let c = 0; c < p; c += 7) {
      const n = Math.min(7, p - c);
      out.set(stream.code(data.subarray(off + c, off + c + n)), off + c);
    }
    off += p;
  }
  stream.wipe();
  assert.deepEqual(out, expected);
  assert.throws(() => stream.code(new Uint8Array(1)), { message: 'RC4 stream: already wiped' });
  // Without pieces: one call; a different split gives different bytes.
  assert.deepEqual(k.rc4(data, key), k.codeRC4(data, k.makeRC4Key(key)));
  assert.notDeepEqual(k.rc4(data, key, [2500, 2500]), k.rc4(data, key));
  const once = new k.Rc4Stream(key);
  assert.deepEqual(Buffer.concat([once.code(data.subarray(0, 1234)), once.code(data.subarray(1234))]),
    Buffer.from(k.rc4(data, key)));
});

const csv = new TextEncoder().encode(
  'id,name,city,amount\n' + Array.from({ length: 300 }, (_, i) => `${i},name${i % 17},city${i % 5},${(i * 37) % 1000}.${i % 100}\n`).join(''));

test('identify names the cipher, the key and the RC4 pieces among candidates', () => {
  const keys = Array.from({ length: 24 }, (_, i) => bytes(i % 3 === 0 ? 8 : 16));
  const cases = [
    ['des', 3, (d) => k.encodeDesEcb(d, keys[3])],
    ['idea', 4, (d) => k.encodeIdeaEcb(d, keys[4])],
    ['aes', 7, (d) => k.encodeAesEcb(d, keys[7])],
    ['rc4', 10, (d) => k.rc4(d, keys[10])],
  ];
  for (const [cipher, index, code] of cases) {
    const [best] = k.identify(code(csv), keys);
    assert.ok(best, cipher);
    assert.equal(best.cipher, cipher);
    assert.equal(best.keyIndex, index);
    assert.deepEqual(best.key, keys[index]);
    assert.ok(best.score >= 32);
    assert.match(best.kind, /CSV/);
  }
  const pieces = [700, 1300, csv.length - 2000];
  const [best] = k.identify(k.rc4(csv, keys[13], pieces), keys);
  assert.equal(best.cipher, 'rc4');
  assert.equal(best.keyIndex, 13);
  assert.deepEqual(best.pieces, pieces);
  // No match: data under a key not among the candidates, and random bytes.
  assert.deepEqual(k.identify(k.encodeAesEcb(csv, bytes(16)), keys), []);
  assert.deepEqual(k.identify(bytes(4096), keys), []);
});

test('kind and looksRandom tell text from a wrong decoding', () => {
  assert.match(k.kind(csv), /CSV text/);
  assert.equal(k.looksRandom(csv), false);
  assert.equal(k.looksRandom(k.decodeAesEcb(k.encodeAesEcb(csv, KEY16), bytes(16)), 16), true);
  assert.equal(k.looksRandom(k.rc4(csv, bytes(5))), true);
  assert.ok(k.score(csv) > 100);
});
