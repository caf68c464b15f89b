// What every browser test of the page shares: the real program started headless with its page
// bridge on a fresh data folder, a caller of its commands, Debian's Chromium, a watch of a page's
// errors and content-policy violations, a log of a page's command requests, screenshots for
// review, named checks whose outcome lines are printed at the end, and an orderly end (the
// program is asked to quit and must end within ten seconds).
//
//   await runBrowserTest('record', async ({ core, tokens, launchChromium, check, exited, restart }) => { ... });
//   await runBrowserTest('trial', body, { args: ['--trial'] });
//   await runBrowserTest('links', body, { env: (dir) => ({ MRD_OPENED_URLS: `${dir}/opened.txt` }) });
//   await runBrowserTest('keys', body, { keyring: { secrets: [['kr.mireudam.app', 'gemini-api', 'key']] } });
//
// `env` gives variables for the program, or a function of the test's data folder that answers them;
// `dir` is also handed to the body. A `PATH` among them is searched before /usr/bin:/bin. `keyring` runs the program inside a private D-Bus session with
// a real, unlocked gnome-keyring (keyring-session.sh), which ends with it; its `secrets`
// ([service, account, secret] each) are stored in the keyring before the program starts.
//
// `exited` resolves with the program's exit code once it ended. `restart()` asks the program to
// quit, waits for its end and starts it again with the same arguments on the same data folder;
// it answers the new start's {core, tokens, exited}. `followRestart()` is for a program that
// restarted itself (a mode switch): it waits until the tokens file names another process, talks
// to that one from then on (the end of the test quits it and waits for its process id to end)
// and answers {core, tokens}. `env(dir)` adds variables to the program's environment, `dir`
// being the test's own folder (also handed to the body).
//
// `startAnotherProgram(dir)` starts a second program on a fresh data folder of its own (an
// archive's source, say); the test quits it.
//
// The program's path is the script's first argument. The process ends with 1 when a check or the
// set-up failed.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const KEYRING_SESSION = join(dirname(fileURLToPath(import.meta.url)), 'keyring-session.sh');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` every 100 ms until it gives a truthy value, which it returns.
export async function waitFor(what, probe, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Page errors, console errors (a failed request among them: a command answered 400 shows there)
// and content-policy violations, gathered from the first script on. `allow` lists the console
// errors a test provokes on purpose, each a regular expression over "{text} ({url})" that
// excuses one error only.
export async function watch(page, allow = []) {
  const problems = [];
  const excuses = [...allow];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const where = message.location()?.url ?? '';
    const line = `${message.text()}${where ? ` (${where})` : ''}`;
    const excused = excuses.findIndex((pattern) => pattern.test(line));
    if (excused >= 0) excuses.splice(excused, 1);
    else problems.push(`console: ${line}`);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      (window.__violations ??= []).push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  return async () => {
    const violations = await page.evaluate(() => window.__violations ?? []).catch(() => []);
    return [...problems, ...violations.map((v) => `policy: ${v}`)];
  };
}

// The focused element when it lies inside `container` (a selector): its index among the
// container's inputs and buttons, its text, and whether its outline is the 2 px accent one
// ("2px solid true"); null when the focus is elsewhere.
export const focusedInside = (page, container) =>
  page.evaluate((selector) => {
    const card = document.querySelector(selector);
    const focused = document.activeElement;
    if (!card || !focused || !card.contains(focused)) return null;
    const probe = document.createElement('span');
    probe.style.color = 'var(--accent)';
    document.body.append(probe);
    const accent = getComputedStyle(probe).color;
    probe.remove();
    const style = getComputedStyle(focused);
    return {
      index: [...card.querySelectorAll('input, button')].indexOf(focused),
      text: focused.textContent,
      outline: `${style.outlineWidth} ${style.outlineStyle} ${style.outlineColor === accent}`,
    };
  }, container);

const parsedBody = (text) => {
  try {
    return JSON.parse(text ?? 'null');
  } catch {
    return null; // a raw upload
  }
};

// The bodies of the page's command requests that the automation's request events leave out: a
// body the page hands over as a `Blob` (a picture's) comes without its bytes. They are read
// through the browser's own protocol instead, and handed out per address in the order the
// requests were made. `next(url)` answers the body text of the next such request to `url`.
export function blobBodies(page) {
  const queues = new Map();
  const queue = (url) => {
    let q = queues.get(url);
    if (!q) queues.set(url, (q = { ready: [], takers: [] }));
    return q;
  };
  page
    .context()
    .newCDPSession(page)
    .then(async (cdp) => {
      cdp.on('Network.requestWillBeSent', ({ requestId, request }) => {
        if (request.method !== 'POST' || !new URL(request.url).pathname.startsWith('/invoke/')) return;
        if (request.postDataEntries?.some((entry) => entry.bytes)) return;
        const body = request.hasPostData
          ? cdp.send('Network.getRequestPostData', { requestId }).then(
              (d) => (d.base64Encoded ? Buffer.from(d.postData, 'base64').toString() : d.postData),
              () => null,
            )
          : Promise.resolve(null);
        const q = queue(request.url);
        const taker = q.takers.shift();
        if (taker) taker(body);
        else q.ready.push(body);
      });
      await cdp.send('Network.enable');
    })
    .catch(() => undefined);
  return {
    next(url) {
      const q = queue(url);
      return q.ready.shift() ?? new Promise((resolve) => q.takers.push(resolve));
    },
  };
}

// Every command request a page makes, in order, as {name, args, status}: `status` is the HTTP
// status of the answer (200 for success), null while it runs; `args` the JSON sent. An entry
// whose body is still being read (a picture's, see `blobBodies`) has no name until its `args`
// are there, so a check that finds a request by its name finds its arguments too.
export function requestLog(page) {
  const log = [];
  const entries = new Map();
  const bodies = blobBodies(page);
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (!path.startsWith('/invoke/')) return;
    const name = decodeURIComponent(path.slice('/invoke/'.length));
    const entry = { name, args: null, status: null };
    const posted = request.postData();
    if (posted === null && request.method() === 'POST') {
      entry.name = null;
      void bodies.next(request.url()).then((text) => {
        entry.args = parsedBody(text);
        entry.name = name;
      });
    } else entry.args = parsedBody(posted);
    entries.set(request, entry);
    log.push(entry);
  });
  page.on('requestfinished', async (request) => {
    const entry = entries.get(request);
    if (!entry) return;
    try {
      const response = await request.response();
      if (response) entry.status = response.status();
    } catch {
      // The page closed meanwhile.
    }
  });
  page.on('requestfailed', (request) => {
    const entry = entries.get(request);
    if (entry) entry.status = 0;
  });
  return log;
}

