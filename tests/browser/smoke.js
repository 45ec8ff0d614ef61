// The browser starts and renders a page: the check that the other browser
// tests' set-up works on this machine.
'use strict';
const {launch} = require('./chromium');

(async () => {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.setContent('<p id="p">rendered</p>');
    const text = await page.$eval('#p', (p) => p.textContent);
    if (text !== 'rendered') throw new Error(`page shows "${text}"`);
    console.log('chromium renders a page');
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
