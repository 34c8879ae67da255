// The strong format in the templates' script core (Web Crypto, here node's),
// checked against tables and payloads the C++ engine wrote in this run.
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { before, describe, it } from 'node:test';

import { loadCore, templateFiles } from '../lib/page_core.mjs';
import { engineVectors, fromHex } from '../lib/engine_vectors.mjs';

const textOf = (bytes) => new TextDecoder().decode(bytes);
const hexOf = (bytes) => Buffer.from(bytes).toString('hex');

let vectors;
before(() => {
  vectors = engineVectors();
});

for (const name of templateFiles) {
  describe(`strong format in the script core of ${name}`, () => {
    let core;
    before(() => {
      core = loadCore(name, { crypto: webcrypto, atob, btoa });
    });

    it('opens the engine\'s table with every account and gets its content key', async () => {
      for (const { user, password } of vectors.strongAccounts) {
        const login = await core.strongLogIn(vectors.strongTable, textOf(fromHex(user)), textOf(fromHex(password)));
        assert.ok(login, `account ${textOf(fromHex(user))}`);
        assert.equal(hexOf(login.contentKey), vectors.strongContentKey);
      }
    });

    it('refuses a wrong password, a wrong user ID and another letter case alike', async () => {
      for (const [user, password] of [['alice', 'wonder land!'], ['carol', 'wonder land'], ['Alice', 'wonder land'],
                                      ['bob', 'wonder land'], ['alice', '']]) {
        assert.equal(await core.strongLogIn(vectors.strongTable, user, password), null, `${user}:${password}`);
      }
    });

    it('decrypts every payload the engine sealed, and nothing changed', async () => {
      const key = fromHex(vectors.strongContentKey);
      for (const { content, payload } of vectors.strongPayloads) {
        assert.equal(hexOf(await core.strongDecryptContent(key, payload)), content);
      }
      const { payload } = vectors.strongPayloads[0];
      const changed = (payload[20] === 'A' ? 'B' : 'A');
      await assert.rejects(core.strongDecryptContent(key, payload.slice(0, 20) + changed + payload.slice(21)));
      const otherKey = Uint8Array.from(key);
      otherKey[0] ^= 1;
      await assert.rejects(core.strongDecryptContent(otherKey, payload));
    });

    it('keeps an account as tag and derived key, and opens with that alone', async () => {
      const login = await core.strongLogIn(vectors.strongTable, 'alice', 'wonder land');
      const text = core.strongKeyText(login.tag, login.derivedKey);
      assert.match(text, /^[A-Za-z0-9_-]{86}$/);
      const kept = core.parseStrongKeyText(text);
      assert.equal(kept.tag, login.tag);
      assert.equal(hexOf(await core.strongUnwrap(vectors.strongTable, kept.tag, kept.derivedKey)),
                   vectors.strongContentKey);
      // Another account's tag with this key, and damaged texts.
      const bob = await core.strongLogIn(vectors.strongTable, 'bob', 'builder');
      assert.equal(await core.strongUnwrap(vectors.strongTable, bob.tag, kept.derivedKey), null);
      for (const bad of ['', text.slice(1), `${text}A`, text.replace(/.$/, '+'), 'not a key text']) {
        assert.equal(core.parseStrongKeyText(bad), null, bad);
      }
    });

    it('tells strong tables from others', () => {
      assert.equal(core.isStrongTable(vectors.strongTable), true);
      assert.equal(core.isStrongTable(['a', 'b', 'c']), false);
      assert.equal(core.isStrongTable({ ...vectors.strongTable, cipher: 'AES-128-GCM' }), false);
      assert.equal(core.isStrongTable(null), false);
    });
  });
}