// Saves a PNG of the page as {name}.png into the folder named by MRD_SCREENSHOT_DIR (ctest keeps
// one in the build tree); without that variable nothing is written.
export async function screenshot(page, name) {
  const dir = process.env.MRD_SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

function startProgram(program, args, dir, tokensFile, extra = {}, keyring = false) {
  const env = {
    ...extra,
    LOCALAPPDATA: join(dir, 'local'),
    TMPDIR: dir,
    HOME: dir,
    // Folders the test names in its own PATH come before the system's.
    PATH: extra.PATH ? `${extra.PATH}:/usr/bin:/bin` : '/usr/bin:/bin',
    MRD_HEADLESS: '1',
    MRD_BRIDGE_TOKENS: tokensFile,
  };
  for (const passed of ['ASAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[passed]) env[passed] = process.env[passed];
  }
  const [command, argv] = keyring ? ['/bin/bash', [KEYRING_SESSION, program, ...args]] : [program, args];
  const child = spawn(command, argv, { env, stdio: ['ignore', 'ignore', 'inherit'] });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

// Resolves once the process `pid` (not a child of this script) has ended.
async function processEnd(pid) {
  for (;;) {
    try {
      process.kill(pid, 0);
    } catch {
      return null;
    }
    await sleep(100);
  }
}

async function bridgeTokens(tokensFile) {
  for (let i = 0; i < 1200; i++) {
    try {
      const text = readFileSync(tokensFile, 'utf8');
      if (text) return JSON.parse(text);
    } catch {
      // not written yet
    }
    await sleep(50);
  }
  throw new Error('the program wrote no tokens file');
}

function bridge(tokens) {
  const base = `http://127.0.0.1:${tokens.port}`;
  return {
    base,
    async call(name, args = {}) {
      const response = await fetch(`${base}/invoke/${name}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      const value = text ? JSON.parse(text) : null;
      if (!response.ok) throw new Error(`${name}: ${JSON.stringify(value)}`);
      return value;
    },
  };
}

// A new browser context in which the page may not write to the clipboard (every context of the
// browser loses that right for `origin`).
export async function clipboardDeniedContext(browser, origin) {
  const denied = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const cdp = await browser.newBrowserCDPSession();
  const { browserContextIds } = await cdp.send('Target.getBrowserContexts');
  for (const browserContextId of browserContextIds) {
    await cdp
      .send('Browser.setPermission', {
        permission: { name: 'clipboard-write' },
        setting: 'denied',
        origin,
        browserContextId,
      })
      .catch(() => undefined);
  }
  return denied;
}

// Saves the school's name, a provider and a whole workbench block with the first guide marked
// done, so a test opens straight on the workbench (the core takes only a whole workbench block).
// The fake AI server program (`program`, the loopback stand-in of the AI services) on 127.0.0.1
// with `script` (see its header), its files in `dir`. Answers {port, bodies(), stop()}; bodies()
// gives every request it recorded so far, in order of arrival.
export async function startFakeAi(program, dir, script) {
  const scriptFile = join(dir, 'fake-script.json');
  const recorded = join(dir, 'fake-requests.jsonl');
  writeFileSync(scriptFile, JSON.stringify(script));
  writeFileSync(recorded, '');
  const child = spawn(program, [scriptFile, recorded], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line)));
    child.once('exit', () => reject(new Error('fake_ai_server ended before it listened')));
  });
  const bodies = () =>
    readFileSync(recorded, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line));
  return { port, bodies, stop: () => child.kill('SIGTERM') };
}

/**
 * Notes every command the context's pages send, each with two moments as the page saw them: when
 * its request left (`fetch` called, the body taken) and when the head of its answer arrived. The
 * automation's own view of a request comes later, the more so for a large body, which the browser
 * copies for it first. Read them with `invokeTimes`.
 */
export async function timeInvokes(context) {
  await context.addInitScript(() => {
    const own = window.fetch.bind(window);
    const noted = [];
    window.__invokes = noted;
    window.fetch = (input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      const answer = own(input, init);
      const at = url.indexOf('/invoke/');
      if (at < 0) return answer;
      const entry = {
        name: url.slice(at + '/invoke/'.length),
        sent: performance.timeOrigin + performance.now(),
        answered: 0,
      };
      noted.push(entry);
      answer.then(
        () => {
          entry.answered = performance.timeOrigin + performance.now();
        },
        () => undefined,
      );
      return answer;
    };
  });
}

/**
 * The commands noted by `timeInvokes` in the page, in order, their moments on this process's
 * `performance.now()` clock (`answered` 0 while unanswered).
 */
export async function invokeTimes(page) {
  const noted = await page.evaluate(() => window.__invokes ?? []);
  return noted.map(({ name, sent, answered }) => ({
    name,
    sent: sent - performance.timeOrigin,
    answered: answered === 0 ? 0 : answered - performance.timeOrigin,
  }));
}

/**
 * Clicks the element and answers when the page received the click, on this process's
 * `performance.now()` clock: the event's own time (both clocks count from the wall clock's epoch),
 * not the moment the automation began the checks it makes before clicking.
 */
export async function timedClick(page, locator) {
  await locator.evaluate((element) => {
    element.addEventListener(
      'click',
      (event) => {
        window.__clickedAt = performance.timeOrigin + event.timeStamp;
      },
      { capture: true, once: true },
    );
  });
  await locator.click();
  const at = await page.evaluate(() => window.__clickedAt);
  return at - performance.timeOrigin;
}

/** A mouse drag over the element `picture`, between two points given as fractions of its size. */
export async function drag(page, picture, from, to) {
  const box = await page.locator(picture).boundingBox();
  const at = ([fx, fy]) => [box.x + fx * box.width, box.y + fy * box.height];
  const [x0, y0] = at(from);
  const [x1, y1] = at(to);
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move((x0 + x1) / 2, (y0 + y1) / 2, { steps: 4 });
  await page.mouse.move(x1, y1, { steps: 4 });
  await page.mouse.up();
}

// The words of `words` that stand in `text`: raw, or JSON-escaped as \uXXXX (either case).
export function wordsIn(text, words) {
  const forms = (word) => {
    const escaped = [...word].map((ch) => `\\u${ch.codePointAt(0).toString(16).padStart(4, '0')}`).join('');
    return [word, escaped, escaped.toUpperCase().replaceAll('\\U', '\\u')];
  };
  return words.filter((word) => forms(word).some((form) => text.includes(form)));
}

export async function setSchoolSettings(core, schoolName) {
  const settings = await core.call('settings_get');
  await core.call('settings_set', {
    next: {
      ...settings,
      profile: { ...settings.profile, schoolName },
      ai: { ...settings.ai, defaultProvider: 'claude-cli' },
      workbench: {
        model: 'auto',
        lowfx: false,
        showSent: false,
        closeToTray: true,
        memoShortcut: 'Ctrl+Alt+M',
        trayHinted: false,
        picks: {},
        autoUpdate: true,
        ...settings.workbench,
        guided: true,
      },
    },
  });
}

// Saves the students ([grade, ban, no, name] each, school year 2026) and a class of them
// through the bridge; answers the class and the students by name.
export async function saveClass(core, { students, ...fields }) {
  const saved = [];
  for (const [grade, ban, no, name] of students) {
    saved.push(await core.call('student_save', { input: { name, schoolYear: 2026, grade, ban, no } }));
  }
  const cls = await core.call('class_save', {
    input: { kind: 'homeroom', schoolYear: 2026, grade: 2, ...fields, memberIds: saved.map((s) => s.id) },
  });
  return { cls, students: saved, byName: Object.fromEntries(saved.map((s) => [s.name, s])) };
}

// A second program (the script's first argument) on its own fresh data folder `dir`, beside the
// test's own: answers {core, tokens, quit()}; quit() asks it to end and kills it after ten seconds.
// The caller quits it before the test ends.
export async function startAnotherProgram(dir, { args = [] } = {}) {
  mkdirSync(dir, { recursive: true });
  const tokensFile = join(dir, 'bridge.json');
  const child = startProgram(process.argv[2], args, dir, tokensFile);
  try {
    const tokens = await bridgeTokens(tokensFile);
    const core = bridge(tokens);
    const quit = async () => {
      await core.call('window_control', { input: { action: 'quit' } }).catch(() => undefined);
      const end = await Promise.race([child.exited, sleep(10000).then(() => 'timeout')]);
      if (end === 'timeout') child.kill('SIGKILL');
    };
    return { core, tokens, quit };
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  }
}

export async function runBrowserTest(name, body, { args = [], env = () => ({}), keyring = false } = {}) {
  const program = process.argv[2];
  if (!program) {
    console.error(`usage: node ${name}.test.mjs <mireudam>`);
    process.exit(2);
  }
  const dir = mkdtempSync(join(tmpdir(), `mrd-${name}-`));
  const tokensFile = join(dir, 'bridge.json');
  const results = [];
  const check = async (title, run) => {
    try {
      await run();
      results.push(`ok - ${title}`);
    } catch (error) {
      results.push(
        `not ok - ${title}\n  ${String(error?.stack ?? error)
          .split('\n')
          .join('\n  ')}`,
      );
    }
  };
  const browsers = [];
  const launchChromium = async () => {
    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
    browsers.push(browser);
    return browser;
  };

  const extra = env(dir);
  if (keyring && keyring.secrets) {
    const seed = join(dir, 'keyring-seed.tsv');
    writeFileSync(seed, keyring.secrets.map((row) => `${row.join('\t')}\n`).join(''), { mode: 0o600 });
    extra.MRD_KEYRING_SEED = seed;
  }
  const started = () => {
    const child = startProgram(program, args, dir, tokensFile, extra, keyring);
    return { pid: child.pid, exited: child.exited, kill: () => child.kill('SIGKILL') };
  };
  let running = started();
  let core;
  // Waits for the running program's end; kills it after ten seconds.
  const ended = async () => {
    const end = await Promise.race([running.exited, sleep(10000).then(() => 'timeout')]);
    if (end !== 'timeout') return true;
    running.kill();
    return false;
  };
  const restart = async () => {
    await core?.call('window_control', { input: { action: 'quit' } }).catch(() => undefined);
    if (!(await ended())) throw new Error('the program did not end after window_control quit');
    core = undefined;
    rmSync(tokensFile, { force: true });
    running = started();
    const tokens = await bridgeTokens(tokensFile);
    core = bridge(tokens);
    return { core, tokens, exited: running.exited };
  };
  // The tokens file's contents when it names a process other than the running one.
  const otherProcess = () => {
    try {
      const named = JSON.parse(readFileSync(tokensFile, 'utf8'));
      return named.pid && named.pid !== running.pid ? named : null;
    } catch {
      return null;
    }
  };
  const follow = (tokens) => {
    running = {
      pid: tokens.pid,
      exited: processEnd(tokens.pid),
      kill: () => {
        try {
          process.kill(tokens.pid, 'SIGKILL');
        } catch {
          // already gone
        }
      },
    };
    core = bridge(tokens);
    return { core, tokens };
  };
  const followRestart = async () => follow(await waitFor('the restarted program', otherProcess, 60000));
  try {
    const tokens = await bridgeTokens(tokensFile);
    if (tokens.pid) running.pid = tokens.pid;
    core = bridge(tokens);
    await body({ core, tokens, launchChromium, check, exited: running.exited, restart, followRestart, dir });
  } catch (error) {
    results.push(`not ok - set-up\n  ${String(error?.stack ?? error)}`);
  } finally {
    // A program that restarted itself while no one followed it is ended too.
    const unfollowed = otherProcess();
    if (unfollowed) {
      await core?.call('window_control', { input: { action: 'quit' } }).catch(() => undefined);
      await ended();
      follow(unfollowed);
    }
    await core?.call('window_control', { input: { action: 'quit' } }).catch(() => undefined);
    for (const browser of browsers) await browser.close().catch(() => undefined);
    if (!(await ended())) results.push('not ok - the program ended after window_control quit');
    rmSync(dir, { recursive: true, force: true });
  }
  console.log(results.join('\n'));
  process.exit(results.some((line) => line.startsWith('not ok')) ? 1 : 0);
}
