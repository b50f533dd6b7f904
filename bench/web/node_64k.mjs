// SPDX-License-Identifier: MIT
// The npm package's time on 64 KiB arrays, beside native_64k.c's calls:
// encodeArrayDES, encodeArrayIdea, encodeAesEcb, makeRC4Key + codeRC4 (each
// with the copies in and out of the module's memory the package makes).
// Prints one JSON object of MB/s, the best of many timed rounds. Usage:
// node node_64k.mjs PACKAGE_DIR
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const k = await import(pathToFileURL(path.join(process.argv[2], 'index.js')).href);
const SIZE = 65536;
const data = new Uint8Array(SIZE).fill(0x5a);
const key = Uint8Array.from({ length: 16 }, (_, i) => i + 1);
const des = key.subarray(0, 8);
const ops = {
  des: () => k.encodeArrayDES(data, des),
  idea: () => k.encodeArrayIdea(data, key),
  aes: () => k.encodeAesEcb(data, key),
  rc4: () => k.codeRC4(data, k.makeRC4Key(key)),
};
const rates = {};
for (const [name, op] of Object.entries(ops)) {
  let best = 0;
  for (let round = 0; round < 15; round++) {
    let calls = 0;
    const start = performance.now();
    let elapsed;
    do { op(); calls++; elapsed = (performance.now() - start) / 1000; } while (elapsed < 0.02);
    best = Math.max(best, (SIZE * calls) / elapsed / 1e6);
  }
  rates[name] = Number(best.toFixed(1));
}
console.log(JSON.stringify(rates));
