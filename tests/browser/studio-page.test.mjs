// vexlume-studio's page in Debian's chromium, headless, driven by puppeteer-core (no browser is
// downloaded): what the page shows and saves is what vexlume-fit makes of the same picture with the
// same options; a change of options changes the picture; a long search can be cancelled; a broken
// file gets a message; pictures of very different sizes chosen one after another, again and again, leave
// the page working and showing the last one's fit. It leaves a screenshot of the page for the README.
//
//   node studio-page.test.mjs STUDIO FIT PHOTO SCRATCH [SCREENSHOT]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const [studioPath, fitPath, photo, scratchRoot, screenshot] = process.argv.slice(2);
if (!studioPath || !fitPath || !photo || !scratchRoot) {
  console.error('usage: node studio-page.test.mjs STUDIO FIT PHOTO SCRATCH [SCREENSHOT]');
  process.exit(2);
}

function onPath(name) {
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder || '.', name);
    if (existsSync(candidate)) return candidate;
  }
  return null;
}

const scratch = mkdtempSync(path.join(scratchRoot, 'studio-browser-'));
const step = (text) => console.log('-- ' + text);

// vexlume-fit's files of `photo` with `options`, by name.
function fitFiles(options) {
  const folder = mkdtempSync(path.join(scratch, 'fit-'));
  const out = path.join(folder, 'out.mic');
  execFileSync(fitPath, [photo, out, '--preview', path.join(folder, 'view.png'), '--picture',
    path.join(folder, 'picture.png'), '--map', path.join(folder, 'map.png'), ...options]);
  const read = (name) => readFileSync(path.join(folder, name));
  return { mic: read('out.mic'), col: read('out.col'), inv: read('out.inv'), preview: read('view.png'),
    picture: read('picture.png'), map: read('map.png') };
}

// The studio on a free loopback port: the address it prints.
function startStudio() {
  const server = spawn(studioPath, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('the studio printed no address')), 20000);
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /(http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve({ server, url: match[1] });
      }
    });
    server.on('exit', (code) => reject(new Error('the studio ended with ' + code)));
  });
}

