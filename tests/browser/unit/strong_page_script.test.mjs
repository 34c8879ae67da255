// The strong format in the templates' script core (Web Crypto, here node's),
// checked against tables and payloads the C++ engine wrote in this run.
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { readFileSync } from 'node:fs';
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

    it('opens the site key and worker path of a page with assets, with its content key only', async () => {
      const table = vectors.strongSiteTable;
      const login = await core.strongLogIn(table, 'jürgen', 'pässwörd€日本');
      assert.equal(hexOf(login.contentKey), vectors.strongContentKey);
      const site = await core.strongOpenSite(table, login.contentKey);
      assert.equal(hexOf(site.siteKey), vectors.strongSiteKey);
      assert.equal(site.workerPath, vectors.strongWorkerPath);
      const otherKey = Uint8Array.from(login.contentKey);
      otherKey[5] ^= 1;
      assert.equal(await core.strongOpenSite(table, otherKey), null);
      const changed = table.site.slice(0, 30) + (table.site[30] === 'A' ? 'B' : 'A') + table.site.slice(31);
      assert.equal(await core.strongOpenSite({ ...table, site: changed }, login.contentKey), null);
      for (const site of ['', 'not base64!', 42]) {
        assert.equal(await core.strongOpenSite({ ...table, site }, login.contentKey), null, String(site));
      }
      // Tables without the member, this run's and an earlier build's.
      assert.equal(await core.strongOpenSite(vectors.strongTable, login.contentKey), null);
      assert.equal(core.isStrongTable(table), true);
    });

    it('opens a strong page an earlier build locked', async () => {
      const page = readFileSync(new URL('../../fixtures/pages/old_strong_page.htm', import.meta.url), 'utf8');
      const table = JSON.parse(/<script type="text\/plain" id="qv-accounts">([^<]*)<\/script>/.exec(page)[1]);
      const payload = /<script type="text\/plain" id="qv-payload">([^<]*)<\/script>/.exec(page)[1];
      const login = await core.strongLogIn(table, 'reader', 'old page 1');
      assert.ok(login);
      assert.equal(await core.strongOpenSite(table, login.contentKey), null);
      assert.match(textOf(await core.strongDecryptContent(login.contentKey, payload)), /<title>Kept from before<\/title>/);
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
      // A table of the earlier version is read only by the script of its
      // own page.
      assert.equal(core.isStrongTable({ ...vectors.strongTable, strong: 1 }), false);
      assert.equal(core.isStrongTable(null), false);
    });

    it('opens with a share link\'s key, without its password, and with no other key', async () => {
      const login = await core.strongLinkLogIn(vectors.strongTable, fromHex(vectors.strongLinkKey));
      assert.ok(login);
      assert.equal(hexOf(login.contentKey), vectors.strongContentKey);
      // Kept as any login is, it opens again from its tag and wrapping key.
      assert.equal(hexOf(await core.strongUnwrap(vectors.strongTable, login.tag, login.derivedKey)),
                   vectors.strongContentKey);
      const otherKey = fromHex(vectors.strongLinkKey);
      otherKey[31] ^= 1;
      assert.equal(await core.strongLinkLogIn(vectors.strongTable, otherKey), null);
      assert.equal(await core.strongLinkLogIn(vectors.strongTable, otherKey.subarray(1)), null);
      const text = Buffer.from(fromHex(vectors.strongLinkKey)).toString('base64url');
      assert.equal(hexOf(core.parseLinkKeyText(text)), vectors.strongLinkKey);
      for (const bad of ['', text.slice(1), `${text}A`, `${text.slice(0, -1)}+`]) {
        assert.equal(core.parseLinkKeyText(bad), null, bad);
      }
    });

    it('refuses a table asking for an iteration count no lock writes', async () => {
      const [fewest, most] = vectors.strongIterationRange;
      assert.deepEqual([core.STRONG_MIN_ITERATIONS, core.STRONG_MAX_ITERATIONS], [fewest, most]);
      const alice = await core.strongLogIn(vectors.strongTable, 'alice', 'wonder land');
      const linkKey = fromHex(vectors.strongLinkKey);
      for (const iterations of [fewest - 1, 1, most + 1, fewest + 0.5]) {
        const changed = { ...vectors.strongTable, iterations };
        assert.equal(core.isStrongTable(changed), true, `${iterations}`);
        assert.equal(core.strongIterationsAllowed(changed), false, `${iterations}`);
        assert.equal(await core.strongLogIn(changed, 'alice', 'wonder land'), null, `${iterations}`);
        assert.equal(await core.strongLinkLogIn(changed, linkKey), null, `${iterations}`);
        assert.equal(await core.strongUnwrap(changed, alice.tag, alice.derivedKey), null, `${iterations}`);
      }
      assert.equal(core.strongIterationsAllowed({ ...vectors.strongTable, iterations: fewest }), true);
      assert.equal(core.strongIterationsAllowed({ ...vectors.strongTable, iterations: most }), true);
    });
  });
}
