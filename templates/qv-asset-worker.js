// The service worker of a locked folder: it answers the browser's requests
// for the folder's protected assets with their decrypted bytes and their
// original media type, hands the pages over without the copies of assets
// they carry for opening from disk, and passes every other file through
// untouched.
//
// A lock run writes this script at the locked folder's root, so its scope
// is that folder. After a login the protected page stores the folder's
// site key in this origin's IndexedDB as a non-extractable HKDF key (never
// the password, never the key's bytes) and registers the worker; logging
// out deletes the key and unregisters it. Without a key every protected
// asset gets 403 and no byte of its cipher text.
//
// An asset file is (integers little-endian):
//   "QVASSET", version 1, type length (1 byte), media type, asset id (16),
//   chunk size (4), content length (8), nonce (12), then the chunks, each
//   AES-256-GCM encrypted with a 16-byte tag. The asset key is
//   HKDF-SHA256(site key, salt = asset id, info = "quorvel asset key");
//   chunk i uses the nonce with its last four bytes XORed with i
//   (big-endian) and the whole header as additional data.
'use strict';

const DB_NAME = 'qv-assets';
const STORE = 'keys';
const MAGIC = [0x51, 0x56, 0x41, 0x53, 0x53, 0x45, 0x54, 1];  // "QVASSET", version 1
const ID_BYTES = 16;
const NONCE_BYTES = 12;
const TAG_BYTES = 16;
const MAX_TYPE = 127;
const MIN_CHUNK = 1024;
const MAX_CHUNK = 16 * 1024 * 1024;
const MAX_HEADER = MAGIC.length + 1 + MAX_TYPE + ID_BYTES + 4 + 8 + NONCE_BYTES;
const INFO = new TextEncoder().encode('quorvel asset key');

self.addEventListener('install', (event) => event.waitUntil(self.skipWaiting()));
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
// A page that loaded without this worker (a reload that bypassed it) asks
// to be taken over once its login has stored the key.
self.addEventListener('message', (event) => {
  if (event.data === 'claim') event.waitUntil(self.clients.claim());
});

function openDb() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// One connection to the key store serves every request while this worker
// runs: opening the database costs far more than a read, and a page of
// twenty images would otherwise open it twenty times. It is given up when
// the page's side asks for a new version of the database or the browser
// closes it.
let connection = null;

function keyStore() {
  if (!connection) {
    connection = openDb().then((db) => {
      db.onversionchange = () => {
        db.close();
        connection = null;
      };
      db.onclose = () => { connection = null; };
      return db;
    });
    connection.catch(() => { connection = null; });
  }
  return connection;
}

// Opened as the worker starts: the browser starts it for the first request
// of a page, and the page's images follow a moment later.
keyStore().catch(() => {});

async function readKey(db) {
  return new Promise((resolve, reject) => {
    const request = db.transaction(STORE, 'readonly').objectStore(STORE).get(self.registration.scope);
    request.onsuccess = () => resolve(request.result || null);
    request.onerror = () => reject(request.error);
  });
}

// The site key of this worker's scope, read afresh for the assets asked
// for from now on, so that a logout in any tab takes effect at once; null
// when there is none. The requests of a page come together and share a
// read.
let keyRead = null;

function siteKey() {
  if (!keyRead) {
    keyRead = readSiteKey();
    keyRead.finally(() => { keyRead = null; });
  }
  return keyRead;
}

async function readSiteKey() {
  for (let attempt = 0; attempt < 2; ++attempt) {
    try {
      return await readKey(await keyStore());
    } catch {
      // A connection closed under us: one more try on a new one.
      connection = null;
    }
  }
  return null;
}

function startsWithMagic(bytes) {
  return bytes.length >= MAGIC.length && MAGIC.every((b, i) => bytes[i] === b);
}

function littleEndian(bytes, at, count) {
  let value = 0;
  for (let i = count - 1; i >= 0; --i) value = value * 256 + bytes[at + i];
  return value;
}

