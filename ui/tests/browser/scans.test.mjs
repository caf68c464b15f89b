// Browser test of scan runs on a PC that reads Korean text (Debian's Tesseract with its Korean
// data): the question "누구 과제인가요?" that an add of a personal picture opens by itself, the
// run page by page with its badge, bar and toasts (the next page prepared while one is sent),
// the stored rate, stopping from the row and from the menu, the run resumed after a restart,
// a locked PDF, and the places that open the review or start a scan again.
//
//   node scans.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { lockedPdf, scanPdf } from '../support/pdfWriter.mjs';
import {
  requestLog,
  runBrowserTest,
  saveClass,
  screenshot,
  setSchoolSettings,
  sleep,
  waitFor,
  watch,
} from './harness.mjs';

const PAGES = join(dirname(fileURLToPath(import.meta.url)), '../../../tests/fixtures/scan/pages');
const roster = JSON.parse(readFileSync(join(PAGES, 'roster.json'), 'utf8'));
const picture = (name) => ({ bytes: readFileSync(join(PAGES, `${name}.jpg`)), width: 1240, height: 1754 });
const [HEADER1, HEADER2, HEADER3, FOLLOW] = ['form_header1', 'form_header2', 'form_header3', 'form_follow'].map(
  picture,
);
// The two students' form: 홍길동's two pages, then 김민준's.
const TWO_STUDENTS = () => Buffer.from(scanPdf([HEADER1, FOLLOW, HEADER2, FOLLOW]));

const shelf = '.right-panel .shelf';
const menu = '.ctx-menu';
const who = '.sheet-layer [role="dialog"][aria-label="누구 과제인가요?"]';
const review = '[role="dialog"][aria-label="스캔 살펴보기"]';
const personalSheet = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';
const notice = '.notice .notice-text';
const row = (id) => `${shelf} .file-row[data-file-id="${id}"]`;
const rowNamed = (name) => `${shelf} .file-row[data-file-id]:has(.file-name:text-is("${name}"))`;
const menuItem = (label) => `${menu} .menu-item:has(.menu-label:text-is("${label}"))`;
const choice = (label) => `${who} .who-choice:has(.who-label:text-is("${label}"))`;
const sent = (log, name, from = 0) => log.slice(from).filter((e) => e.name === name);
const inputOf = (entry) => entry.args?.input ?? entry.args;

async function openShelf(page) {
  if (!(await page.locator(shelf).isVisible())) await page.click('.right-tab:text-is("보관함")');
  await page.waitForSelector(shelf);
  const closed = page.locator(`${shelf} [aria-expanded="false"] > .folder-head`);
  for (let i = 0; i < 20 && (await closed.count()) > 0; i++) await closed.first().click();
}

// A file dropped on a folder of the shelf, answered "예" (it holds personal information); the
// question of whose work it is opens by itself.
async function addPersonal(page, folder, file) {
  await openShelf(page);
  const data = Buffer.from(file.bytes).toString('base64');
  await page.evaluate(
    ({ selector, name, type, data }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name, { type }));
      const target = document.querySelector(selector);
      for (const kind of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    },
    { selector: `${shelf} [data-drop-folder="${folder}"] > .folder-head`, name: file.name, type: file.type, data },
  );
  await page.waitForSelector(personalSheet);
  await page.click(`${personalSheet} button:text-is("예")`);
  await page.waitForSelector(who, { timeout: 60000 });
}

async function chooseClass(page, label) {
  const shown = () =>
    page.evaluate(() => document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent);
  if ((await shown()) === label) return;
  await page.click('button[aria-label="반 고르기"]');
  await page.click(`[role="option"]:has(.picker-label:text-is("${label}"))`);
  await waitFor(label, async () => (await shown()) === label);
  await sleep(300);
}

const pdf = (name, bytes) => ({ name, bytes, type: 'application/pdf' });

// Holds the answers of one command: `hold(n)` keeps the n-th call (from 1) until `release()`.
function holder(page, command) {
  let calls = 0;
  let held = null;
  let target = 0;
  let seen = null;
  const api = {
    hold(n) {
      target = calls + n;
      seen = new Promise((resolve) => (api.arrived = resolve));
      return seen;
    },
    release: () => held?.(),
  };
  page.route(`**/invoke/${command}`, async (route) => {
    calls += 1;
    if (calls === target) {
      await new Promise((resolve) => {
        held = resolve;
        api.arrived?.();
      });
      held = null;
    }
    await route.continue().catch(() => undefined);
  });
  return api;
}

