// Chromium from the system, driven by playwright-core, kept off every network but loopback.
import { accessSync, constants } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const phone = { name: 'phone', viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
                       deviceScaleFactor: 2 };
export const desktop = { name: 'desktop', viewport: { width: 1280, height: 800 } };

function chromiumPath() {
    if (process.env.CHROMIUM)
        return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        const candidate = path.join(dir || '.', 'chromium');
        try {
            accessSync(candidate, constants.X_OK);
            return candidate;
        } catch {
            // not in this folder
        }
    }
    throw new Error('chromium is not on PATH (set CHROMIUM to its path)');
}

export function launchBrowser() {
    return chromium.launch({
        executablePath: chromiumPath(),
        headless: true,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'],
    });
}

// A browser context whose every request off 127.0.0.1 is stopped before it leaves and listed in offLoopback.
export async function loopbackContext(browser, size) {
    const { name, ...options } = size;
    const context = await browser.newContext(options);
    context.setDefaultTimeout(15000);
    const offLoopback = [];
    await context.route('**/*', (route) => {
        const url = route.request().url();
        if (new URL(url).hostname === '127.0.0.1')
            return route.continue();
        offLoopback.push(url);
        return route.abort('blockedbyclient');
    });
    return { context, offLoopback };
}
