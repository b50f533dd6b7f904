// SPDX-License-Identifier: MIT
// TypeScript declarations of the kalvex package (index.js). Every function
// returns new arrays and leaves its arguments unchanged, except codeRC4 (the
// state is updated in place, as the export does) and the RC4 objects.

/** EncodeDES / DecodeDES: one 8-byte block under an 8-byte key (parity bits ignored). */
export function encodeDES(block: Uint8Array, key: Uint8Array): Uint8Array;
export function decodeDES(block: Uint8Array, key: Uint8Array): Uint8Array;
/** EncodeArrayDES / DecodeArrayDES: ECB over the whole 8-byte blocks; the bytes after them unchanged. */
export function encodeArrayDES(data: Uint8Array, key: Uint8Array): Uint8Array;
export function decodeArrayDES(data: Uint8Array, key: Uint8Array): Uint8Array;

/** MakeIdeaKey with this library's key schedule: the 52 subkeys, encryption or decryption table. */
export function makeIdeaKey(key: Uint8Array, encrypt?: boolean): Uint16Array;
/** IdeaBlock: one 8-byte block through a subkey table. */
export function ideaBlock(block: Uint8Array, subkeys: Uint16Array): Uint8Array;
export function encodeIdea(block: Uint8Array, key: Uint8Array): Uint8Array;
export function decodeIdea(block: Uint8Array, key: Uint8Array): Uint8Array;
export function encodeArrayIdea(data: Uint8Array, key: Uint8Array): Uint8Array;
export function decodeArrayIdea(data: Uint8Array, key: Uint8Array): Uint8Array;

/** MakeRC4Key: the 256-byte permutation of a key of 1 to 256 bytes. */
export function makeRC4Key(key: Uint8Array): Uint8Array;
/** CodeRC4: the data coded with the stream of `state` (updated in place), indices from zero. */
export function codeRC4(data: Uint8Array, state: Uint8Array): Uint8Array;

/** EncodeAes / DecodeAes: AES-128 on one 16-byte block under a 16-byte key. */
export function encodeAes(block: Uint8Array, key: Uint8Array): Uint8Array;
export function decodeAes(block: Uint8Array, key: Uint8Array): Uint8Array;

/** ECB over the whole data; the trailing partial block stays in clear. */
export function encodeDesEcb(data: Uint8Array, key: Uint8Array): Uint8Array;
export function decodeDesEcb(data: Uint8Array, key: Uint8Array): Uint8Array;
export function encodeIdeaEcb(data: Uint8Array, key: Uint8Array): Uint8Array;
export function decodeIdeaEcb(data: Uint8Array, key: Uint8Array): Uint8Array;
export function encodeAesEcb(data: Uint8Array, key: Uint8Array): Uint8Array;
export function decodeAesEcb(data: Uint8Array, key: Uint8Array): Uint8Array;

/** RC4 in pieces: one CodeRC4 call per piece (lengths adding up to data.length), one call when omitted. */
export function rc4(data: Uint8Array, key: Uint8Array, pieces?: readonly number[]): Uint8Array;

/** RC4 fed in parts: newPiece() starts a new CodeRC4 call (indices back to zero). */
export class Rc4Pieces {
  constructor(key: Uint8Array);
  newPiece(): void;
  code(data: Uint8Array): Uint8Array;
  wipe(): void;
}
/** One RC4 stream cut into parts: the indices carry on from one code() to the next. */
export class Rc4Stream {
  constructor(key: Uint8Array);
  code(data: Uint8Array): Uint8Array;
  wipe(): void;
}

export interface IdentifyMatch {
  cipher: 'des' | 'idea' | 'aes' | 'rc4';
  /** Which of the keys given. */
  keyIndex: number;
  /** A copy of that key, as given. */
  key: Uint8Array;
  /** Bits of evidence that the decoding is real data (32 and up). */
  score: number;
  /** The lengths of the CodeRC4 calls, adding up to the data's length; one piece for the block ciphers. */
  pieces: number[];
  /** What the plaintext looks like ("PNG image", "CSV text, UTF-8"). */
  kind: string;
  /** DES, IDEA, AES: the bytes after the last whole block, never coded. */
  clearTail: number;
}
/** Which cipher and key (and RC4 pieces) coded the data, best first; [] when none is plausible. */
export function identify(data: Uint8Array, keys: Uint8Array[], options?: { sample?: number }): IdentifyMatch[];
/** What the bytes look like. */
export function kind(data: Uint8Array): string;
/** True when the bytes look like random data (a wrong key or cipher). */
export function looksRandom(data: Uint8Array, block?: 1 | 8 | 16): boolean;
/** The plaintext score in bits of evidence. */
export function score(data: Uint8Array): number;
