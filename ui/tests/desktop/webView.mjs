// The page in the desktop window's own engine (WebKitGTK): the web probe (tests/desktop/
// web_probe.cpp, a window of the desktop shell's kind) opened on a page address under the
// virtual display of the desktop test session, driven from here.
//
//   const view = await openWebView(probePath, url, { width: 1280, height: 800 });
//   const title = await view.evaluate((selector) => document.querySelector(selector).textContent, 'h1');
//   await view.waitFor('the list', () => document.querySelectorAll('li').length > 2);
//   await view.snapshot('a', '/tmp/a.png');  await view.diff('a', 'b', { x, y, width, height });
//   await view.close();
//
// `evaluate` runs the function in the page (awaited) with one argument that survives JSON and
// answers its JSON result. `problems()` answers the page's errors, rejected promises, console
// errors and content-policy violations since it started.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function openWebView(probe, url, { width = 1280, height = 800 } = {}) {
  const child = spawn(probe, [url, String(width), String(height)], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const waiting = [];
  let readyResolve;
  const ready = new Promise((resolve) => {
    readyResolve = resolve;
  });
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (line === 'ready') {
      readyResolve();
      return;
    }
    waiting.shift()?.(line);
  });
  const send = (line) =>
    new Promise((resolve, reject) => {
      waiting.push((answer) => {
        if (answer.startsWith('ok')) resolve(answer.slice(3));
        else reject(new Error(`${answer}\n${stderr.slice(-2000)}`));
      });
      child.stdin.write(`${line}\n`);
    });
  const started = await Promise.race([ready.then(() => true), ended.then(() => false), sleep(60000)]);
  if (!started) {
    child.kill('SIGKILL');
    throw new Error(`the web probe did not load ${url}: ${stderr.slice(-2000)}`);
  }

  const evaluate = async (fn, arg = null) => {
    const body = `const arg = ${JSON.stringify(JSON.stringify(arg))};
return JSON.stringify((await (${fn.toString()})(JSON.parse(arg))) ?? null);`;
    const text = await send(`eval ${Buffer.from(body, 'utf8').toString('base64')}`);
    return JSON.parse(text);
  };
  const waitFor = async (what, fn, arg = null, timeout = 30000) => {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await evaluate(fn, arg);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out in the desktop window waiting for ${what}`);
      await sleep(100);
    }
  };
  return {
    evaluate,
    waitFor,
    snapshot: (name, path = '') => send(`snapshot ${name}${path ? ` ${path}` : ''}`),
    diff: async (a, b, { x, y, width: w, height: h }) =>
      Number(await send(`diff ${a} ${b} ${Math.round(x)} ${Math.round(y)} ${Math.round(w)} ${Math.round(h)}`)),
    problems: () => evaluate(() => window.__probeProblems ?? ['the problem watch is missing']),
    close: async () => {
      child.stdin.write('quit\n');
      const code = await Promise.race([ended, sleep(10000).then(() => 'timeout')]);
      if (code === 'timeout') child.kill('SIGKILL');
    },
  };
}