// The header at the start of `bytes`, or null.
function parseHeader(bytes) {
  if (!startsWithMagic(bytes) || bytes.length < MAGIC.length + 1) return null;
  const typeLength = bytes[MAGIC.length];
  let at = MAGIC.length + 1;
  if (typeLength < 1 || typeLength > MAX_TYPE || bytes.length < at + typeLength + ID_BYTES + 4 + 8 + NONCE_BYTES) {
    return null;
  }
  let mediaType = '';
  for (let i = 0; i < typeLength; ++i) {
    const c = bytes[at + i];
    if (c < 0x20 || c > 0x7e) return null;
    mediaType += String.fromCharCode(c);
  }
  at += typeLength;
  const assetId = bytes.slice(at, at + ID_BYTES);
  at += ID_BYTES;
  const chunkSize = littleEndian(bytes, at, 4);
  at += 4;
  const contentLength = littleEndian(bytes, at, 8);
  at += 8;
  const nonce = bytes.slice(at, at + NONCE_BYTES);
  at += NONCE_BYTES;
  if (chunkSize < MIN_CHUNK || chunkSize > MAX_CHUNK || contentLength > Number.MAX_SAFE_INTEGER) return null;
  const chunks = contentLength === 0 ? 1 : Math.ceil(contentLength / chunkSize);
  return {
    mediaType, assetId, chunkSize, contentLength, nonce, chunks, size: at,
    encryptedSize: at + contentLength + chunks * TAG_BYTES,
  };
}

function chunkNonce(nonce, index) {
  const iv = nonce.slice();
  for (let i = 0; i < 4; ++i) iv[NONCE_BYTES - 1 - i] ^= Math.floor(index / 2 ** (8 * i)) & 0xff;
  return iv;
}

function assetKeyOf(siteKey, header) {
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: header.assetId, info: INFO }, siteKey,
    { name: 'AES-GCM', length: 256 }, false, ['decrypt']);
}

// The content bytes from..to (inclusive) of an asset: only the chunks they
// lie in are decrypted, all at once. `sealed` holds the file's bytes from
// offset `sealedAt` on, at least up to the end of the last chunk needed;
// `head` holds its header. Rejects when a chunk is not authentic.
async function decryptRange(assetKey, header, head, sealed, sealedAt, from, to) {
  const additionalData = head.subarray(0, header.size);
  const { first, last } = chunksOf(header, from, to);
  const out = new Uint8Array(to - from + 1);
  const chunks = [];
  for (let i = first; i <= last; ++i) {
    const start = i * header.chunkSize;
    const plainSize = Math.min(header.chunkSize, header.contentLength - start);
    const at = header.size + i * (header.chunkSize + TAG_BYTES) - sealedAt;
    chunks.push(crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: chunkNonce(header.nonce, i), additionalData, tagLength: 128 }, assetKey,
      sealed.subarray(at, at + plainSize + TAG_BYTES)).then((decrypted) => {
      const plain = new Uint8Array(decrypted);
      const lo = Math.max(from, start);
      const hi = Math.min(to, start + plainSize - 1);
      if (hi >= lo) out.set(plain.subarray(lo - start, hi - start + 1), lo - from);
    }));
  }
  await Promise.all(chunks);
  return out;
}

// The chunks content bytes from..to lie in, and where they are in the file.
function chunksOf(header, from, to) {
  const first = Math.floor(from / header.chunkSize);
  const last = header.contentLength === 0 ? 0 : Math.floor(to / header.chunkSize);
  const lastPlain = Math.min(header.chunkSize, header.contentLength - last * header.chunkSize);
  return {
    first, last,
    fileFrom: header.size + first * (header.chunkSize + TAG_BYTES),
    fileTo: header.size + last * (header.chunkSize + TAG_BYTES) + lastPlain + TAG_BYTES - 1,
  };
}

