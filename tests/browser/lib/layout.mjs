// What makes a page unusable on a small screen, measured in the page itself.
import assert from 'node:assert/strict';

export async function assertFitsViewport(page) {
    const report = await page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const height = window.innerHeight;
        const outside = [];
        const tinyText = [];
        const smallTargets = [];
        for (const element of document.body.querySelectorAll('*')) {
            const style = getComputedStyle(element);
            if (style.display === 'none' || style.visibility === 'hidden' || element.type === 'hidden')
                continue;
            const box = element.getBoundingClientRect();
            if (box.width === 0 && box.height === 0)
                continue;
            const name = element.tagName.toLowerCase() + (element.className ? `.${element.className}` : '');
            if (box.left < 0 || box.right > width + 0.5)
                outside.push(`${name} spans ${box.left}..${box.right} of ${width}`);
            const hasText = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.data.trim());
            if ((hasText || element.matches('input, button')) && parseFloat(style.fontSize) < 14)
                tinyText.push(`${name} at ${style.fontSize}`);
            if (element.matches('input, button, a') && box.height < 40)
                smallTargets.push(`${name} ${box.height}px high`);
        }
        return { scrollWidth: document.documentElement.scrollWidth, width, height, outside, tinyText, smallTargets };
    });
    assert.ok(report.scrollWidth <= report.width, `page scrolls sideways: ${report.scrollWidth} > ${report.width}`);
    assert.deepEqual(report.outside, [], 'elements reach past the viewport');
    assert.deepEqual(report.tinyText, [], 'text below 14px');
    assert.deepEqual(report.smallTargets, [], 'controls too small to tap');
}

// Inputs below 16px make phone browsers zoom in on focus.
export async function assertInputsNoZoom(page) {
    const sizes = await page.$$eval('input:not([type=hidden])', (inputs) =>
        inputs.map((input) => parseFloat(getComputedStyle(input).fontSize)));
    assert.ok(sizes.length > 0);
    for (const size of sizes)
        assert.ok(size >= 16, `an input's font is ${size}px`);
}
