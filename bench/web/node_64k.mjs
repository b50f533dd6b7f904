// SPDX-License-Identifier: MIT
// The npm package's time on 64 KiB arrays, beside native_64k.c's calls:
// encodeArrayDES, encodeArrayIdea, encodeAesEcb, makeRC4Key + codeRC4 (each
// with the copies in and out of the module's memory the package makes), and
// the same exports called alone on data already in the module's memory (a
// module of their own), which leaves out what the package does in
// JavaScript. Prints one JSON object, {"package": {...}, "export": {...}},
// of MB/s, the best of many timed rounds, the two taken in turns. Usage:
// node node_64k.mjs PACKAGE_DIR
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const url = (name) => pathToFileURL(path.join(process.argv[2], name)).href;
const k = await import(url('index.js'));
const m = await (await import(url('kalvex_wasm.mjs'))).default();
const SIZE = 65536;
const data = new Uint8Array(SIZE).fill(0x5a);
const key = Uint8Array.from({ length: 16 }, (_, i) => i + 1);
const des = key.subarray(0, 8);
// The export's side: data, key and RC4 state in the module's memory.
const at = m._malloc(SIZE + 16 + 256);
const keyAt = at + SIZE, stateAt = keyAt + 16;
m.HEAPU8.set(data, at);
m.HEAPU8.set(key, keyAt);
const ops = {
  des: [() => k.encodeArrayDES(data, des), () => m._EncodeArrayDES(at, SIZE - 1, keyAt, 7, SIZE)],
  idea: [() => k.encodeArrayIdea(data, key), () => m._EncodeArrayIdea(at, SIZE - 1, keyAt, 15, SIZE)],
  aes: [() => k.encodeAesEcb(data, key), () => m._kalvex_js_aes_ecb(at, SIZE, keyAt, 1)],
  rc4: [() => k.codeRC4(data, k.makeRC4Key(key)), () => {
    m._MakeRC4Key(stateAt, 255, keyAt, 15, 16);
    m._CodeRC4(at, SIZE - 1, SIZE, stateAt, 255);
  }],
};
const rates = { package: {}, export: {} };
for (const [name, [pkg, alone]] of Object.entries(ops)) {
  let best = [0, 0];
  for (let round = 0; round < 15; round++) {
    best = [pkg, alone].map((op, i) => {
      let calls = 0;
      const start = performance.now();
      let elapsed;
      do { op(); calls++; elapsed = (performance.now() - start) / 1000; } while (elapsed < 0.02);
      return Math.max(best[i], (SIZE * calls) / elapsed / 1e6);
    });
  }
  rates.package[name] = Number(best[0].toFixed(1));
  rates.export[name] = Number(best[1].toFixed(1));
}
console.log(JSON.stringify(rates));
