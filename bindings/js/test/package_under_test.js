// SPDX-License-Identifier: MIT
// The package the tests run against: build/web/package (scripts/web.sh), or
// the one KALVEX_JS_PACKAGE names.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const dir = process.env.KALVEX_JS_PACKAGE ?? path.join(root, 'build/web/package');
export const kalvex = await import(pathToFileURL(path.join(dir, 'index.js')).href);
export const hex = (s) => new Uint8Array(Buffer.from(s.replace(/\s+/g, ''), 'hex'));
export const toHex = (a) => Buffer.from(a.buffer, a.byteOffset, a.byteLength).toString('hex');