let server = null;
let browser = null;
try {
  const studio = await startStudio();
  server = studio.server;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: onPath('chromium'), headless: true, args,
    userDataDir: mkdtempSync(path.join(scratch, 'profile-')), defaultViewport: { width: 1360, height: 900 },
  });
  const page = await browser.newPage();
  page.setDefaultTimeout(120000);
  page.on('pageerror', (error) => console.error('page error: ' + error.message));
  let crashed = null;
  page.on('error', (error) => { crashed = error; });
  // Nothing but the studio itself is ever asked for.
  const origin = new URL(studio.url).origin;
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('blob:') && !request.url().startsWith('data:'))
      throw new Error('the page asked for ' + request.url());
  });

  await page.goto(studio.url);
  await page.waitForSelector('body[data-ready=yes]');
  const fitted = async (before) => {
    await page.waitForFunction((previous) => {
      const body = document.body;
      return body.dataset.fitted && body.dataset.fitted === body.dataset.generation && body.dataset.fitted !== previous;
    }, {}, before);
    return page.evaluate(() => document.body.dataset.fitted);
  };
  const shownPixels = () => page.evaluate(() => {
    const canvas = document.getElementById('display');
    return { width: canvas.width, height: canvas.height,
      data: Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data) };
  });
  const pngPixels = (png) => page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const picture = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(picture.width, picture.height);
    const context = canvas.getContext('2d');
    context.drawImage(picture, 0, 0);
    return { width: picture.width, height: picture.height,
      data: Array.from(context.getImageData(0, 0, picture.width, picture.height).data) };
  }, png.toString('base64'));
  const samePixels = (shown, expected, what) => {
    assert.equal(shown.width, expected.width, what + ': width');
    assert.equal(shown.height, expected.height, what + ': height');
    let differing = 0;
    for (let i = 0; i < shown.data.length; ++i) if (shown.data[i] !== expected.data[i]) ++differing;
    assert.equal(differing, 0, what + ': ' + differing + ' channel values differ');
  };

  step('a photo chosen through #picture is shown as vexlume-fit --preview draws it');
  await (await page.$('#picture')).uploadFile(photo);
  let generation = await fitted(undefined);
  await page.waitForSelector('#display');
  const first = await shownPixels();
  samePixels(first, await pngPixels(fitFiles([]).preview), 'default options');
  const report = await page.$eval('#report', (element) => element.textContent);
  assert.match(report, /Difference/);
  assert.match(report, /Lines/);

  step('two options changed: a new picture, again vexlume-fit\'s');
  await page.select('#option-width', '192');
  await page.select('#option-dither', 'ordered');
  generation = await fitted(generation);
  // The second change may land after the first's answer: wait for the one with both.
  await page.waitForFunction(() => document.body.dataset.fitted === document.body.dataset.generation);
  const changed = await shownPixels();
  assert.notDeepEqual(changed.data, first.data, 'the picture did not change');
  const expected = fitFiles(['--width', '192', '--dither', 'ordered']);
  samePixels(changed, await pngPixels(expected.preview), 'width 192, ordered dithering');

  step('the save links hold vexlume-fit\'s bytes');
  const saved = await page.$$eval('a[download]', (links) => Promise.all(links.map(async (link) => {
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return { name: link.download, key: link.dataset.file, base64: btoa(text) };
  })));
  const stem = path.basename(photo).replace(/\.[^.]*$/, '');
  assert.deepEqual(saved.map((file) => file.name), [stem + '.mic', stem + '.col', stem + '.inv', stem + '-view.png',
    stem + '-picture.png', stem + '-map.png']);
  for (const file of saved)
    assert.ok(Buffer.from(file.base64, 'base64').equals(expected[file.key]), file.name + ' differs from vexlume-fit\'s');

  if (screenshot) {
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: screenshot });
    step('screenshot in ' + screenshot);
  }

  step('a long search shows its progress and is cancelled');
  await page.$eval('#option-effort', (input) => {
    input.value = '400';
    input.dispatchEvent(new Event('input'));
  });
  await page.waitForFunction(() => !document.getElementById('busy').hidden &&
    document.getElementById('progress').value > 0);
  await page.click('#cancel');
  await page.waitForFunction(() => document.getElementById('busy').hidden &&
    document.getElementById('report').dataset.state === 'cancelled');
  // The server goes on: back to the default effort, a fit as before.
  await page.$eval('#option-effort', (input) => {
    input.value = '1';
    input.dispatchEvent(new Event('input'));
  });
  generation = await fitted(generation);

  step('a broken file gets a message, and the server goes on serving');
  const broken = path.join(scratch, 'broken.png');
  writeFileSync(broken, 'this is no picture at all');
  await (await page.$('#picture')).uploadFile(broken);
  await page.waitForFunction(() => !document.getElementById('message').hidden);
  const message = await page.$eval('#message', (element) => element.textContent);
  assert.match(message, /PNG/);
  await (await page.$('#picture')).uploadFile(photo);
  await fitted(generation);
  assert.equal(await page.$eval('#message', (element) => element.hidden), true);

  step('a small PNG and a 12-megapixel JPEG chosen in turn, again and again: the last one\'s fit is shown');
  // The photo made in the page itself, of other proportions than the PNG's: 4240 x 2830.
  const big = path.join(scratch, 'big-photo.jpg');
  writeFileSync(big, Buffer.from(await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(4240, 2830);
    const context = canvas.getContext('2d');
    const gradient = context.createLinearGradient(0, 0, 4240, 2830);
    gradient.addColorStop(0, '#1060c0');
    gradient.addColorStop(0.5, '#e0c040');
    gradient.addColorStop(1, '#208030');
    context.fillStyle = gradient;
    context.fillRect(0, 0, 4240, 2830);
    for (let i = 0; i < 4000; ++i) {
      context.fillStyle = `hsl(${(i * 37) % 360}, 70%, ${30 + (i * 13) % 50}%)`;
      context.fillRect((i * 997) % 4240, (i * 613) % 2830, 40 + i % 90, 30 + i % 70);
    }
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 })).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }), 'base64'));
  for (let turn = 0; turn < 4; ++turn) {
    for (const file of [big, photo]) {
      await (await page.$('#picture')).uploadFile(file);
      generation = await fitted(generation);
    }
    // And the two at once, the second chosen before the first is answered.
    await (await page.$('#picture')).uploadFile(big);
    await (await page.$('#picture')).uploadFile(photo);
    generation = await fitted(generation);
    assert.equal(crashed, null, 'the page crashed');
  }
  samePixels(await shownPixels(), await pngPixels(expected.preview), 'the PNG again after the JPEGs');
  // The picture beside the options is the PNG's, at its own proportions, not the JPEG's decoded later.
  await page.waitForFunction(() => {
    const canvas = document.getElementById('source');
    return canvas.width === 480 && canvas.height === 360;
  });
  console.log('studio page: all passed');
} catch (error) {
  console.error(error.stack || String(error));
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  if (server) server.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
}
