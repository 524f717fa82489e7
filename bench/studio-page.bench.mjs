// vexlume-studio in Debian's chromium, headless: the time from a change of an option in the page to
// the new picture drawn, for a 12-megapixel JPEG and a 640 x 480 PNG at the default effort (median of
// 20; goals: at most 0.4 s and 0.2 s; also when the fit's first round was first shown), and POST /api/fit answering 100 requests from 8 clients at once
// with none lost. Also the page's weight (goal: at most 100 KB) and that it asks for nothing but the
// studio. Uses puppeteer-core from tests/browser (npm ci there).
//
//   bench/make-photo photo.png 4000 3000 && build/tests/support/png-to-jpeg photo.png photo.jpg
//   node bench/studio-page.bench.mjs build/vexlume-studio examples/meadow.png photo.jpg
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'browser', 'package.json'));
const puppeteer = require('puppeteer-core');

const [studioPath, png, jpeg] = process.argv.slice(2);
if (!studioPath || !png || !jpeg) {
  console.error('usage: node bench/studio-page.bench.mjs STUDIO PICTURE.png PHOTO.jpg');
  process.exit(2);
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const chromium = (process.env.PATH || '').split(':').map((d) => path.join(d || '.', 'chromium')).find(existsSync);

const server = spawn(studioPath, [], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let text = '';
  server.stdout.on('data', (chunk) => {
    text += chunk;
    const match = /(http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
    if (match) resolve(match[1]);
  });
  server.on('exit', (code) => reject(new Error('the studio ended with ' + code)));
});
const scratch = mkdtempSync(path.join(tmpdir(), 'studio-bench-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, protocolTimeout: 900000,
  userDataDir: path.join(scratch, 'profile'), defaultViewport: { width: 1360, height: 900 } });
try {
  let page = await browser.newPage();
  page.setDefaultTimeout(300000);
  page.on('error', (error) => console.error('the page crashed: ' + error.message));
  const foreign = [];
  page.on('request', (request) => {
    const address = request.url();
    if (!address.startsWith(url) && !address.startsWith('blob:') && !address.startsWith('data:')) foreign.push(address);
  });
  await page.goto(url);
  await page.waitForSelector('body[data-ready=yes]');
  // The page's files as served, uncompressed.
  let pageBytes = 0;
  for (const file of ['', 'studio.css', 'studio.js']) pageBytes += (await (await fetch(url + file)).arrayBuffer()).byteLength;
  console.log(`page: ${(pageBytes / 1024).toFixed(1)} KB (goal: at most 100 KB); requests elsewhere: ${foreign.length}`);

  // A picture given to the page as if chosen.
  const choose = async (file) => {
    await (await page.$('#picture')).uploadFile(file);
    return readFileSync(file).length;
  };
  const settled = () => page.waitForFunction(() =>
    document.body.dataset.fitted && document.body.dataset.fitted === document.body.dataset.generation);
  // One change: the dithering flips between two choices; the time runs until the frame after the
  // new picture is drawn (and, as `first`, until the frame after a first picture of it was shown).
  const changeTimes = (count) => page.evaluate(async (n) => {
    const select = document.getElementById('option-dither');
    const times = [], first = [], fits = [];
    for (let i = 0; i < n; ++i) {
      const started = performance.now();
      select.value = i % 2 === 0 ? 'ordered' : 'fs';
      select.dispatchEvent(new Event('change'));
      const generation = document.body.dataset.generation;
      let shown = 0, asked = false;
      await new Promise((resolve) => {
        const check = () => {
          if (!asked && document.body.dataset.shown === generation) {
            asked = true;
            requestAnimationFrame(() => { shown = performance.now(); });
          }
          if (document.body.dataset.fitted === generation) {
            requestAnimationFrame(() => {
              if (!shown) shown = performance.now();
              resolve();
            });
          } else {
            setTimeout(check, 2);
          }
        };
        check();
      });
      times.push((performance.now() - started) / 1000);
      first.push((shown - started) / 1000);
      // The server's own time for the fit, as the page reports it.
      const fit = /\(fit (\d+\.\d+) s\)/.exec(document.getElementById('report').textContent);
      if (fit) fits.push(Number(fit[1]));
    }
    return { times, first, fits };
  }, count);

  for (const [label, file, goal] of [['640 x 480 PNG', png, 0.2], ['12-megapixel JPEG', jpeg, 0.4]]) {
    // Each picture in a page of its own, as a fresh start.
    page = await browser.newPage();
    page.setDefaultTimeout(300000);
    await page.goto(url);
    await page.waitForSelector('body[data-ready=yes]');
    const size = await choose(file);
    await settled();
    const { times, first, fits } = await changeTimes(20);
    console.log(`${label}, ${(size / 1024).toFixed(0)} KB: change to picture drawn, median of 20 ` +
      `${median(times).toFixed(3)} s (min ${Math.min(...times).toFixed(3)}, max ${Math.max(...times).toFixed(3)}; goal: at most ${goal} s); ` +
      `first round shown ${median(first).toFixed(3)} s; the fit itself ${median(fits).toFixed(2)} s`);
    await page.close();
  }

  // 100 requests from 8 clients at once.
  const body = readFileSync(png);
  const answers = [];
  const started = performance.now();
  let next = 0;
  await Promise.all(Array.from({ length: 8 }, async () => {
    while (next < 100) {
      ++next;
      const sent = performance.now();
      try {
        const response = await fetch(url + 'api/fit?name=picture.png', { method: 'POST', body,
          headers: { 'Content-Type': 'application/octet-stream' } });
        const json = await response.json();
        answers.push({ status: response.status, ok: Boolean(json.files), seconds: (performance.now() - sent) / 1000 });
      } catch (error) {
        answers.push({ status: 0, ok: false, seconds: (performance.now() - sent) / 1000 });
      }
    }
  }));
  const whole = (performance.now() - started) / 1000;
  const good = answers.filter((a) => a.status === 200 && a.ok).length;
  console.log(`API: ${answers.length} requests from 8 clients, ${good} answered with files, ${answers.length - good} lost; ` +
    `${whole.toFixed(1)} s in all, median ${median(answers.map((a) => a.seconds)).toFixed(2)} s a request`);
} finally {
  await browser.close();
  server.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
}