function forbidden() {
  return new Response('This file opens after a login.', {
    status: 403, statusText: 'Forbidden',
    headers: { 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-store' },
  });
}

// One byte range of a "Range: bytes=..." header for `length` bytes:
// { from, to }, 'whole' for none (or several, which we answer whole), or
// null when it cannot be satisfied. An open-ended range gets at most
// OPEN_RANGE bytes, as media players expect of a server, so that seeking
// in a long video decrypts what is played next, not the rest of the file.
const OPEN_RANGE = 8 * 1024 * 1024;
function rangeOf(header, length) {
  if (!header) return 'whole';
  const match = /^bytes=\s*(\d*)\s*-\s*(\d*)\s*$/.exec(header);
  if (!match || (match[1] === '' && match[2] === '')) return 'whole';
  if (match[1] === '') {
    const suffix = Number(match[2]);
    if (suffix === 0 || length === 0) return null;
    return { from: Math.max(0, length - suffix), to: length - 1 };
  }
  const from = Number(match[1]);
  const to = match[2] === '' ? Math.min(from + OPEN_RANGE, length) - 1 : Math.min(Number(match[2]), length - 1);
  if (from >= length || to < from) return null;
  return { from, to };
}

// The start of a response's body, read from the body itself: a clone's
// body would reach the browser through a stream of ours, which makes every
// answer slower. `bytes` holds at least the longest header (all of a
// shorter body); the rest is left in `reader`.
async function startOf(response) {
  const reader = response.body.getReader();
  const parts = [];
  let size = 0;
  let done = false;
  while (size < MAX_HEADER) {
    const next = await reader.read();
    if (next.done) {
      done = true;
      break;
    }
    parts.push(next.value);
    size += next.value.length;
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return { reader, size, done, bytes };
}

function drop(start) {
  start.reader.cancel().catch(() => {});
}

// The whole body whose start has been read, when it is `size` bytes long;
// null otherwise.
async function wholeBody(start, size) {
  if (start.size > size) {
    drop(start);
    return null;
  }
  const body = new Uint8Array(size);
  body.set(start.bytes, 0);
  let at = start.size;
  while (!start.done) {
    const { value, done } = await start.reader.read();
    if (done) break;
    if (at + value.length > size) {
      drop(start);
      return null;
    }
    body.set(value, at);
    at += value.length;
  }
  return at === size ? body : null;
}

// The whole of a response's body.
async function bytesOf(response) {
  return new Uint8Array(await response.arrayBuffer());
}

// The total size a "Content-Range: bytes a-b/total" header names, or -1.
function totalOf(response) {
  const match = /\/(\d+)\s*$/.exec(response.headers.get('Content-Range') || '');
  return match ? Number(match[1]) : -1;
}

async function answer(request) {
  const range = request.headers.get('Range');
  // Read while the file comes.
  const keyReading = siteKey();
  // A range request asks first for no more than a header: a public file's
  // range is then fetched as it was asked for, and a server that serves
  // ranges gives only the chunks an asset's range needs.
  let response = range
    ? await fetch(request.url, { credentials: 'same-origin', headers: { Range: `bytes=0-${MAX_HEADER - 1}` } })
    : await fetch(request);
  if (!response.body || (response.status !== 200 && response.status !== 206)) {
    return range ? fetch(request) : response;
  }
  const start = await startOf(response);
  const head = start.bytes;
  if (!startsWithMagic(head)) {
    // Not an asset: the browser gets the file as the server gives it,
    // fetched anew so that the answer is the browser's own.
    drop(start);
    return fetch(request);
  }
  const header = parseHeader(head);
  const key = header && await keyReading;
  if (!key) {
    drop(start);
    return forbidden();
  }
  const assetKey = assetKeyOf(key, header);
  assetKey.catch(() => {});
  const length = header.contentLength;
  const wanted = rangeOf(range, length);
  const headers = {
    'Content-Type': header.mediaType,
    'Accept-Ranges': 'bytes',
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
  };
  if (wanted === null) {
    drop(start);
    return new Response(null, { status: 416, headers: { ...headers, 'Content-Range': `bytes */${length}` } });
  }
  const from = wanted === 'whole' ? 0 : wanted.from;
  const to = wanted === 'whole' ? length - 1 : wanted.to;
  let sealed;
  let sealedAt = 0;
  if (response.status === 206) {
    // The server serves ranges: only the chunks needed.
    drop(start);
    if (totalOf(response) !== header.encryptedSize) return forbidden();
    const span = chunksOf(header, from, to);
    response = await fetch(request.url, {
      credentials: 'same-origin', headers: { Range: `bytes=${span.fileFrom}-${span.fileTo}` },
    });
    if (response.status === 206) {
      sealed = await bytesOf(response);
      sealedAt = span.fileFrom;
      if (sealed.length !== span.fileTo - span.fileFrom + 1 || totalOf(response) !== header.encryptedSize) {
        return forbidden();
      }
    } else if (response.status === 200) {
      sealed = await bytesOf(response);
      if (sealed.length !== header.encryptedSize || !startsWithMagic(sealed)) return forbidden();
    } else {
      return forbidden();
    }
  } else {
    sealed = await wholeBody(start, header.encryptedSize);
    if (!sealed) return forbidden();
  }
  try {
    const body = await decryptRange(await assetKey, header, head, sealed, sealedAt, from, to);
    if (wanted === 'whole') {
      return new Response(body, { status: 200, headers: { ...headers, 'Content-Length': String(length) } });
    }
    return new Response(body, {
      status: 206,
      headers: { ...headers, 'Content-Length': String(body.length), 'Content-Range': `bytes ${from}-${to}/${length}` },
    });
  } catch {
    // A key of another lock run, or a changed file.
    return forbidden();
  }
}

// A page of a lock run carries, after its payload, encrypted copies of the
// assets it shows, for opening from disk; they can be megabytes. Over
// http(s) this worker serves those assets and the copies are never used,
// yet a browser handed them would read through them all before the page
// could open. So a page comes to the browser without them: the text of its
// copies' element is left out, and the rest of the page passes as it came.
const COPIES_START = new TextEncoder().encode('<script type="text/plain" id="qv-assets">');
const LESS_THAN = 0x3c;

// The bytes copies are written in: base64 and the commas between them.
const COPY_BYTE = new Uint8Array(256);
for (const c of 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=,') COPY_BYTE[c.charCodeAt(0)] = 1;

function indexOfBytes(bytes, wanted, from) {
  for (let at = bytes.indexOf(wanted[0], from); at !== -1; at = bytes.indexOf(wanted[0], at + 1)) {
    if (at + wanted.length > bytes.length) return -1;
    let i = 1;
    while (i < wanted.length && bytes[at + i] === wanted[i]) ++i;
    if (i === wanted.length) return at;
  }
  return -1;
}

function joined(a, b) {
  if (a.length === 0) return b;
  const out = new Uint8Array(a.length + b.length);
  out.set(a, 0);
  out.set(b, a.length);
  return out;
}

// A stream that passes a page through with the text of its copies'
// element left out. Text that is not all copy bytes is passed on whole: it
// is not ours.
function withoutCopies() {
  let state = 'before';
  let carry = new Uint8Array(0);
  let held = [];
  const copiesEnd = (controller, bytes) => {
    const end = bytes.indexOf(LESS_THAN);
    const text = end === -1 ? bytes : bytes.subarray(0, end);
    for (let i = 0; i < text.length; ++i) {
      if (!COPY_BYTE[text[i]]) {
        for (const part of held) controller.enqueue(part);
        held = [];
        state = 'after';
        controller.enqueue(bytes);
        return;
      }
    }
    if (end === -1) {
      held.push(bytes);
      return;
    }
    held = [];
    state = 'after';
    controller.enqueue(bytes.subarray(end));
  };
  return new TransformStream({
    transform(chunk, controller) {
      if (state === 'after') {
        controller.enqueue(chunk);
      } else if (state === 'copies') {
        copiesEnd(controller, chunk);
      } else {
        const bytes = joined(carry, chunk);
        const at = indexOfBytes(bytes, COPIES_START, 0);
        if (at === -1) {
          const keep = Math.min(bytes.length, COPIES_START.length - 1);
          controller.enqueue(bytes.subarray(0, bytes.length - keep));
          carry = bytes.slice(bytes.length - keep);
          return;
        }
        const start = at + COPIES_START.length;
        controller.enqueue(bytes.subarray(0, start));
        carry = new Uint8Array(0);
        state = 'copies';
        copiesEnd(controller, bytes.subarray(start));
      }
    },
    flush(controller) {
      if (carry.length) controller.enqueue(carry);
      for (const part of held) controller.enqueue(part);
    },
  });
}

async function pageWithoutCopies(request) {
  const response = await fetch(request);
  // Redirects, errors and what another origin answers go as they came.
  if (response.status !== 200 || response.type !== 'basic' || response.redirected || !response.body) return response;
  const headers = new Headers(response.headers);
  headers.delete('Content-Length');
  headers.delete('Content-Encoding');
  return new Response(response.body.pipeThrough(withoutCopies()),
                      { status: response.status, statusText: response.statusText, headers });
}

// Pages (.htm, .html) and folder addresses are never assets.
function isPageAddress(url) {
  let path;
  try {
    path = decodeURIComponent(url.pathname).toLowerCase();
  } catch {
    return false;
  }
  return path.endsWith('/') || path.endsWith('.htm') || path.endsWith('.html');
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || !request.url.startsWith(self.registration.scope)) return;
  if (url.pathname === self.location.pathname) return;
  if (isPageAddress(url)) {
    if (!request.headers.has('Range')) event.respondWith(pageWithoutCopies(request));
    return;
  }
  event.respondWith(answer(request));
});
