// What the web page's tests share: the site served on 127.0.0.1 by the test itself (an ephemeral
// port, nothing but the site's files), the system's Chromium driven by playwright-core, the
// native programs of the same build to compare with, and screenshots.
//
// The environment (set by CTest): TOBRIN_WEB_SITE the built site, TOBRIN_WEB_OUTPUT where the
// screenshots and saved downloads go, TOBRIN_BIN_DIR the native programs, TOBRIN_SOURCE_DIR the
// repository.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the tests run from CTest: make test)`);
  return value;
}

export const site = required('TOBRIN_WEB_SITE');
export const output = required('TOBRIN_WEB_OUTPUT');
export const bin = required('TOBRIN_BIN_DIR');
export const source = required('TOBRIN_SOURCE_DIR');
export const demo = path.join(source, 'examples', 'demo.sng');

fs.mkdirSync(output, { recursive: true });

// A fresh temporary folder, removed when the process ends.
export function tempdir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `varnelweb-${prefix}-`));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// ---- the native programs --------------------------------------------------------------------

// Runs a program of the build: its status and both streams as text.
export function native(program, ...args) {
  return nativein(undefined, program, ...args);
}

// The same in the folder `cwd`, so that files named there without folders print as the page's.
// Each stream may take up to 256 MiB (a listing of a few megabytes of MIDI takes tens).
export function nativein(cwd, program, ...args) {
  const r = spawnSync(path.join(bin, program), args, { cwd, encoding: 'latin1', maxBuffer: 256 * 1024 * 1024 });
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// A failed check's diagnostic without its line number, which the two compilers give differently
// for a check written over several lines (g++ the first line, Emscripten's clang the last).
export function withoutline(text) {
  return text.replace(/^(Assertion failed: .*, file .*, line )\d+$/m, '$1N');
}

// The bytes `varnel -song N input` writes, with its run.
export function nativeconvert(input, song) {
  const out = path.join(tempdir('native'), 'out.mid');
  const run = native('varnel', '-song', String(song), input, out);
  return { ...run, bytes: run.status === 0 ? fs.readFileSync(out) : null };
}

// ---- the site on 127.0.0.1 ----------------------------------------------------------------

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves the site's files (GET only); every request is logged in `requests`.
export async function serve() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(site, name.endsWith('/') ? `${name}index.html` : name);
    if (req.method !== 'GET' || !file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return { url, requests, close: () => new Promise(resolve => server.close(resolve)) };
}

// ---- the browser --------------------------------------------------------------------------

function chromiumpath() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium is not installed: apt-get install --no-install-recommends chromium');
  }
}

async function playwright() {
  try {
    return await import('playwright-core');
  } catch {
    throw new Error('playwright-core is not installed: npm ci --prefix web');
  }
}

export const WIDE = { width: 1280, height: 900 };
export const NARROW = { width: 380, height: 800 };

// The system's Chromium, headless.
export async function launchbrowser() {
  const { chromium } = await playwright();
  return chromium.launch({
    executablePath: chromiumpath(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

// Chromium with the page loaded and its converter ready. `problems` collects console messages
// and page errors, which no test expects; `downloads` is where downloads are kept.
export async function openpage(viewport = WIDE) {
  const browser = await launchbrowser();
  const server = await serve();
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const page = await context.newPage();
  const problems = [];
  page.on('console', m => problems.push(`console.${m.type()}: ${m.text()}`));
  page.on('pageerror', e => problems.push(`page error: ${e.message}`));
  const outside = [];
  context.on('request', r => { if (!r.url().startsWith(server.url) && !r.url().startsWith('blob:') && !r.url().startsWith('data:')) outside.push(r.url()); });
  await page.goto(server.url);
  await page.waitForSelector('#status[data-state="ready"]');
  const close = async () => {
    await browser.close();
    await server.close();
  };
  return { page, context, browser, server, problems, outside, close };
}

// Opens files through the file input and waits until the page has finished with all of them.
export async function openfiles(page, files) {
  const before = await page.locator('section.file').count();
  await page.setInputFiles('#file', files);
  const count = before + (Array.isArray(files) ? files.length : 1);
  await page.waitForFunction(n => {
    const sections = document.querySelectorAll('section.file');
    return sections.length === n && [...sections].every(s => s.dataset.state === 'done' || s.dataset.state === 'error');
  }, count);
  return page.locator('section.file').nth(count - 1);
}

// Clicks a download link: the suggested name and the bytes.
export async function download(page, locator) {
  const [d] = await Promise.all([page.waitForEvent('download'), locator.click()]);
  const file = await d.path();
  return { name: d.suggestedFilename(), bytes: fs.readFileSync(file) };
}

// Saves a screenshot of the whole page in the output folder, or of one element of it.
export async function screenshot(page, name, element = null) {
  const file = path.join(output, `${name}.png`);
  if (element) await element.screenshot({ path: file });
  else await page.screenshot({ path: file, fullPage: true });
  return file;
}
