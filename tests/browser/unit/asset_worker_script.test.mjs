// The asset worker's passing of pages, in node: the worker script runs in a
// context of its own with stand-ins for the service worker's globals, and
// its page stream is fed a page cut into pieces at every place.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import vm from 'node:vm';

function loadWorker() {
  const file = path.join(process.env.QUORVEL_TEMPLATES || '', 'qv-asset-worker.js');
  if (!existsSync(file)) throw new Error(`${file} is missing: build the project and run the tests through ctest`);
  const self = { addEventListener() {}, registration: { scope: 'https://example.test/site/' } };
  const context = vm.createContext({
    self, TextEncoder, TransformStream, Response, Headers, Uint8Array, Promise,
    // Opened as the worker starts; never answers here.
    indexedDB: { open: () => ({}) },
  });
  vm.runInContext(readFileSync(file, 'utf8'), context);
  return context;
}

const worker = loadWorker();
const encoder = new TextEncoder();

// The bytes that come out of the worker's page stream when `page` goes in
// as the given pieces.
async function passed(pieces) {
  const transform = worker.withoutCopies();
  const writer = transform.writable.getWriter();
  const reading = new Response(transform.readable).arrayBuffer();
  for (const piece of pieces) await writer.write(piece);
  await writer.close();
  return Buffer.from(await reading).toString('latin1');
}

// `page` cut in two at every place, and in three at a sample of places.
function cuts(page) {
  const bytes = encoder.encode(page);
  const ways = [[bytes]];
  for (let at = 0; at <= bytes.length; ++at) ways.push([bytes.subarray(0, at), bytes.subarray(at)]);
  for (let a = 0; a < bytes.length; a += 7) {
    for (let b = a; b <= bytes.length; b += 11) ways.push([bytes.subarray(0, a), bytes.subarray(a, b), bytes.subarray(b)]);
  }
  return ways;
}

const HEAD = '<!DOCTYPE html><html><head><title>Protected page</title></head><body><script>start()</script>\n' +
  '<script type="text/plain" id="qv-payload">Zm9vYmFy+/09</script>\n';
const REDIRECT = '\n<plaintext id="qv-redirect" hidden>https://example.test/denied.html';
const ASSETS = '<script type="text/plain" id="qv-assets">';
const COPIES = 'UVZBU1NFVAE=,QUJDRA+/,ZWZnaA==';

describe('asset worker page stream', () => {
  it('leaves out the text of the copies, wherever the page is cut', async () => {
    const page = `${HEAD}${ASSETS}${COPIES}</script>${REDIRECT}`;
    const expected = `${HEAD}${ASSETS}</script>${REDIRECT}`;
    for (const pieces of cuts(page)) {
      assert.equal(await passed(pieces), expected, `cut at ${pieces.map((piece) => piece.length).join('+')}`);
    }
  });

  it('passes every other page as it came', async () => {
    const cases = {
      'no copies element': `${HEAD}<p>a &lt; b</p>${REDIRECT}`,
      'an empty copies element': `${HEAD}${ASSETS}</script>${REDIRECT}`,
      'script text after the same start tag': `${HEAD}${ASSETS}alert(1);</script>${REDIRECT}`,
      'the start tag at the very end': `${HEAD}${ASSETS}`,
      'copies that never end': `${HEAD}${ASSETS}${COPIES}`,
      'most of the start tag at the end': `${HEAD}${ASSETS.slice(0, -1)}`,
    };
    for (const [name, page] of Object.entries(cases)) {
      for (const pieces of cuts(page)) {
        assert.equal(await passed(pieces), page, `${name}, cut at ${pieces.map((piece) => piece.length).join('+')}`);
      }
    }
  });

  it('leaves out copies that come in many pieces', async () => {
    const copies = Array.from({ length: 300 }, (_, i) => Buffer.alloc(3000, i).toString('base64')).join(',');
    const bytes = encoder.encode(`${HEAD}${ASSETS}${copies}</script>${REDIRECT}`);
    const pieces = [];
    for (let at = 0; at < bytes.length; at += 65536) pieces.push(bytes.subarray(at, at + 65536));
    assert.equal(await passed(pieces), `${HEAD}${ASSETS}</script>${REDIRECT}`);
  });
});
