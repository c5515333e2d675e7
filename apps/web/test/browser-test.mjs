// The browser build in a real browser: Debian's Chromium, headless, driven by playwright-core,
// against velmor-devserver on loopback. Each case runs in a fresh browser context (its own
// IndexedDB), and every request the page makes is logged with its answer.
//
//   node browser-test.mjs --site DIR --devserver BIN --pack BIN [--chromium PATH] [--modules DIR]
//
// DIR is the site scripts/web-build lays out (page, module, update/, version/). Fails, never
// skips, when Chromium, the module or the driver is missing. Prints "N passed, N failed".
import { spawn, spawnSync } from 'node:child_process';
import {
  cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { createHash } from 'node:crypto';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const argv = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : fallback;
};
const site = opt('--site');
const devserverBin = opt('--devserver');
const chromiumPath = opt('--chromium', '/usr/bin/chromium');
const packBin = opt('--pack');
const modules = opt('--modules', join(process.env.HOME || '/root', '.cache/velmor-web/node/node_modules'));

function die(why) {
  console.error(`browser-test: ${why}`);
  console.log('0 passed, 1 failed');
  process.exit(1);
}
if (!site || !devserverBin) die('usage: --site DIR --devserver BIN');
if (!existsSync(chromiumPath)) die(`no Chromium at ${chromiumPath} (scripts/setup installs it)`);
for (const f of ['index.html', 'velmor.js', 'velmor.wasm', 'velmor.data', 'version/default.json']) {
  if (!existsSync(join(site, f))) die(`no ${f} in ${site} (make web builds the module)`);
}
if (!existsSync(devserverBin)) die(`no velmor-devserver at ${devserverBin}`);
if (!packBin || !existsSync(packBin)) die(`no velmor-pack at ${packBin}`);
const SOURCE_ROOT = new URL('../../..', import.meta.url).pathname;
let chromium;
try {
  ({ chromium } = await import(join(modules, 'playwright-core', 'index.mjs')));
} catch (e) {
  die(`no playwright-core in ${modules} (scripts/setup installs it): ${e.message}`);
}

const reply = JSON.parse(readFileSync(join(site, 'version/default.json'), 'utf8'));
const HASH = reply.versionData.dev_hash;
const KEY = 'wx_0_0';  // the sample build: BaseResVersion not "2", ServerID 0, IsRel false
const GREETING = 'Hello from Velmor sample, content version 1.0.0';
const WAIT = 30000;

// The game code of the page-function case: the sample's code with a Script that calls page
// functions with a record, reads two answers and calls one the page lacks.
const PAGE_SCRIPT = `
Script = Script or {}
Script.Main = function()
  local m = velmor.minigame
  m.Xg.Dot.ShareAppMessage({title = "分享 \\"一下\\"", imageUrl = "https://cdn.example.invalid/a.png",
                            query = "a=1&b=2", imageUrlId = "id-7", toCurrentGroup = true,
                            path = "/pages/index", dropped = "not a member"})
  TEngine.Log("JB_Conf: " .. m.WXFunc.GetJSConf())
  TEngine.Log("XgIsNew: " .. tostring(m.Xg.Dot.IsNew()))
  local ok, err = pcall(function()
    m.Xg.XgKeFu.openConversation({showMessageCard = true, sendMessageTitle = "t", sendMessageImg = "i"})
  end)
  TEngine.Log("openConversation: " .. tostring(ok) .. " " .. tostring(err))
  return "page functions checked"
end
GameMain = Script.Main
return Script
`;
// What the host's JSON mapper writes for that record (members in declaration order).
const SHARE_JSON = JSON.stringify({
  title: '分享 "一下"', imageUrl: 'https://cdn.example.invalid/a.png', query: 'a=1&b=2',
  imageUrlId: 'id-7', toCurrentGroup: true, path: '/pages/index',
});