await runBrowserTest('scans', async ({ core: firstCore, tokens: firstTokens, launchChromium, check, restart }) => {
  let core = firstCore;
  let tokens = firstTokens;
  await setSchoolSettings(core, roster.school);
  const settings = await core.call('settings_get');
  // An AI that reads pictures is chosen (nothing is sent to it here).
  await core.call('settings_set', {
    next: {
      ...settings,
      ai: { ...settings.ai, defaultProvider: 'openai-compat', openaiCompatBaseUrl: 'http://127.0.0.1:9/v1' },
    },
  });
  const home = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: roster.students.map((s) => [2, 3, s.number, s.name]),
  });
  const empty = await core.call('class_save', {
    input: { kind: 'homeroom', schoolYear: 2026, grade: 2, ban: 9, name: '2학년 9반', memberIds: [] },
  });
  assert.equal((await core.call('scan_status')).ocr, true, 'this PC reads Korean text');
  const folder = `class:${home.cls.id}`;
  const browser = await launchChromium();

  const openPage = async ({ allow = [], rewrite = false } = {}) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    const page = await context.newPage();
    const problems = await watch(page, allow);
    const log = requestLog(page);
    // Every notice text shown, in order (a notice lives for a few seconds only).
    await page.addInitScript(() => {
      window.__notices = [];
      new MutationObserver(() => {
        for (const node of document.querySelectorAll('.notice .notice-text')) {
          const text = node.textContent;
          if (window.__notices.at(-1) !== text) window.__notices.push(text);
        }
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    if (rewrite)
      await page.route('**/invoke/scan_status', (route) =>
        route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ocr: false }) }),
      );
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await sleep(300);
    await chooseClass(page, '2학년 3반');
    await openShelf(page);
    return { page, problems, log };
  };
  const fileNamed = async (name) => (await core.call('file_list')).find((m) => m.name === name && !m.deletedAt);
  const start = async (page) => {
    await page.click(`${who} button:text-is("시작")`);
    await page.waitForSelector(who, { state: 'detached' });
  };
  const noticeText = (page) =>
    page
      .locator(notice)
      .textContent({ timeout: 500 })
      .catch(() => '');
  const notices = (page) => page.evaluate(() => window.__notices);

  // The first run's file, waiting for its review afterwards.
  let twoStudents = null;

  await check('the question offers what fits the file and the roster', async () => {
    const { page, problems, log } = await openPage();
    await addPersonal(page, folder, { name: '한 장 과제.jpg', bytes: HEADER1.bytes, type: 'image/jpeg' });
    const text = await page.locator(who).innerText();
    assert.ok(text.includes('「한 장 과제.jpg」') && text.includes('1쪽'), text);
    assert.equal(await page.locator(choice('여러 학생')).count(), 0);
    assert.equal(await page.locator(choice('한 학생')).getAttribute('aria-checked'), 'true');
    const startButton = page.locator(`${who} button:text-is("시작")`);
    assert.ok(await startButton.isDisabled());
    const options = await page.locator(`${who} select option`).allTextContents();
    assert.deepEqual(
      options.slice(1),
      roster.students.map((s) => `${s.number}번 ${s.name}`),
    );
    await page.selectOption(`${who} select`, { label: `7번 김민준` });
    assert.ok(await startButton.isEnabled());
    await screenshot(page, 'scans-question-one');
    await page.click(`${who} button:text-is("나중에")`);
    await page.waitForSelector(who, { state: 'detached' });

    // A class without students: only "반 전체" and "모름" can start; Escape cancels.
    await chooseClass(page, '2학년 9반');
    await addPersonal(page, `class:${empty.id}`, { name: '빈 반 과제.jpg', bytes: HEADER2.bytes, type: 'image/jpeg' });
    assert.ok((await page.locator(who).innerText()).includes('반 명단이 비어 있어요.'));
    assert.ok(await startButton.isDisabled());
    for (const [label, startable] of [
      ['반 전체', true],
      ['한 학생', false],
      ['모름', true],
    ]) {
      await page.click(choice(label));
      assert.equal(await startButton.isEnabled(), startable, label);
    }
    await screenshot(page, 'scans-question-empty-roster');
    await page.keyboard.press('Escape');
    await page.waitForSelector(who, { state: 'detached' });
    assert.equal(sent(log, 'scan_start').length, 0, 'a cancelled question starts nothing');
    assert.deepEqual(await problems(), []);
    await page.context().close();
  });

  await check('a run page by page: badge, bar, toasts, the next page prepared meanwhile, the stored rate', async () => {
    const { page, problems, log } = await openPage();
    const times = [];
    const trace = [];
    page.on('request', (r) => {
      if (r.url().includes('/invoke/')) trace.push(`${Date.now()} > ${r.url().split('/').pop()}`);
      if (r.url().endsWith('/invoke/scan_page')) times.push({ at: Date.now(), kind: 'send' });
    });
    page.on(
      'requestfinished',
      (r) => r.url().includes('/invoke/') && trace.push(`${Date.now()} < ${r.url().split('/').pop()}`),
    );
    page.on('requestfinished', (r) => {
      if (r.url().endsWith('/invoke/scan_page')) times.push({ at: Date.now(), kind: 'answer' });
      if (r.url().endsWith('/invoke/scan_start')) times.push({ at: Date.now(), kind: 'started' });
    });
    const starts = holder(page, 'scan_start');
    const pages = holder(page, 'scan_page');
    await addPersonal(page, folder, pdf('두 학생 과제.pdf', TWO_STUDENTS()));
    const text = await page.locator(who).innerText();
    assert.ok(text.includes('4쪽'), text);
    const first = page.locator(`${who} .who-choice`).first();
    assert.equal(await first.locator('.who-label').textContent(), '여러 학생');
    assert.equal(await first.getAttribute('aria-checked'), 'true');
    assert.equal(await page.inputValue(`${who} input[aria-label="학생마다"]`), '2');
    await page.click(`${who} .who-absent-toggle`);
    const others = roster.students.filter((s) => s.number !== 3 && s.number !== 7);
    for (const s of others) await page.check(`${who} .who-absent label:has-text("${s.number}번 ${s.name}") input`);
    assert.equal(await page.locator(`${who} .who-absent-toggle`).textContent(), `안 낸 학생 ${others.length}명`);
    assert.equal(await page.locator(`${who} .who-sum`).textContent(), '2명 × 2쪽 = 4쪽');
    await screenshot(page, 'scans-question-order');
    const held = starts.hold(1);
    await start(page);
    await held;
    twoStudents = await fileNamed('두 학생 과제.pdf');
    const badge = page.locator(`${row(twoStudents.id)} .file-scan-badge`);
    await waitFor('기다림', async () => (await badge.textContent().catch(() => '')) === '기다림');
    const assign = inputOf(sent(log, 'scan_start')[0]).assign;
    assert.deepEqual(assign, {
      kind: 'order',
      per: 2,
      absent: others.map((s) => home.byName[s.name].id),
    });
    const second = pages.hold(2);
    starts.release();
    await second;
    await waitFor('1/4쪽', async () => (await badge.textContent().catch(() => '')) === '1/4쪽');
    assert.equal(await page.locator(`${row(twoStudents.id)} progress`).getAttribute('value'), '1');
    assert.equal(await page.locator(`${row(twoStudents.id)} progress`).getAttribute('max'), '4');
    assert.ok((await notices(page)).includes('두 학생 과제 · 살펴보는 중'), (await notices(page)).join('\n'));
    await screenshot(page, 'scans-row-running');
    pages.release();
    await waitFor('the summary', async () => (await noticeText(page)).startsWith('두 학생 과제 · 2명 맞춤'), 120000);
    assert.equal(await page.locator('.notice button').textContent(), '열기');
    await screenshot(page, 'scans-summary');
    const pageCalls = sent(log, 'scan_page').map(inputOf);
    assert.deepEqual(
      pageCalls.map((p) => [p.page, p.total]),
      [
        [1, 4],
        [2, 4],
        [3, 4],
        [4, 4],
      ],
    );
    assert.ok(pageCalls.every((p) => p.id === twoStudents.id && typeof p.image === 'string' && p.parts.length > 0));
    assert.ok(sent(log, 'scan_finish').length === 1 && inputOf(sent(log, 'scan_finish')[0]).id === twoStudents.id);
    // One at a time, each sent soon after the previous answer (its picture was drawn meanwhile).
    const sends = times.filter((t) => t.kind === 'send').map((t) => t.at);
    const answers = times.filter((t) => t.kind === 'answer').map((t) => t.at);
    const startedAt = times.find((t) => t.kind === 'started').at;
    const preparation = sends[0] - startedAt;
    for (let n = 1; n < 4; n++) {
      assert.ok(sends[n] >= answers[n - 1], `page ${n + 1} sent after page ${n} answered`);
      assert.ok(
        sends[n] - answers[n - 1] < preparation,
        `page ${n + 1} ${sends[n] - answers[n - 1]} ms after the answer, page 1 took ${preparation} ms\n${trace.join('\n')}`,
      );
    }
    const rate = await page.evaluate(() => localStorage.getItem('mrd.scanRate'));
    assert.match(rate ?? '', /^\d+\.\d\d$/);
    await waitFor('the waiting badge', async () =>
      /^확인 기다림/.test(
        (await page
          .locator(`${row(twoStudents.id)} .file-scan-review`)
          .textContent()
          .catch(() => '')) ?? '',
      ),
    );
    await screenshot(page, 'scans-row-waiting');

    // A run of two pages leaves the stored rate alone.
    await addPersonal(page, folder, pdf('두 쪽 과제.pdf', Buffer.from(scanPdf([HEADER3, FOLLOW]))));
    await page.click(choice('한 학생'));
    await page.selectOption(`${who} select`, { label: '11번 박서연' });
    await start(page);
    await waitFor('the second summary', async () => (await noticeText(page)).startsWith('두 쪽 과제 ·'), 120000);
    assert.equal(await page.evaluate(() => localStorage.getItem('mrd.scanRate')), rate);
    assert.deepEqual(await problems(), []);
    await page.context().close();
  });

  await check('stopping from the row and from the menu', async () => {
    // The held page's answer arrives after the stop and may be refused by then.
    const { page, problems, log } = await openPage({ allow: [/scan_page/, /scan_page/] });
    const pages = holder(page, 'scan_page');
    await addPersonal(page, folder, pdf('멈출 과제.pdf', TWO_STUDENTS()));
    await page.click(choice('모름'));
    const file = async () => fileNamed('멈출 과제.pdf');
    for (const how of ['row', 'menu']) {
      const from = log.length;
      const second = pages.hold(2);
      if (how === 'row') await start(page);
      else {
        await page.click(`${row((await file()).id)} button:text-is("가리고 읽기")`);
        await page.waitForSelector(who);
        await page.click(choice('모름'));
        await start(page);
      }
      await second;
      const id = (await file()).id;
      if (how === 'row') await page.click(`${row(id)} .file-scan button:text-is("멈추기")`);
      else {
        await page.click(`${row(id)} .file-name`, { button: 'right' });
        await page.waitForSelector(menu);
        await screenshot(page, 'scans-menu-running');
        await page.click(menuItem('살펴보기 멈추기'));
      }
      await waitFor('the badge gone', async () => (await page.locator(`${row(id)} .file-scan`).count()) === 0);
      await waitFor('scan_stop', () => sent(log, 'scan_stop', from).length === 1);
      assert.deepEqual(sent(log, 'scan_stop', from)[0].args, { id });
      pages.release();
      await sleep(1500);
      assert.equal(sent(log, 'scan_page', from).length, 2, `${how}: no third page`);
      assert.ok(!(await page.locator('.notice.err').isVisible()), `${how}: no error toast`);
    }
    assert.deepEqual(await problems(), []);
    await page.context().close();
  });

  await check('a run left after page 2 is resumed once after the restart', async () => {
    const { page, log } = await openPage();
    const pages = holder(page, 'scan_page');
    await addPersonal(page, folder, pdf('이어 할 과제.pdf', TWO_STUDENTS()));
    await page.click(`${who} .who-absent-toggle`);
    const others = roster.students.filter((s) => s.number !== 3 && s.number !== 7);
    for (const s of others) await page.check(`${who} .who-absent label:has-text("${s.number}번 ${s.name}") input`);
    const third = pages.hold(3);
    await start(page);
    await third;
    const assign = inputOf(sent(log, 'scan_start')[0]).assign;
    const left = await fileNamed('이어 할 과제.pdf');
    assert.equal(left.scanState?.step, 'running');
    await page.context().close();
    ({ core, tokens } = await restart());
    const again = await openPage();
    await waitFor('the resumed start', () => sent(again.log, 'scan_start').length === 1, 30000);
    assert.deepEqual(inputOf(sent(again.log, 'scan_start')[0]), { id: left.id, assign });
    await waitFor('the run toast', async () =>
      (await notices(again.page)).some((text) => text.startsWith('이어 할 과제 · 살펴보는 중')),
    );
    await screenshot(again.page, 'scans-resumed');
    // Answered, not only sent: a finishing still under way when this page closes leaves the
    // material at step running, and the next check's page would resume it.
    await waitFor(
      'the end of the run',
      () => sent(again.log, 'scan_finish').length === 1 && sent(again.log, 'scan_finish')[0].status === 200,
      120000,
    );
    await chooseClass(again.page, '2학년 9반');
    await chooseClass(again.page, '2학년 3반');
    await sleep(1000);
    assert.equal(sent(again.log, 'scan_start').length, 1, 'queued once per page life');
    assert.deepEqual(await again.problems(), []);
    await again.page.context().close();
  });

  await check('a locked PDF tells how to unlock it and leaves no job', async () => {
    const bytes = Buffer.from(lockedPdf());
    const token = await core.call('upload_begin');
    const upload = await fetch(`${core.base}/invoke/upload_chunk`, {
      method: 'POST',
      headers: {
        'content-type': 'application/octet-stream',
        'x-window-token': tokens.tokens.main,
        'x-token': token,
        'x-offset': '0',
      },
      body: bytes,
    });
    assert.ok(upload.ok, await upload.text());
    const locked = await core.call('material_add', {
      input: {
        classId: home.cls.id,
        name: '잠긴 과제.pdf',
        kind: 'pdf',
        size: bytes.length,
        pages: 1,
        status: 'needs-ai',
        scan: 'scan',
        text: '',
      },
      upload: token,
      personal: true,
    });
    const { page, problems, log } = await openPage();
    await page.click(`${row(locked.id)} button:text-is("가리고 읽기")`);
    await page.waitForSelector(who);
    await page.click(choice('모름'));
    await start(page);
    // Opening the document loads the PDF module and its worker first: slow in a loaded sanitizer build.
    await waitFor(
      'the sentence',
      async () =>
        (await notices(page)).includes(
          '암호를 푼 파일로 다시 넣어 주세요. PDF 보기 프로그램에서 「인쇄 → PDF로 저장」하면 암호 없는 파일이 돼요.',
        ),
      60000,
    );
    await waitFor('scan_stop', () => sent(log, 'scan_stop').length === 1);
    assert.equal(sent(log, 'scan_page').length, 0);
    assert.equal(await page.locator(`${row(locked.id)} .file-scan, ${row(locked.id)} .file-scan-badge`).count(), 0);
    await screenshot(page, 'scans-locked');
    assert.deepEqual(await problems(), []);
    await page.context().close();
  });

  await check('the entry points: a running scan told, a waiting one reviewed, looking again', async () => {
    // A second page opened before the scan starts (so nothing is left to resume there) sees it
    // running once it reads the files again.
    const other = await openPage();
    const { page, problems, log } = await openPage();
    const pages = holder(page, 'scan_page');
    await addPersonal(page, folder, pdf('읽는 중 과제.pdf', TWO_STUDENTS()));
    await page.click(choice('모름'));
    const second = pages.hold(2);
    await start(page);
    await second;
    const running = await fileNamed('읽는 중 과제.pdf');
    await chooseClass(other.page, '2학년 9반');
    await chooseClass(other.page, '2학년 3반');
    await openShelf(other.page);
    await other.page.waitForSelector(`${row(running.id)} .file-scan-badge:text-is("기다림")`);
    await other.page.click(`${row(running.id)} .file-name`, { button: 'right' });
    await other.page.waitForSelector(menu);
    await other.page.click(menuItem('이 PC에서 가리고 읽기'));
    await waitFor('the toast', async () => (await notices(other.page)).includes('살펴보는 중이에요.'));
    assert.equal(sent(other.log, 'scan_start').length, 0);
    assert.deepEqual(await other.problems(), []);
    await other.page.context().close();
    pages.release();
    await waitFor('the run', () => sent(log, 'scan_finish')[0]?.status === 200, 120000);

    const waiting = await fileNamed('두 학생 과제.pdf');
    assert.equal(waiting.scanState?.step, 'waiting');
    // A waiting scan: its badge button, the menu's "확인하고 보내기", "가리고 읽기" of the
    // file whose run just ended, and a message's chip.
    const opened = async (how, from) => {
      await waitFor(`${how}: scan_result`, () => sent(log, 'scan_result', from).length === 1);
      await page.waitForSelector(review, { timeout: 20000 });
      await screenshot(page, `scans-review-from-${how}`);
      await page.keyboard.press('Escape');
      await page.waitForSelector(review, { state: 'detached' });
    };
    for (const how of ['badge', 'menu']) {
      const from = log.length;
      if (how === 'badge') await page.click(`${row(waiting.id)} .file-scan-review`);
      else {
        await page.click(`${row(waiting.id)} .file-name`, { button: 'right' });
        await page.waitForSelector(menu);
        await screenshot(page, 'scans-menu-waiting');
        await page.click(menuItem('확인하고 보내기'));
      }
      await opened(how, from);
    }
    const ended = await fileNamed('읽는 중 과제.pdf');
    if (ended.scanState?.step === 'waiting') {
      const from = log.length;
      await page.click(`${row(ended.id)} button:text-is("가리고 읽기")`).catch(async () => {
        await page.click(`${row(ended.id)} .file-name`, { button: 'right' });
        await page.click(menuItem('확인하고 보내기'));
      });
      await opened('read', from);
    }
    await page.click(`${row(waiting.id)} .file-name`, { button: 'right' });
    await page.waitForSelector(menu);
    await page.click(menuItem('다시 읽기'));
    await page.waitForSelector(who);
    assert.ok((await page.locator(who).innerText()).includes('「두 학생 과제.pdf」'));
    await screenshot(page, 'scans-look-again');
    await page.click(`${who} button:text-is("나중에")`);
    assert.deepEqual(await problems(), []);
    await page.context().close();

    // A teacher message that carries the waiting file shows its check button beside the chip.
    const first = home.students.find((s) => s.no === 3);
    await core.call('chat_save', {
      input: {
        target: { kind: 'student', studentId: first.id, chatId: `01HZ${'Z'.repeat(20)}01` },
        messages: [
          {
            id: 'm0000001',
            at: '2026-04-01T09:00:00.000Z',
            role: 'me',
            text: '과제 정리',
            files: [{ id: waiting.id, name: waiting.name }],
          },
        ],
        profile: {},
        idk: 0,
      },
    });
    const chat = await openPage();
    const check = chat.page.locator('.file-chip-check');
    await check.waitFor({ timeout: 20000 });
    await screenshot(chat.page, 'scans-chip');
    const from = chat.log.length;
    await check.click();
    await waitFor('chip: scan_result', () => sent(chat.log, 'scan_result', from).length === 1);
    await chat.page.waitForSelector(review, { timeout: 20000 });
    await chat.page.keyboard.press('Escape');
    assert.deepEqual(await chat.problems(), []);
    await chat.page.context().close();

    // Without OCR on this PC: "다시 읽기" says so and a new personal picture starts no scan.
    const plain = await openPage({ rewrite: true });
    await plain.page.click(`${row(waiting.id)} .file-name`, { button: 'right' });
    await plain.page.waitForSelector(menu);
    await plain.page.click(menuItem('다시 읽기'));
    await waitFor('the toast', async () => (await notices(plain.page)).includes('이 PC에서는 글자를 읽을 수 없어요.'));
    await openShelf(plain.page);
    const data = HEADER3.bytes.toString('base64');
    await plain.page.evaluate(
      ({ selector, data }) => {
        const transfer = new DataTransfer();
        transfer.items.add(
          new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], '읽지 않을 사진.jpg', { type: 'image/jpeg' }),
        );
        const target = document.querySelector(selector);
        for (const kind of ['dragenter', 'dragover', 'drop'])
          target.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      },
      { selector: `${shelf} [data-drop-folder="${folder}"] > .folder-head`, data },
    );
    await plain.page.waitForSelector(personalSheet);
    await plain.page.click(`${personalSheet} button:text-is("예")`);
    await plain.page.waitForSelector(rowNamed('읽지 않을 사진.jpg'), { timeout: 60000 });
    await sleep(1500);
    assert.equal(await plain.page.locator(who).count(), 0);
    assert.equal(sent(plain.log, 'scan_start').length, 0);
    assert.deepEqual(await plain.problems(), []);
    await plain.page.context().close();
  });
});
