// SPDX-License-Identifier: MIT
// The page: reads the controls, hands the file to the worker (made from the
// script embedded in the page, so that it works from file:// too) and shows
// the progress, the outcome and the download link.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const KEY_SIZES = { des: [8, 8], idea: [16, 16], aes: [16, 16], rc4: [1, 256] };
  const NAMES = { des: 'DES', idea: 'IDEA', aes: 'AES', rc4: 'RC4' };
  const workerUrl = URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' }));
  const worker = new Worker(workerUrl);
  let file = null;
  let keyFileBytes = null;
  let resultUrl = null;
  let busy = false;

  const status = (text) => { $('status').textContent = text; };
  const setBusy = (on) => {
    busy = on;
    for (const id of ['decode', 'encode', 'identify']) $(id).disabled = on;
  };
  const mib = (n) => (n / 1048576).toFixed(n < 1048576 ? 3 : 1) + ' MiB';

  function chooseFile(f) {
    file = f;
    $('file-info').textContent = f ? `${f.name}: ${f.size.toLocaleString('en')} bytes` : 'No file chosen.';
    status(f ? 'Choose the cipher and the key, or find them.' : 'Choose a file.');
  }
  $('file').addEventListener('change', () => chooseFile($('file').files[0] || null));
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files.length) chooseFile(e.dataTransfer.files[0]);
  });
  $('key-show').addEventListener('change', () => { $('key').type = $('key-show').checked ? 'text' : 'password'; });
  $('key').addEventListener('input', () => { keyFileBytes = null; });
  $('key-file').addEventListener('change', async () => {
    const f = $('key-file').files[0];
    keyFileBytes = f ? new Uint8Array(await f.arrayBuffer()) : null;
    if (f) { $('key').value = ''; status(`Key read from ${f.name}: ${keyFileBytes.length} bytes.`); }
  });
  const loadText = (inputId, targetId) => $(inputId).addEventListener('change', async () => {
    const f = $(inputId).files[0];
    if (f) $(targetId).value = await f.text();
  });
  loadText('keys-file', 'keys');
  loadText('pieces-file', 'pieces');

  function parseHex(text, what) {
    const digits = text.replace(/\s+/g, '');
    const bad = digits.search(/[^0-9a-fA-F]/);
    if (bad >= 0) throw new Error(`${what}: character ${bad + 1} is not a hex digit`);
    if (digits.length % 2) throw new Error(`${what}: an odd number of hex digits`);
    return Uint8Array.from(digits.match(/../g) || [], (b) => parseInt(b, 16));
  }
  function readKey(cipher) {
    const key = keyFileBytes ? keyFileBytes.slice()
      : $('key-format').value === 'hex' ? parseHex($('key').value, 'Key')
        : new TextEncoder().encode($('key').value);
    const [min, max] = KEY_SIZES[cipher];
    if (key.length < min || key.length > max) {
      throw new Error(`${NAMES[cipher]} key: needs ${min === max ? min : `${min} to ${max}`} bytes, got ${key.length}`);
    }
    return key;
  }
  function readPieces(cipher, size) {
    const text = $('pieces').value.trim();
    if (cipher !== 'rc4' || text === '') return [];
    const every = text.match(/^every\s+(\d+)$/i);
    let pieces;
    if (every) {
      const n = Number(every[1]);
      if (n < 1) throw new Error('RC4 pieces: a size of at least 1 byte');
      pieces = [];
      for (let left = size; left > 0; left -= n) pieces.push(Math.min(n, left));
    } else {
      pieces = text.split(/[\s,;]+/).filter(Boolean).map((p) => {
        if (!/^\d+$/.test(p)) throw new Error(`RC4 pieces: "${p}" is not a length`);
        return Number(p);
      });
      const sum = pieces.reduce((a, b) => a + b, 0);
      if (sum !== size) throw new Error(`RC4 pieces: the lengths add up to ${sum} bytes, the file has ${size}`);
    }
    if (pieces.some((p) => p > 0x7fffffff)) throw new Error('RC4 pieces: a piece longer than one call takes');
    return pieces;
  }
  function readKeys() {
    const keys = [], lines = [];
    $('keys').value.split(/\r?\n/).forEach((line, n) => {
      const t = line.replace(/#.*/, '').trim();
      if (!t) return;
      keys.push(parseHex(t, `Candidate key on line ${n + 1}`));
      lines.push(n + 1);
    });
    if (!keys.length) throw new Error('Paste or load at least one candidate key.');
    const bad = keys.findIndex((k) => k.length < 1 || k.length > 256);
    if (bad >= 0) throw new Error(`Candidate key on line ${lines[bad]}: needs 1 to 256 bytes, got ${keys[bad].length}`);
    return { keys, lines };
  }

  function clearOutcome() {
    if (resultUrl) URL.revokeObjectURL(resultUrl);
    resultUrl = null;
    $('download').replaceChildren();
    $('warning').hidden = true;
    $('preview').hidden = true;
    $('kind').textContent = '';
    $('matches').replaceChildren();
  }

  let pending = null;
  function start(message, label) {
    clearOutcome();
    setBusy(true);
    const progress = $('progress');
    progress.hidden = false;
    progress.value = 0;
    status(`${label}…`);
    pending = { label, started: performance.now(), ...message.context };
    delete message.context;
    worker.postMessage(message);
  }

  function code(decode) {
    try {
      if (!file) throw new Error('Choose a file first.');
      const cipher = $('cipher').value;
      const key = readKey(cipher);
      const pieces = readPieces(cipher, file.size);
      start({ type: 'code', file, cipher, decode, key, pieces,
        context: { decode, cipher, name: file.name } }, decode ? 'Decoding' : 'Encoding');
    } catch (error) { status(error.message); }
  }
  $('decode').addEventListener('click', () => code(true));
  $('encode').addEventListener('click', () => code(false));
  $('identify').addEventListener('click', () => {
    try {
      if (!file) throw new Error('Choose a file first.');
      const { keys, lines } = readKeys();
      start({ type: 'identify', file, keys, context: { lines, candidates: keys.length } },
        `Trying ${keys.length} candidate key${keys.length === 1 ? '' : 's'}`);
    } catch (error) { status(error.message); }
  });

  const toHex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  function candidateKeyHex(line) {
    const text = $('keys').value.split(/\r?\n/)[line - 1].replace(/#.*/, '');
    return toHex(parseHex(text, 'key'));
  }

  worker.onmessage = (event) => {
    const msg = event.data;
    const progress = $('progress');
    if (msg.type === 'progress') {
      const pct = msg.total ? Math.floor((100 * msg.done) / msg.total) : 100;
      progress.value = pct;
      status(`${pending.label}… ${pct} % (${mib(msg.done)} of ${mib(msg.total)})`);
      return;
    }
    setBusy(false);
    progress.value = 100;
    if (msg.type === 'error') { status(`Failed: ${msg.message}`); return; }
    if (msg.type === 'done') {
      const base = pending.name.replace(/\.(des|idea|aes|rc4|enc|dec|bin)$/i, '');
      const name = pending.decode ? `${base}.decoded` : `${pending.name}.${pending.cipher}`;
      resultUrl = URL.createObjectURL(msg.blob);
      const a = document.createElement('a');
      a.id = 'result';
      a.href = resultUrl;
      a.download = name;
      a.textContent = `Download ${name} (${msg.size.toLocaleString('en')} bytes)`;
      $('download').replaceChildren(a);
      const rate = msg.seconds > 0 ? ` at ${(msg.size / 1e6 / msg.seconds).toFixed(0)} MB/s` : '';
      const tail = msg.clearTail ? ` The last ${msg.clearTail} bytes were never coded: ${NAMES[pending.cipher]} codes whole blocks only, as the legacy library did.` : '';
      status(`${pending.decode ? 'Decoded' : 'Encoded'} ${msg.size.toLocaleString('en')} bytes with ${NAMES[pending.cipher]}${rate}.${tail}`);
      progress.dataset.seconds = String(msg.seconds);
      $('kind').textContent = `It looks like: ${msg.kind}.`;
      if (msg.random) {
        $('warning').textContent = 'The result looks like random data: a wrong key or cipher? "Find the cipher and key" can tell, given candidate keys.';
        $('warning').hidden = false;
      } else if (msg.preview) {
        $('preview').textContent = msg.preview;
        $('preview').hidden = false;
      }
      return;
    }
    if (msg.type === 'identified') {
      const { matches } = msg;
      if (!matches.length) {
        status(`No match among the ${pending.candidates} candidate keys: the file was not coded under any of them with DES, IDEA, AES or RC4 (or it is not coded).`);
        return;
      }
      const best = matches[0];
      const line = pending.lines[best.keyIndex];
      const keyHex = candidateKeyHex(line);
      const usedHex = best.cipher === 'des' ? keyHex.slice(0, 16) : best.cipher === 'rc4' ? keyHex : keyHex.slice(0, 32);
      $('cipher').value = best.cipher;
      $('key-format').value = 'hex';
      $('key').value = usedHex;
      keyFileBytes = null;
      $('pieces').value = best.cipher === 'rc4' && best.pieces.length > 1 ? best.pieces.join(', ') : '';
      const sure = best.score >= 128 ? 'certain' : best.score >= 64 ? 'very likely' : 'plausible';
      const pieces = best.cipher === 'rc4' && best.pieces.length > 1 ? ` in ${best.pieces.length} pieces (${best.pieces.join(', ')})` : '';
      status(`Found: ${NAMES[best.cipher]}${pieces} with the key on line ${line}, ${best.kind} (${sure}, ${best.score.toFixed(0)} bits). The cipher and key are filled in: press Decode.`);
      $('matches').replaceChildren(...matches.slice(0, 10).map((mt) => {
        const li = document.createElement('li');
        li.textContent = `${NAMES[mt.cipher]}, key on line ${pending.lines[mt.keyIndex]}: ${mt.kind}, ${mt.score.toFixed(0)} bits` +
          (mt.pieces.length > 1 && mt.cipher === 'rc4' ? `, ${mt.pieces.length} pieces` : '');
        return li;
      }));
    }
  };
  worker.onerror = (e) => { setBusy(false); status(`The worker failed: ${e.message}`); };
})();