// A copy of the site whose content is packed anew from the sample's sources with `script` as
// the game's Script; its version reply names the new catalog. Returns the folder.
function siteWithScript(script) {
  const dir = mkdtempSync(join(tmpdir(), 'velmor-site-'));
  cpSync(site, dir, { recursive: true });
  const src = join(dir, 'content-src');
  cpSync(join(SOURCE_ROOT, 'apps/sample/content/src'), src, { recursive: true });
  writeFileSync(join(src, 'dll_update/Script.dll.bytes'), script);
  rmSync(join(dir, 'update'), { recursive: true, force: true });
  const packed = spawnSync(packBin, ['build', '--source', src, '--layout',
                                     join(SOURCE_ROOT, 'apps/sample/content/layout.json'),
                                     '--out', join(dir, 'update')], { encoding: 'utf8' });
  if (packed.status !== 0) throw new Error(`velmor-pack failed: ${packed.stderr}`);
  const catalog = readdirSync(join(dir, 'update/catalog'))
    .find((f) => /^[0-9a-f]{64}\.bundle$/.test(f)).slice(0, 64);
  const r = JSON.parse(JSON.stringify(reply));
  r.versionData.hash = r.versionData.dev_hash = catalog;
  writeFileSync(join(dir, 'version/default.json'), JSON.stringify(r));
  return dir;
}

// --- Servers ---
const servers = [];
function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}
// A velmor-devserver on loopback; its request log (one line per request on stderr) is kept
// as {target, range, status} in `requests`.
function startServer(root, port = 0, extra = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(devserverBin, ['--root', root, '--port', String(port), ...extra],
                        { stdio: ['ignore', 'pipe', 'pipe'] });
    servers.push(child);
    const server = { child, base: '', requests: [] };
    let out = '';
    let pending = '';
    const timer = setTimeout(() => reject(new Error(`velmor-devserver did not start: ${out}`)), 10000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/serving .* at (http:\/\/127\.0\.0\.1:\d+)/);
      if (m && !server.base) {
        clearTimeout(timer);
        server.base = m[1];
        resolve(server);
      }
    });
    child.stderr.on('data', (d) => {
      pending += d;
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) {
        const m = line.match(/^GET (\S+) range=(\S+) (\d+) /);
        if (m) server.requests.push({ target: m[1], range: m[2], status: Number(m[3]) });
        else out += line + '\n';
      }
    });
    child.on('exit', (code) => reject(new Error(`velmor-devserver ended (${code}): ${out}`)));
  });
}
function stopServer(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve();
    server.child.once('exit', () => resolve());
    server.child.kill('SIGTERM');
  });
}

