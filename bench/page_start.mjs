// How fast the page starts: the program is started headless with its page bridge on an empty
// data folder, and Debian's Chromium (already running, not counted) opens the main page with the
// splash shown. Prints, from the program's start, the time to the splash's first paint and the
// time until the page is usable (the workbench marked ready). Goal: splash ≤ 0.5 s, usable ≤ 1.5 s.
// With --data, the program starts instead on the synthetic five-year data folder (36,037 files,
// written once by the store benchmark's --write before the runs, then kept for every run; the
// first run makes the day's start-up backup); goal: usable ≤ 1.0 s.
//
//   node bench/page_start.mjs <path of the mireudam program> [runs] [--data <mireudam_store_bench>]
//
// Needs ui/node_modules (playwright-core). Not a test: it only measures.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), '..', 'ui', 'package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const dataAt = args.indexOf('--data');
const storeBench = dataAt >= 0 ? args[dataAt + 1] : undefined;
if (dataAt >= 0) args.splice(dataAt, 2);
const program = args[0];
const runs = Number(args[1] ?? 5);
if (!program || (dataAt >= 0 && !storeBench)) {
  console.error('usage: node bench/page_start.mjs <mireudam> [runs] [--data <mireudam_store_bench>]');
  process.exit(2);
}
// The folder of the runs with data: written once, removed at the end.
let dataHome;
if (storeBench) {
  dataHome = mkdtempSync(join(tmpdir(), 'mrd-bench-data-'));
  const written = spawnSync(storeBench, ['--write', join(dataHome, 'local', 'Mireudam')], { stdio: 'inherit' });
  if (written.status !== 0) {
    console.error('the data folder could not be written');
    rmSync(dataHome, { recursive: true, force: true });
    process.exit(1);
  }
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function tokensOf(file) {
  for (;;) {
    try {
      const text = readFileSync(file, 'utf8');
      if (text) return JSON.parse(text);
    } catch {
      // not written yet
    }
    await sleep(5);
  }
}

async function once(browser) {
  const dir = mkdtempSync(join(tmpdir(), 'mrd-bench-'));
  const home = dataHome ?? dir;
  const tokensFile = join(dir, 'bridge.json');
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  const started = Date.now();
  const child = spawn(program, [], {
    env: { LOCALAPPDATA: join(home, 'local'), TMPDIR: dir, HOME: home, PATH: '/usr/bin:/bin', MRD_HEADLESS: '1', MRD_BRIDGE_TOKENS: tokensFile },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    const tokens = await tokensOf(tokensFile);
    const base = `http://127.0.0.1:${tokens.port}`;
    await page.goto(`${base}/index.html?splash#token=${tokens.tokens.main}`, { waitUntil: 'commit' });
    // The first paint that showed the splash, in the page's clock (the same wall clock).
    const splashAt = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = (entries) => {
            const paint = entries.find((e) => e.name === 'first-paint' || e.name === 'first-contentful-paint');
            if (paint && document.getElementById('boot')) resolve(performance.timeOrigin + paint.startTime);
          };
          seen(performance.getEntriesByType('paint'));
          new PerformanceObserver((list) => seen(list.getEntries())).observe({ type: 'paint', buffered: true });
        }),
    );
    // Usable: the workbench is ready (the onboarding sheet of an empty folder is open on it).
    await page.waitForSelector('.work.ready, .sheet', { timeout: 30000 });
    const usableAt = Date.now();
    await fetch(`${base}/invoke/window_control`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
      body: JSON.stringify({ input: { action: 'quit' } }),
    }).catch(() => undefined);
    return { splash: splashAt - started, usable: usableAt - started };
  } finally {
    await page.context().close();
    await Promise.race([exited, sleep(10000).then(() => child.kill('SIGKILL'))]);
    rmSync(dir, { recursive: true, force: true });
  }
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
const results = [];
for (let i = 0; i < runs; i++) results.push(await once(browser));
await browser.close();
if (dataHome) rmSync(dataHome, { recursive: true, force: true });
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (ms) => `${(ms / 1000).toFixed(3)} s`;
const what = storeBench ? 'the five-year data folder' : 'an empty folder';
const goal = storeBench ? 1000 : 1500;
for (const [i, r] of results.entries()) console.log(`run ${i + 1}: splash ${seconds(r.splash)}, usable ${seconds(r.usable)}`);
console.log(
  `median (${what}): splash ${seconds(median(results.map((r) => r.splash)))} (goal 0.5 s), ` +
    `usable ${seconds(median(results.map((r) => r.usable)))} (goal ${seconds(goal)})`,
);
// The rows of scripts/bench.sh's table (see bench/bench_row.h).
const row = (path, values, limit) => {
  const m = median(values);
  const spread = `${seconds(Math.min(...values))}-${seconds(Math.max(...values))}`;
  console.log(`row|${path}|${seconds(m)}|-|${seconds(m)}|<= ${seconds(limit)}|${values.length}|${spread}|${m <= limit ? 'met' : 'missed'}`);
};
row(`page cold start on ${what}: splash painted`, results.map((r) => r.splash), 500);
row(`page cold start on ${what}: usable`, results.map((r) => r.usable), goal);
