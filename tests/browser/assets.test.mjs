// The portal's pages as a browser loads them: no console errors, and every request, for the page and for
// every asset it names, goes to the portal itself and is answered 2xx.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { desktop, launchBrowser, loopbackContext } from './lib/browser.mjs';
import { startPortal } from './lib/portal.mjs';

// Collects what one navigation did, from the moment it is made until its page has loaded.
function recorder(page) {
    const seen = { requests: [], responses: [], failed: [], console: [], pageErrors: [] };
    page.on('request', (request) => seen.requests.push(request.url()));
    page.on('response', (response) => seen.responses.push({ url: response.url(), status: response.status() }));
    page.on('requestfailed', (request) => seen.failed.push(`${request.url()}: ${request.failure()?.errorText}`));
    page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warning')
            seen.console.push(`${message.type()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => seen.pageErrors.push(error.message));
    return {
        take() {
            const taken = structuredClone(seen);
            for (const list of Object.values(seen))
                list.length = 0;
            return taken;
        },
    };
}

// Every URL the document names for loading: style sheets, icons, images, scripts, frames, media.
function namedAssets(page) {
    return page.evaluate(() => {
        const urls = [];
        for (const link of document.querySelectorAll('link[href]'))
            urls.push(link.href);
        for (const element of document.querySelectorAll('[src]'))
            urls.push(element.src);
        for (const sheet of document.styleSheets) {
            for (const rule of sheet.cssRules) {
                for (const match of rule.cssText.matchAll(/url\(["']?([^"')]+)["']?\)/g))
                    urls.push(new URL(match[1], sheet.href ?? document.baseURI).href);
            }
        }
        return urls.filter((url) => !url.startsWith('data:'));
    });
}

describe('the portal pages in a browser', { timeout: 120000 }, () => {
    let browser;
    let portal;
    let guarded;
    let page;
    let record;

    before(async () => {
        browser = await launchBrowser();
        portal = await startPortal();
        guarded = await loopbackContext(browser, desktop);
        page = await guarded.context.newPage();
        record = recorder(page);
    });
    after(async () => {
        await guarded?.context.close();
        await browser?.close();
        await portal?.stop();
    });

    async function checkLoaded(title) {
        await page.waitForLoadState('load');
        assert.equal(await page.title(), title);
        const assets = await namedAssets(page);
        assert.ok(assets.length > 0, 'the page names its style sheet');
        const seen = record.take();
        assert.deepEqual(guarded.offLoopback, []);
        assert.deepEqual(seen.console, [], 'console errors and warnings');
        assert.deepEqual(seen.pageErrors, []);
        assert.deepEqual(seen.failed, [], 'failed requests');
        for (const url of seen.requests)
            assert.equal(new URL(url).origin, portal.origin, `${url} is not the portal's`);
        for (const { url, status } of seen.responses)
            assert.ok(status >= 200 && status < 300, `${url} answered ${status}`);
        for (const url of [page.url(), ...assets]) {
            assert.equal(new URL(url).origin, portal.origin, `${url} is not the portal's`);
            assert.ok(seen.responses.some((response) => response.url === url), `${url} was not loaded`);
        }
        const state = await page.evaluate(() => ({
            charset: document.characterSet,
            scripts: document.scripts.length,
            sheets: [...document.styleSheets].map((sheet) => sheet.cssRules.length),
        }));
        assert.equal(state.charset, 'UTF-8');
        assert.equal(state.scripts, 0, 'the pages are script-free');
        assert.ok(state.sheets.length > 0 && state.sheets.every((rules) => rules > 0), 'a style sheet is empty');
        return seen;
    }

    it('loads the login page and its assets from the portal', async () => {
        const linkOrig = `${portal.origin}/index.html`;
        const query = new URLSearchParams({ mac: 'aa:bb:cc:00:11:22', ip: '192.0.2.10', device: 'laptop',
                                            identity: 'Lobby', 'link-orig': linkOrig });
        await page.goto(`${portal.origin}/platform?${query}`);
        await checkLoaded('Log in');
    });

    it('loads the failed login page and its assets from the portal', async () => {
        await page.getByLabel('User name').fill('USER2');
        await page.getByLabel('Password').fill('not the password');
        await Promise.all([page.waitForURL(/\/login\?/), page.getByRole('button').click()]);
        await checkLoaded('Log in');
    });

    it('loads the welcome page and its assets from the portal', async () => {
        await page.getByLabel('User name').fill('USER2');
        await page.getByLabel('Password').fill(portal.accounts.get('USER2'));
        await Promise.all([page.waitForURL(/\/login\?/), page.getByRole('button').click()]);
        await checkLoaded('Welcome');
    });
});