// --- Cases ---
const results = [];
let browser;
async function check(name, fn) {
  const started = Date.now();
  try {
    await fn();
    results.push({ name, ok: true });
    console.log(`[ OK ] ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    results.push({ name, ok: false });
    console.log(`[FAIL] ${name}: ${e && e.stack ? e.stack : e}`);
  }
}
function assert(cond, what) {
  if (!cond) throw new Error(what);
}

// A page in a fresh context with its request log: {url, status} per finished or failed request.
async function openPage(context) {
  const page = await context.newPage();
  const log = [];
  page.on('requestfinished', async (r) => {
    const resp = await r.response();
    log.push({ url: r.url(), status: resp ? resp.status() : 0,
               type: resp ? resp.headers()['content-type'] || '' : '' });
  });
  page.on('requestfailed', (r) => log.push({ url: r.url(), status: 0, failed: true }));
  page.on('pageerror', (e) => log.push({ url: 'pageerror', error: e.message }));
  return { page, log };
}
const state = (page) => page.evaluate(() => window.velmorPage.state);
const logs = (page) => page.evaluate(() => window.velmorPage.logs.map((l) => l.line));
const calls = (page) => page.evaluate(() => window.velmorPage.calls);
const waitGreeting = (page) =>
  page.waitForFunction(() => {
    const s = window.velmorPage.state;
    return s && s.greeting;
  }, null, { timeout: WAIT });
const waitStored = (page) =>
  page.waitForFunction(() => window.velmorPage.stored > 0, null, { timeout: WAIT });

let main;
try {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
                                    args: ['--no-sandbox', '--disable-gpu'] });
  main = await startServer(site);
  const base = main.base;

  // One context for the first start and the reload (the same IndexedDB).
  const context = await browser.newContext();
  const { page, log } = await openPage(context);

  await check('the module starts and the game code greets in the page', async () => {
    await page.goto(`${base}/index.html`);
    await waitGreeting(page);
    const wasm = log.find((r) => r.url.endsWith('/velmor.wasm'));
    assert(wasm && wasm.status === 200, 'the module was not fetched');
    assert(wasm.type.startsWith('application/wasm'), `module served as ${wasm.type}`);
    assert(await page.evaluate(() => window.velmorPage.ready), 'the module did not instantiate');
    const s = await state(page);
    assert(s.greeting === GREETING, `greeting: ${s.greeting}`);
    assert(s.scene === 'GameScene', `scene: ${s.scene}`);
    const shown = await page.textContent('#greeting');
    assert(shown === GREETING, `the page shows: ${shown}`);
  });

  await check('one version request with the build key, then the settings file it chose', async () => {
    const versions = log.filter((r) => r.url.includes('/version?'));
    assert(versions.length === 1, `version requests: ${versions.map((r) => r.url)}`);
    assert(versions[0].url === `${base}/version?key=${KEY}`, versions[0].url);
    const settings = log.findIndex((r) => r.url.endsWith(`/update/catalog/settings_${HASH}.json`));
    assert(settings >= 0, 'the settings file of the reply was not fetched');
    assert(log.findIndex((r) => r.url.includes('/version?')) < settings, 'settings before version');
    assert(log.some((r) => r.url.endsWith(`/update/catalog/${HASH}.bundle`) && r.status === 200),
           'the catalog was not fetched');
    const served = main.requests.filter((r) => r.target.startsWith('/version'));
    assert(served.length === 1 && served[0].target === `/version?key=${KEY}` &&
           served[0].status === 200, `the server's log: ${JSON.stringify(served)}`);
    const lines = await logs(page);
    assert(lines.includes('checkVersion time = 1'), 'no first attempt logged');
    assert(lines.some((l) => l.includes(HASH)), 'the chosen hash was not logged');
  });

  await check('the code comes from a downloaded, verified bundle', async () => {
    const bundles = log.filter((r) => r.url.includes('/update/bundles/'));
    assert(bundles.some((r) => /\/core_[0-9a-f]+\.bundle$/.test(r.url) && r.status === 200),
           `bundle requests: ${JSON.stringify(bundles)}`);
    assert(main.requests.some((r) => /^\/update\/bundles\/core_/.test(r.target) && r.status === 200),
           'the server did not serve the code bundle');
    const lines = await logs(page);
    assert(!lines.some((l) => /digest mismatch/i.test(l)), 'a digest mismatch was logged');
  });

  await check('Xg.InitSDK is answered by the page, asynchronously', async () => {
    const c = await calls(page);
    assert(c.some((x) => x.name === 'XgInitSdk'), `page calls: ${c.map((x) => x.name)}`);
    await page.waitForFunction(() => window.velmorPage.logs.some((l) =>
      l.line.includes('Xg.InitSDK: openId="page-open-id" subChannel="page-sub"')), null,
      { timeout: WAIT });
    const check = c.find((x) => x.name === 'XgMsgSecCheck');
    assert(check && check.args.length === 1 && check.args[0] === 'Velmor sample',
           `XgMsgSecCheck got ${JSON.stringify(check)}`);
    await page.waitForFunction(() => window.velmorPage.logs.some((l) =>
      l.line.includes('Xg.SecCheck.msgSecCheck: passed')), null, { timeout: WAIT });
  });

  await check('a reload finds the content cached: no bundle is fetched again', async () => {
    await waitStored(page);
    // Let the last sync end before the page goes.
    await page.waitForTimeout(300);
    const before = log.length;
    const servedBefore = main.requests.length;
    await page.reload();
    await waitGreeting(page);
    const after = log.slice(before);
    const served = main.requests.slice(servedBefore);
    assert(!served.some((r) => r.target.startsWith('/update/bundles/')),
           `the server sent a bundle again: ${JSON.stringify(served)}`);
    const bundles = after.filter((r) => r.url.includes('/update/bundles/'));
    assert(bundles.length === 0, `fetched again: ${bundles.map((r) => r.url)}`);
    assert(after.some((r) => r.url.includes('/version?')), 'no version request after the reload');
  });
  await context.close();

  await check('service down: three attempts, the tip with 2, and the button starts over', async () => {
    const port = await freePort();
    const login = `http://127.0.0.1:${port}`;
    const ctx = await browser.newContext();
    const { page: p, log: l } = await openPage(ctx);
    await p.goto(`${base}/index.html?login=${encodeURIComponent(login)}`);
    await p.waitForFunction(() => {
      const s = window.velmorPage.state;
      return s && s.tipShown;
    }, null, { timeout: WAIT });
    const attempts = l.filter((r) => r.url.startsWith(`${login}/version?key=${KEY}`));
    assert(attempts.length === 3, `attempts: ${attempts.length}`);
    const s = await state(p);
    assert(s.tipText === '检测资源失败，请检查网络并重试！(2)', `tip: ${s.tipText}`);
    assert(await p.isVisible('#tip'), 'the page does not show the tip');
    const lines = await logs(p);
    for (const n of [1, 2, 3]) assert(lines.includes(`checkVersion time = ${n}`), `attempt ${n}`);
    // The service comes back on that port; the button starts over once.
    const versionRoot = mkdtempSync(join(tmpdir(), 'velmor-version-'));
    cpSync(join(site, 'version'), join(versionRoot, 'version'), { recursive: true });
    const service = await startServer(versionRoot, port);
    await p.click('#tip-button');
    await waitGreeting(p);
    const all = l.filter((r) => r.url.startsWith(`${login}/version?`));
    assert(all.length === 4, `version requests in all: ${all.length}`);
    assert(service.requests.length === 1 && service.requests[0].target === `/version?key=${KEY}`,
           `the service's log: ${JSON.stringify(service.requests)}`);
    assert(!(await state(p)).tipShown, 'the tip is still shown');
    await ctx.close();  // first, so the server's kept-alive connections end
    await stopServer(service);
    rmSync(versionRoot, { recursive: true, force: true });
  });

  await check('a corrupt bundle is refused and the game code does not start', async () => {
    const bad = mkdtempSync(join(tmpdir(), 'velmor-site-'));
    cpSync(site, bad, { recursive: true });
    const bundleDir = join(bad, 'update/bundles');
    // The core bundle carries the game code, which the web flow downloads.
    const texts = readdirSync(bundleDir).find((f) => f.startsWith('core_'));
    assert(texts, 'no core bundle in the site');
    const file = join(bundleDir, texts);
    const bytes = readFileSync(file);
    bytes[bytes.length >> 1] ^= 0xff;  // same size, other bytes
    writeFileSync(file, bytes);
    const server = await startServer(bad);
    const ctx = await browser.newContext();
    const { page: p, log: l } = await openPage(ctx);
    await p.goto(`${server.base}/index.html`);
    await p.waitForFunction(() => window.velmorPage.logs.some((x) => /failed verification/.test(x.line)),
                            null, { timeout: WAIT });
    assert(l.some((r) => r.url.endsWith(`/update/bundles/${texts}`)), 'the bundle was not fetched');
    await p.waitForTimeout(1000);
    const s = await state(p);
    assert(!s.greeting, `the game code ran: ${s.greeting}`);
    await ctx.close();
    await stopServer(server);
    rmSync(bad, { recursive: true, force: true });
  });

  await check('page functions: a record reaches the page byte for byte, a missing one raises', async () => {
    const dir = siteWithScript(PAGE_SCRIPT);
    const server = await startServer(dir);
    const ctx = await browser.newContext();
    const { page: p } = await openPage(ctx);
    await p.goto(`${server.base}/index.html?isNew=1&conf=${encodeURIComponent('{"k":"v"}')}`);
    await waitGreeting(p);
    assert((await state(p)).greeting === 'page functions checked', 'the test code did not run');
    const c = await calls(p);
    const share = c.find((x) => x.name === 'XgShareAppMessage');
    assert(share && share.args.length === 1, `XgShareAppMessage: ${JSON.stringify(share)}`);
    assert(share.args[0] === SHARE_JSON, `the page got ${share.args[0]}, not ${SHARE_JSON}`);
    const lines = await logs(p);
    assert(lines.includes('[TEngine] JB_Conf: {"k":"v"}'), 'JB_Conf did not answer from the page');
    assert(lines.includes('[TEngine] XgIsNew: true'), 'XgIsNew did not answer from the page');
    const missing = lines.find((l) => l.startsWith('[TEngine] openConversation: '));
    assert(missing && missing.startsWith('[TEngine] openConversation: false ') &&
           missing.includes('missing page function XgOpenConversation'),
           `the game code saw: ${missing}`);
    assert(!c.some((x) => x.name === 'XgOpenConversation'), 'a missing function was called');
    await ctx.close();
    await stopServer(server);
    rmSync(dir, { recursive: true, force: true });
  });

  await check('the fetch transport, the data folder and the preferences in the browser', async () => {
    const slow = await startServer(site, 0, ['--rate', '2000']);
    const closed = `http://127.0.0.1:${await freePort()}`;
    const ctx = await browser.newContext();
    const p = await ctx.newPage();
    const q = `base=${encodeURIComponent(base)}&slow=${encodeURIComponent(slow.base)}` +
              `&closed=${encodeURIComponent(closed)}`;
    const run = async (phase) => {
      await p.goto(`${base}/selftest.html?${q}&phase=${phase}`);
      await p.waitForFunction(() => window.selftest && window.selftest.done, null, { timeout: WAIT });
      const list = await p.evaluate(() => window.selftest.selftest);
      return Object.fromEntries(list.map((x) => [x.name, x]));
    };
    const file = readFileSync(join(site, 'velmor-page.js'));
    const sha = (b) => createHash('sha256').update(b).digest('hex');
    const r = await run('write');
    const expect = (name, fields) => {
      const got = r[name];
      assert(got, `no case ${name}`);
      for (const [k, v] of Object.entries(fields)) {
        const ok = v instanceof RegExp ? v.test(String(got[k])) : got[k] === v;
        assert(ok, `${name}: ${k} is ${JSON.stringify(got[k])}, not ${v}`);
      }
    };
    expect('whole', { result: 'Success', status: 200, size: file.length, sha256: sha(file) });
    expect('range with validator', { result: 'Success', status: 206, size: file.length - 100,
                                     sha256: sha(file.subarray(100)) });
    expect('range with a stale validator', { result: 'Success', status: 200, sha256: sha(file) });
    expect('over the body cap', { result: 'DataProcessingError', error: /cap of 1000 bytes/ });
    expect('longer than expected', { result: 'DataProcessingError', error: /expected 10 bytes/ });
    expect('not found', { result: 'ProtocolError', status: 404 });
    expect('time-out', { result: 'ConnectionError', error: /Timeout/ });
    expect('nothing listens', { result: 'ConnectionError', status: 0 });
    expect('download to a file', { result: 'Success', size: file.length, sha256: sha(file) });
    expect('failed download to a file', { result: 'ProtocolError', text: 'no file' });
    expect('prefs written', { text: '值 "quoted"', size: 7 });
    await p.waitForFunction(() => window.selftestStored > 0, null, { timeout: WAIT });
    await p.waitForTimeout(300);
    const after = await run('read');
    const kept = after['prefs after reload'];
    assert(kept && kept.text === '值 "quoted"' && kept.size === 7,
           `the preferences after a reload: ${JSON.stringify(kept)}`);
    assert(kept.result === 'file kept', 'the downloaded file did not survive the reload');
    await ctx.close();
    await stopServer(slow);
  });
} catch (e) {
  results.push({ name: 'set-up', ok: false });
  console.log(`[FAIL] set-up: ${e && e.stack ? e.stack : e}`);
} finally {
  if (browser) await browser.close();
  for (const s of servers) if (s.exitCode === null) s.kill('SIGTERM');
}

const passed = results.filter((r) => r.ok).length;
const failed = results.length - passed;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
