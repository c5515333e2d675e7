// The browser build's figures: module size (raw, gzip -9, brotli) and the time from page load
// to the game scene on loopback, with the content not cached (a fresh browser profile) and
// cached (a reload), next to the desktop player on the same content in the same run.
//
//   node bench.mjs --site DIR --devserver BIN --player BIN [--runs N] [--modules DIR]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, gzipSync } from 'node:zlib';

const argv = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : fallback;
};
const site = opt('--site');
const devserverBin = opt('--devserver');
const playerBin = opt('--player');
const runs = Number(opt('--runs', '3'));
const modules = opt('--modules', join(process.env.HOME || '/root', '.cache/velmor-web/node/node_modules'));
const { chromium } = await import(join(modules, 'playwright-core', 'index.mjs'));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

// --- Size ---
let raw = 0, gz = 0, br = 0;
const rows = [];
for (const f of ['velmor.wasm', 'velmor.js', 'velmor.data']) {
  const bytes = readFileSync(join(site, f));
  const g = gzipSync(bytes, { level: 9 }).length;
  const b = brotliCompressSync(bytes).length;
  raw += bytes.length; gz += g; br += b;
  rows.push(`  ${f.padEnd(12)} ${kib(bytes.length).padStart(11)} ${kib(g).padStart(11)} ${kib(b).padStart(11)}`);
}
console.log('module size           raw     gzip -9      brotli');
for (const r of rows) console.log(r);
console.log(`  ${'total'.padEnd(12)} ${kib(raw).padStart(11)} ${kib(gz).padStart(11)} ${kib(br).padStart(11)}`);

// --- Server ---
const server = spawn(devserverBin, ['--root', site, '--port', '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
const base = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const m = out.match(/at (http:\/\/127\.0\.0\.1:\d+)/);
    if (m) resolve(m[1]);
  });
  server.on('exit', () => reject(new Error(out)));
});

// --- Browser ---
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                        args: ['--no-sandbox', '--disable-gpu'] });
const sceneAt = (page) =>
  page.waitForFunction(() => window.velmorPage.sceneAt, null, { timeout: 60000 })
    .then((h) => h.jsonValue());
const cold = [], warm = [];
for (let i = 0; i < runs; ++i) {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await page.goto(`${base}/index.html`);
  cold.push(await sceneAt(page));
  await page.waitForFunction(() => window.velmorPage.stored > 0, null, { timeout: 60000 });
  await page.waitForTimeout(300);
  await page.reload();
  warm.push(await sceneAt(page));
  await ctx.close();
}
await browser.close();

// --- Desktop player, same content, same server ---
function playerRun(data) {
  const started = process.hrtime.bigint();
  const r = spawnSync(playerBin, ['--platform', 'webgl', '--login-url', base, '--content-host', base,
                                  '--data', data, '--plain', '--quit-after-game-frames', '1',
                                  '--max-seconds', '60'], { encoding: 'utf8' });
  const m = r.stdout.match(/scene: GameScene active after ([0-9.]+) s/);
  if (!m) throw new Error(`player: ${r.stdout}${r.stderr}`);
  return { scene: Number(m[1]) * 1000, process: Number(process.hrtime.bigint() - started) / 1e6 };
}
const pcold = [], pwarm = [];
for (let i = 0; i < runs; ++i) {
  const data = mkdtempSync(join(tmpdir(), 'velmor-bench-'));
  pcold.push(playerRun(data).process);
  pwarm.push(playerRun(data).process);
  rmSync(data, { recursive: true, force: true });
}
server.kill('SIGTERM');

const ms = (xs) => `${median(xs).toFixed(0)} ms (${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)})`;
console.log(`\nto the game scene (median of ${runs}, min–max)   not cached          cached`);
console.log(`  browser, page load (navigation start)   ${ms(cold).padEnd(20)} ${ms(warm)}`);
console.log(`  desktop player, process start           ${ms(pcold).padEnd(20)} ${ms(pwarm)}`);
