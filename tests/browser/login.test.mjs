// A hotspot client's whole visit, in a real browser, at phone and desktop size: the router's redirect, a
// wrong password, the right one, a second client with the same account, and the way on to the page first
// asked for. The screenshots in docs/ come from these runs.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { desktop, launchBrowser, loopbackContext, phone } from './lib/browser.mjs';
import { assertFitsViewport, assertInputsNoZoom } from './lib/layout.mjs';
import { startPortal } from './lib/portal.mjs';

const docs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../docs');
const screenshot = (page, file) => page.screenshot({ path: path.join(docs, file), fullPage: true });

// Markup and non-ASCII in the identity: it must show as typed, not as HTML, and in UTF-8.
const identity = 'Café <Lobby> & Co';
const client = { mac: 'aa:bb:cc:00:11:22', ip: '192.0.2.10', device: 'phone-1' };

function redirectUrl(origin, values, linkOrig) {
    const query = new URLSearchParams({ ...values, identity, 'link-orig': linkOrig });
    return `${origin}/platform?${query}`;
}

async function hiddenValues(page) {
    return page.$$eval('form input[type=hidden]', (inputs) =>
        Object.fromEntries(inputs.map((input) => [input.name, input.value])));
}

async function logIn(page, user, password) {
    await page.getByLabel('User name').fill(user);
    await page.getByLabel('Password').fill(password);
    await Promise.all([page.waitForURL(/\/login\?/), page.getByRole('button', { name: 'Log in' }).click()]);
}

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

for (const size of [phone, desktop]) {
    describe(`a client at ${size.name} size`, { timeout: 120000 }, () => {
        let portal;
        let linkOrig;
        const contexts = [];
        let page;

        async function newPage() {
            const guarded = await loopbackContext(browser, size);
            contexts.push(guarded);
            return guarded.context.newPage();
        }

        before(async () => {
            portal = await startPortal();
            // The page first asked for is one the portal serves, so following it stays on loopback; the
            // query's "&" must survive the hidden field, the login request and the welcome page's link.
            linkOrig = `${portal.origin}/index.html?from=hotspot&n=1`;
            page = await newPage();
        });
        after(async () => {
            for (const { context } of contexts)
                await context.close();
            await portal?.stop();
        });
        afterEach(() => {
            for (const { offLoopback } of contexts)
                assert.deepEqual(offLoopback, [], 'requests that would leave loopback');
        });

        it('gets the login page with the router\'s values from the redirect', async () => {
            const answer = await page.goto(redirectUrl(portal.origin, client, linkOrig));
            assert.equal(answer.status(), 200);
            assert.equal(await page.title(), 'Log in');
            assert.deepEqual(await hiddenValues(page),
                             { mac: client.mac, ip: client.ip, device: client.device, 'link-orig': linkOrig });
            const shown = page.locator('.hotspot');
            await shown.waitFor({ state: 'visible' });
            assert.equal(await shown.textContent(), identity);
            assert.equal(await page.locator('.error').isVisible(), false);
            assert.equal(await page.evaluate(() => document.activeElement.id), 'userlogin');
            await assertFitsViewport(page);
            await assertInputsNoZoom(page);
            await screenshot(page, `login-${size.name}.png`);
        });

        it('is told a wrong password does not match and keeps its values', async () => {
            await logIn(page, 'USER1', `${portal.accounts.get('USER1')}x`);
            assert.equal(await page.title(), 'Log in');
            const message = page.getByRole('alert');
            await message.waitFor({ state: 'visible' });
            assert.equal(await message.textContent(), "Username and password doesn't match");
            assert.deepEqual(await hiddenValues(page),
                             { mac: client.mac, ip: client.ip, device: client.device, 'link-orig': linkOrig });
            // The login route never carries an identity.
            assert.equal(await page.locator('.hotspot').isVisible(), false);
            assert.equal(await page.getByLabel('Password').inputValue(), '');
            await assertFitsViewport(page);
            await screenshot(page, `login-failed-${size.name}.png`);
        });

        it('lands on the welcome page with the account\'s limits', async () => {
            await logIn(page, 'USER1', portal.accounts.get('USER1'));
            assert.equal(await page.title(), 'Welcome');
            assert.equal(await page.getByRole('heading').textContent(), 'Welcome, USER1');
            const limits = await page.$$eval('.limits dt', (terms) =>
                Object.fromEntries(terms.map((term) => [term.textContent, term.nextElementSibling.textContent])));
            assert.deepEqual(limits, { Time: '01:00:00', Download: '1000kbps', Upload: '100kbps', Quota: '95.37 MB' });
            await assertFitsViewport(page);
            await screenshot(page, `welcome-${size.name}.png`);
        });

        it('refuses the same account to a second client', async () => {
            const second = await newPage();
            const other = { mac: 'aa:bb:cc:00:11:33', ip: '192.0.2.11', device: 'phone-2' };
            await second.goto(redirectUrl(portal.origin, other, linkOrig));
            await logIn(second, 'USER1', portal.accounts.get('USER1'));
            assert.equal(await second.getByRole('alert').textContent(), 'This account is already used');
            assert.deepEqual(await hiddenValues(second),
                             { mac: other.mac, ip: other.ip, device: other.device, 'link-orig': linkOrig });
        });

        it('follows the welcome page\'s link to the page first asked for', async () => {
            const link = page.getByRole('link', { name: 'Continue' });
            assert.equal(await link.getAttribute('href'), linkOrig);
            const [answer] = await Promise.all([page.waitForResponse(linkOrig), link.click()]);
            assert.equal(answer.status(), 200);
            assert.equal(page.url(), linkOrig);
            assert.equal(await page.title(), 'Varnel test server');
        });

        it('wraps a long unbroken identity inside the card', async () => {
            const long = await newPage();
            const word = 'W'.repeat(80);
            await long.goto(`${portal.origin}/platform?${new URLSearchParams({ ...client, identity: word })}`);
            assert.equal(await long.locator('.hotspot').textContent(), word);
            await assertFitsViewport(long);
        });
    });
}

describe('the loopback guard', () => {
    it('stops and reports a request that would leave loopback', async () => {
        const guarded = await loopbackContext(browser, desktop);
        try {
            const page = await guarded.context.newPage();
            await assert.rejects(page.goto('http://192.0.2.1/'));
            assert.deepEqual(guarded.offLoopback, ['http://192.0.2.1/']);
        } finally {
            await guarded.context.close();
        }
    });
});
