// Browser test of the masked reading of scanned pages against the real core, which reads the
// rendered pages with Debian's Tesseract and its Korean data, with the fake AI service as the
// connected OpenRouter model for pictures. "보내기" of a scan review sends the confirmed page
// batch in one `material_transcribe` call with no picture from the page; a group left out in the
// review stays out of the call; a failed call reads the file list again; a personal picture
// attached to a message is scanned quietly and shown painted before it goes, or left out.
//
//   node masked-reading.test.mjs <path of the mireudam program> <path of fake_ai_server>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { scanPdf } from '../support/pdfWriter.mjs';
import {
  drag,
  requestLog,
  runBrowserTest,
  saveClass,
  screenshot,
  setSchoolSettings,
  sleep,
  startFakeAi,
  waitFor,
  watch,
  wordsIn,
} from './harness.mjs';

const fakeProgram = process.argv[3];
const here = dirname(fileURLToPath(import.meta.url));
const SCAN_PAGES = join(here, '../../../tests/fixtures/scan/pages');
const OCR_PAGES = join(here, '../../../tests/fixtures/ocr/pages');
const roster = JSON.parse(readFileSync(join(SCAN_PAGES, 'roster.json'), 'utf8'));
const SCHOOL = roster.school;
const TEACHER = '정담임';
const NAMES = roster.students.map((s) => s.name);
const SECRET_WORDS = [...NAMES, ...NAMES.map((n) => n.slice(1)), SCHOOL, TEACHER];
const READ_TEXT = '과학 탐구 활동지 관찰 기록 정리';
const MODEL = 'vision/test';
const shelf = '.right-panel .shelf';
const sheet = '[role="dialog"][aria-label="스캔 살펴보기"]';
const personalSheet = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';
const who = '[role="dialog"][aria-label="누구 과제인가요?"]';
const row = (id) => `${shelf} .file-row[data-file-id="${id}"]`;
const rowNamed = (name) => `${shelf} .file-row[data-file-id]:has(.file-name:text-is("${name}"))`;
const sent = (log, name, from = 0) => log.slice(from).filter((e) => e.name === name);
// The message's exchange: a plain turn or an agent run.
const turns = (log, from = 0) => log.slice(from).filter((e) => e.name === 'chat_turn' || e.name === 'chat_agent');
// The JPEG pictures of a recorded body (JSON may escape their slashes).
const picturesOf = (text) =>
  [...text.replaceAll('\\/', '/').matchAll(/data:image\/jpeg;base64,([A-Za-z0-9+/=]+)/g)].map((m) => m[1]);
// An answer of the AI service that calls one tool.
const toolCall = (name, args) => ({
  body: JSON.stringify({
    model: MODEL,
    choices: [
      {
        message: {
          role: 'assistant',
          content: '',
          tool_calls: [{ id: `call-${name}`, type: 'function', function: { name, arguments: JSON.stringify(args) } }],
        },
      },
    ],
  }),
});
// A recorded request's JSON body, or null.
const parsedBody = (recorded) => {
  try {
    return JSON.parse(recorded.body ?? '');
  } catch {
    return null;
  }
};
// The text of a chat message's content (a string, or a list of parts).
const textOf = (content) =>
  typeof content === 'string' ? content : (content ?? []).map((part) => part?.text ?? '').join('\n');
const batchInput = (pages, total = 4) => ({
  page: pages[0],
  total,
  image: '',
  parts: [],
  consentUnmasked: false,
  batch: true,
  pages,
});

async function openShelf(page) {
  if (!(await page.locator(shelf).isVisible())) await page.click('.right-tab:text-is("보관함")');
  await page.waitForSelector(shelf);
  const closed = page.locator(`${shelf} [aria-expanded="false"] > .folder-head`);
  for (let i = 0; i < 20 && (await closed.count()) > 0; i++) await closed.first().click();
}

async function tidyUp(page) {
  for (let i = 0; i < 3 && (await page.locator('.sheet-layer, .ctx-menu').count()) > 0; i++) {
    await page.keyboard.press('Escape');
    await sleep(200);
  }
}

// A scan made through the bridge for a stored scanned PDF: its rendered pages one after another,
// the finish.
async function scanThroughBridge(core, material, { pages, assign }) {
  await core.call('scan_start', { input: { id: material.id, assign } });
  for (let i = 0; i < pages.length; i++) {
    const image = readFileSync(`${pages[i]}.jpg`).toString('base64');
    await core.call('scan_page', { input: { id: material.id, page: i + 1, total: pages.length, image, parts: [] } });
  }
  const finished = await core.call('scan_finish', { input: { id: material.id } });
  return { id: material.id, report: finished.report };
}

// The fake AI service with its own answers, connected as the chosen OpenRouter model.
async function connectFake(core, dir, generate) {
  const fake = await startFakeAi(fakeProgram, dir, {
    persona: 'openai',
    generate,
    models: [
      {
        body: JSON.stringify({
          data: [{ id: MODEL, name: MODEL, architecture: { input_modalities: ['text', 'image'] } }],
        }),
      },
    ],
    key: [{ body: JSON.stringify({ data: { label: 'test', limit: null, usage: 0, is_free_tier: false } }) }],
  });
  const settings = await core.call('settings_get');
  await core.call('settings_set', {
    next: {
      ...settings,
      profile: { ...settings.profile, teacherName: TEACHER },
      ai: {
        ...settings.ai,
        defaultProvider: 'openai-compat',
        openaiCompatBaseUrl: `http://127.0.0.1:${fake.port}/v1`,
        models: { 'openai-compat': MODEL },
        scope: 'draft_allowed',
      },
    },
  });
  return fake;
}

async function openPage(browser, core, tokens, allow = []) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const problems = await watch(page, allow);
  const log = requestLog(page);
  const answers = [];
  page.on('response', async (response) => {
    if (!response.url().endsWith('/invoke/material_transcribe')) return;
    answers.push(await response.json().catch(() => null));
  });
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await sleep(500);
  await tidyUp(page);
  await openShelf(page);
  return { page, problems, log, answers };
}

// Every text the row showed while the test waited, gathered in the page.
async function watchTexts(page, selector) {
  const key = `seen${Math.random().toString(36).slice(2)}`;
  await page.evaluate(
    ({ selector, key }) => {
      const seen = (window[key] = new Set());
      const look = () => {
        for (const el of document.querySelectorAll(selector)) seen.add(el.innerText);
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
      look();
    },
    { selector, key },
  );
  return () => page.evaluate((key) => [...window[key]], key);
}

const sidecarOf = (folder, name) => JSON.parse(readFileSync(join(folder, `${name}.json`), 'utf8'));
const previewOf = async (page, n) => {
  const src = await page.locator(`${sheet} .scan-look-page[data-page="${n}"] img`).getAttribute('src');
  return src.slice('data:image/jpeg;base64,'.length);
};

// "보내기" in the review: the sheet closes and the turn starts after one confirmation that keeps
// the pages without saving the form, and one reading; answers that reading's calls.
async function sendReviewed(page, log, from, turnTimeout) {
  await page.click(`${sheet} button:text-is("보내기")`);
  await page.waitForSelector(sheet, { state: 'detached', timeout: 30000 });
  await waitFor('the turn', () => turns(log, from).length > 0, turnTimeout);
  const confirm = sent(log, 'scan_confirm', from);
  assert.equal(confirm.length, 1);
  assert.equal(confirm[0].args.input.keep, true);
  assert.equal(confirm[0].args.input.saveForm, false);
  const calls = sent(log, 'material_transcribe', from);
  assert.equal(calls.length, 1);
  return calls;
}

// The mean grey of each rectangle ([x, y, w, h] in `size` pixels) of a base64 JPEG.
const meanGreys = (page, image, size, rects) =>
  page.evaluate(
    async ({ image, size, rects }) => {
      const bytes = Uint8Array.from(atob(image), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
      const canvas = document.createElement('canvas');
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      const sx = bitmap.width / size[0];
      const sy = bitmap.height / size[1];
      return rects.map(([x, y, w, h]) => {
        const data = ctx.getImageData(
          Math.round(x * sx),
          Math.round(y * sy),
          Math.max(1, Math.round(w * sx)),
          Math.max(1, Math.round(h * sy)),
        ).data;
        let sum = 0;
        for (let p = 0; p < data.length; p += 4) sum += (77 * data[p] + 150 * data[p + 1] + 29 * data[p + 2]) >> 8;
        return sum / (data.length / 4);
      });
    },
    { image, size, rects },
  );

// How well a received picture matches a run of rows of a check picture: the received picture is
// scaled to the check picture's width (both then shrunk alike to at most `width` pixels across),
// and the best Pearson correlation of its grey levels with a run of the check picture's rows is
// taken over every row offset. A run without any contrast (blank paper: the correlation has no
// value there) matches a received picture just as blank and as light. Answers {score, offset} for
// each check picture, the offset in the check picture's own rows, with `flat` for a blank received
// picture and `last`, the offset at which it would end on the check picture's last row.
const rowRunMatch = (page, picture, checks, width = 240) =>
  page.evaluate(
    async ({ picture, checks, width }) => {
      const decode = async (image) => {
        const bytes = Uint8Array.from(atob(image), (c) => c.charCodeAt(0));
        return createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
      };
      const greys = (bitmap, w, h) => {
        const canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        const ctx = canvas.getContext('2d');
        ctx.imageSmoothingQuality = 'high';
        ctx.drawImage(bitmap, 0, 0, w, h);
        const data = ctx.getImageData(0, 0, w, h).data;
        const out = new Float64Array(w * h);
        for (let i = 0; i < out.length; i++)
          out[i] = 0.299 * data[i * 4] + 0.587 * data[i * 4 + 1] + 0.114 * data[i * 4 + 2];
        return out;
      };
      // Grey levels that spread less than this are blank.
      const FLAT = 2;
      const part = await decode(picture);
      const answers = [];
      for (const check of checks) {
        const whole = await decode(check);
        const w = Math.min(width, whole.width);
        const shrink = w / whole.width;
        const ch = Math.max(1, Math.round(whole.height * shrink));
        // The part at the check picture's width, then shrunk by the same factor.
        const ph = Math.min(ch, Math.max(1, Math.round(((part.height * whole.width) / part.width) * shrink)));
        const c = greys(whole, w, ch);
        const r = greys(part, w, ph);
        whole.close();
        const n = ph * w;
        let rs = 0;
        for (let i = 0; i < n; i++) rs += r[i];
        const rm = rs / n;
        let rv = 0;
        for (let i = 0; i < n; i++) rv += (r[i] - rm) ** 2;
        const rFlat = Math.sqrt(rv / n) < FLAT;
        let best = { score: -1, offset: -1 };
        for (let offset = 0; offset + ph <= ch; offset++) {
          const base = offset * w;
          let cs = 0;
          for (let i = 0; i < n; i++) cs += c[base + i];
          const cm = cs / n;
          let num = 0;
          let cv = 0;
          for (let i = 0; i < n; i++) {
            const d = c[base + i] - cm;
            num += (r[i] - rm) * d;
            cv += d * d;
          }
          const cFlat = Math.sqrt(cv / n) < FLAT;
          const score = rFlat || cFlat ? (rFlat && cFlat && Math.abs(rm - cm) < 8 ? 1 : 0) : num / Math.sqrt(rv * cv);
          if (score > best.score) best = { score, offset: Math.round(offset / shrink) };
        }
        // Where the part would start if it ended at the check picture's last row.
        const last = Math.round((ch - ph) / shrink);
        answers.push({ ...best, flat: rFlat, last });
      }
      part.close();
      return answers;
    },
    { picture, checks, width },
  );

async function toConfirm(page, id) {
  await page.click(`${row(id)} .file-scan-review`);
  await page.waitForSelector(`${sheet} .scan-step`);
  const main = page.locator(`${sheet} .sheet-actions .btn.primary`);
  await main.click();
  await page.waitForSelector(`${sheet} button:text-is("보내기")`);
}

const noteOf = (answers) => {
  const masked = answers.reduce((sum, a) => sum + (a?.masked ?? 0), 0);
  const restored = answers.reduce((sum, a) => sum + (a?.restored ?? 0), 0);
  return `AI가 읽음${masked > 0 ? ` · 이름 ${masked}곳 가림` : ''}${restored > 0 ? ` · ${restored}곳 이름 되살림` : ''}`;
};

// What the fake received leaks no roster, teacher or school name, in its bodies or (read back by
// Tesseract) its pictures.
function assertNoLeak(fake, dir, tag) {
  const bodies = fake
    .bodies()
    .map((b) => b.body ?? '')
    .join('\n');
  assert.deepEqual(wordsIn(bodies, SECRET_WORDS), [], `${tag}: names in the bodies`);
  picturesOf(bodies).forEach((picture, i) => {
    const file = join(dir, `${tag}-${i}.jpg`);
    writeFileSync(file, Buffer.from(picture, 'base64'));
    const read = execFileSync('tesseract', [file, 'stdout', '-l', 'kor'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    assert.deepEqual(wordsIn(read, NAMES), [], `${tag}: tesseract read ${read}`);
  });
  return picturesOf(bodies).length;
}

// A file dropped on a folder of the shelf, answered "예" (it holds personal information); the
// question of whose work it is closed, so no scan starts.
async function addPersonal(page, core, folder, file) {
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
  await page.waitForSelector(rowNamed(file.name), { timeout: 60000 });
  await page.waitForSelector(who, { timeout: 60000 });
  await page.keyboard.press('Escape');
  await page.waitForSelector(who, { state: 'detached' });
  return (await core.call('file_list')).find((m) => m.name === file.name && !m.deletedAt);
}

async function attachAndSend(page, id, text, student = 0) {
  await page.click(`.student-row >> nth=${student}`);
  await page.waitForSelector('.composer-field');
  await page.evaluate((id) => {
    const transfer = new DataTransfer();
    transfer.setData('application/x-mrd-file', id);
    const target = document.querySelector('.centre');
    for (const kind of ['dragenter', 'dragover', 'drop'])
      target.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: transfer }));
  }, id);
  await page.waitForSelector('.attach-cards .attach-card');
  await page.fill('.composer-field', text);
  await page.press('.composer-field', 'Enter');
}

await runBrowserTest(
  'masked-reading',
  async ({ core, tokens, launchChromium, check, dir }) => {
    assert.ok(fakeProgram, 'usage: node masked-reading.test.mjs <mireudam> <fake_ai_server>');
    await setSchoolSettings(core, SCHOOL);
    const home = await saveClass(core, {
      name: '2학년 3반',
      ban: 3,
      students: roster.students.map((s) => [2, 3, s.number, s.name]),
    });
    assert.equal((await core.call('scan_status')).ocr, true, 'this PC reads Korean text');
    const id = (name) => home.byName[name].id;
    const formPages = ['form_header1', 'form_follow', 'form_header2', 'form_follow'].map((p) => join(SCAN_PAGES, p));
    // The two scanned PDFs stored with their originals through the page; the question of whose
    // work they are closed, so the scans below are the test's own.
    const browser = await launchChromium();
    const stored = {};
    {
      const { page } = await openPage(browser, core, tokens);
      const bytes = Buffer.from(
        scanPdf(formPages.map((p) => ({ bytes: readFileSync(`${p}.jpg`), width: 1240, height: 1754 }))),
      );
      for (const name of ['과학 활동지.pdf', '쪽마다 학생.pdf'])
        stored[name] = await addPersonal(page, core, `class:${home.cls.id}`, { name, bytes, type: 'application/pdf' });
      await page.context().close();
    }
    const ordered = await scanThroughBridge(core, stored['과학 활동지.pdf'], {
      pages: formPages,
      assign: { kind: 'order', per: 2, absent: roster.students.slice(2).map((s) => id(s.name)) },
    });
    // One page a student, so that page 2 has a group of its own.
    const single = await scanThroughBridge(core, stored['쪽마다 학생.pdf'], {
      pages: formPages,
      assign: { kind: 'order', per: 1, absent: roster.students.slice(4).map((s) => id(s.name)) },
    });
    let fake = await connectFake(core, dir, [{ text: READ_TEXT, delayMs: 1500 }]);
    try {
      await check('"보내기" reads the confirmed batch in one call without a picture', async () => {
        const { page, problems, log, answers } = await openPage(browser, core, tokens);
        await toConfirm(page, ordered.id);
        // Every page's check picture in "가린 모습", its name and number cells dark.
        const look = page.locator(`${sheet} [role="tab"]:has-text("가린 모습")`);
        if ((await look.count()) > 0 && (await look.getAttribute('aria-selected')) !== 'true') await look.click();
        await page.waitForSelector(`${sheet} .scan-look-page[data-page="1"] img`, { timeout: 60000 });
        for (let i = 0; i < 3 && (await page.locator(`${sheet} button:text-is("다음 쪽 보기")`).count()) > 0; i++) {
          await page.click(`${sheet} button:text-is("다음 쪽 보기")`);
          await sleep(1500);
        }
        await waitFor(
          'four check pictures',
          async () => (await page.locator(`${sheet} .scan-look-page img`).count()) === 4,
          60000,
        );
        const shown = {};
        for (let n = 1; n <= 4; n++) shown[n] = await previewOf(page, n);
        for (const [n, name] of [
          [1, 'form_header1'],
          [3, 'form_header2'],
        ]) {
          const sidecar = sidecarOf(SCAN_PAGES, name);
          const rects = sidecar.items.filter((i) => i.kind === 'name' || i.kind === 'number').map((i) => i.box);
          for (const grey of await meanGreys(page, shown[n], sidecar.size, rects))
            assert.ok(grey < 60, `page ${n}: a rectangle's mean grey ${grey}`);
        }
        await screenshot(page, 'masked-reading-review');
        const seen = await watchTexts(page, `${row(ordered.id)} .file-reading, ${row(ordered.id)}`);
        const from = log.length;
        await page.click(`${sheet} button:text-is("보내기")`);
        await page.waitForSelector(sheet, { state: 'detached', timeout: 30000 });
        await waitFor('the answer', () => answers.length === 1, 120000);
        const calls = sent(log, 'material_transcribe', from);
        assert.equal(calls.length, 1);
        assert.deepEqual(calls[0].args.input, { id: ordered.id, ...batchInput([1, 2, 3, 4]) });
        assert.equal(sent(log, 'scan_confirm', from).length, 1);
        const note = noteOf(answers);
        await waitFor(
          'the read note',
          async () => ((await page.locator(row(ordered.id)).getAttribute('title')) ?? '').includes(note),
          30000,
        );
        const texts = await seen();
        assert.ok(
          texts.some((t) => t.includes('읽는 중 0/4')),
          `the row showed ${JSON.stringify(texts)}`,
        );
        await screenshot(page, 'masked-reading-read');
        assert.ok((await core.call('material_text', { id: ordered.id })).includes(READ_TEXT));
        // The core sent its own painted pages, and nothing of the roster: each picture received is
        // a run of rows of a check picture the teacher saw.
        assert.ok(assertNoLeak(fake, dir, 'batch') >= 4, 'the painted pages reached the fake');
        // One request a page (the pages go side by side, so in any order), each page cut in its
        // parts; every part of a request matches a run of rows of one and the same check picture.
        const requests = fake
          .bodies()
          .map((b) => picturesOf(b.body ?? ''))
          .filter((pictures) => pictures.length > 0);
        assert.equal(requests.length, 4, 'one request for each page of the batch');
        const checks = [1, 2, 3, 4].map((n) => shown[n]);
        for (const [i, pictures] of requests.entries()) {
          const scores = [];
          for (const picture of pictures) scores.push(await rowRunMatch(page, picture, checks));
          // The first part is the top of its page and the last one its bottom.
          const inPlace = (j, m) =>
            m.flat ||
            Math.abs(m.offset - (j === 0 ? 0 : m.last)) <= 0.02 * (m.last + 1) ||
            (j !== 0 && j !== scores.length - 1);
          const matched = checks.some((_, k) =>
            scores.every((against, j) => against[k].score >= 0.9 && inPlace(j, against[k])),
          );
          assert.ok(matched, `request ${i}: ${pictures.length} parts scored ${JSON.stringify(scores)}`);
        }
        assert.deepEqual(await problems(), []);
        await page.context().close();
      });

      await check(
        'a group left out stays out; a failed call reads the file list; after a reload one call',
        async () => {
          fake.stop();
          fake = await connectFake(core, dir, [{ status: 500, body: '{"error":{"message":"server down"}}' }]);
          // The failed call is the one command answered with an error.
          let { page, problems, log } = await openPage(browser, core, tokens, [
            /status of \d+.*\/invoke\/material_transcribe/u,
          ]);
          await toConfirm(page, single.id);
          const who = page.locator(`${sheet} [role="tab"]:has-text("누구 쪽")`);
          if ((await who.count()) > 0) await who.click();
          const all = page.locator(`${sheet} .scan-who > button`);
          if ((await page.locator(`${sheet} .scan-who tr:has(td:text-is("2쪽"))`).count()) === 0) await all.click();
          await page
            .locator(`${sheet} .scan-who tr:has(td:text-is("2쪽")) select.scan-picker`)
            .selectOption('__exclude');
          await waitFor('the choice sent', () => sent(log, 'scan_choose').length > 0, 20000);
          await sleep(300);
          await screenshot(page, 'masked-reading-left-out');
          const from = log.length;
          await page.click(`${sheet} button:text-is("보내기")`);
          await page.waitForSelector(sheet, { state: 'detached', timeout: 30000 });
          await waitFor('the file list after the failed call', () => sent(log, 'file_list', from).length > 0, 120000);
          const names = log.slice(from).map((e) => e.name);
          assert.ok(names.lastIndexOf('file_list') > names.indexOf('material_transcribe'), names.join(' '));
          assert.deepEqual(sent(log, 'material_transcribe', from)[0].args.input, {
            id: single.id,
            ...batchInput([1, 3, 4]),
          });
          await page.waitForSelector('.notice[data-tone="err"], .notice.err, [role="status"]', { timeout: 20000 });
          await screenshot(page, 'masked-reading-failed');
          assert.deepEqual(await problems(), []);
          await page.context().close();

          fake.stop();
          fake = await connectFake(core, dir, [{ text: READ_TEXT }]);
          ({ page, problems, log } = await openPage(browser, core, tokens));
          const again = log.length;
          await page.click(`${row(single.id)} button:text-is("가리고 읽기")`);
          await waitFor('the batch call', () => sent(log, 'material_transcribe', again).length > 0, 30000);
          await sleep(500);
          assert.equal(await page.locator('.sheet-layer').count(), 0, 'no sheet opens');
          const calls = sent(log, 'material_transcribe', again);
          assert.equal(calls.length, 1);
          assert.deepEqual(calls[0].args.input, { id: single.id, ...batchInput([1, 3, 4]) });
          await waitFor(
            'read',
            async () => ((await page.locator(row(single.id)).getAttribute('title')) ?? '').includes('AI가 읽음'),
            120000,
          );
          assertNoLeak(fake, dir, 'again');
          assert.deepEqual(await problems(), []);
          await page.context().close();
        },
      );

      await check('a personal photo attached to a message is scanned quietly and shown before it goes', async () => {
        fake.stop();
        // The run lists the class's files that have text in the order they came, so the
        // attachment, read just before it, comes last.
        let label = 1;
        for (const m of await core.call('file_list'))
          if (
            m.classId === home.cls.id &&
            !m.deletedAt &&
            (await core.call('material_text', { id: m.id }).catch(() => '')).trim()
          )
            label++;
        const file = `자료${label}`;
        fake = await connectFake(core, dir, [
          { text: READ_TEXT },
          toolCall('read_file', { file, part: 'all' }),
          { text: '정리했어요.' },
        ]);
        const { page, problems, log } = await openPage(browser, core, tokens);
        const photo = await addPersonal(page, core, `class:${home.cls.id}`, {
          name: '상담 활동지.jpg',
          bytes: readFileSync(join(OCR_PAGES, 'bordered.jpg')),
          type: 'image/jpeg',
        });
        // The scan's start held back a moment, so the waiting line shows.
        await page.route('**/invoke/scan_start', async (route) => {
          await sleep(1200);
          await route.continue();
        });
        const seen = await watchTexts(page, '.centre');
        const notices = await watchTexts(page, '.notice-text');
        const from = log.length;
        await attachAndSend(page, photo.id, '이 활동지를 정리해 줘');
        // The review opens on its confirm step showing the painted page ("가린 모습" chosen when
        // the step offers both views).
        await page.waitForSelector(`${sheet} .scan-look-page img`, { timeout: 120000 });
        const tabs = page.locator(`${sheet} [role="tab"][aria-selected="true"]`);
        if ((await tabs.count()) > 0) assert.ok((await tabs.innerText()).startsWith('가린 모습'));
        assert.equal(await page.locator(`${sheet} button:text-is("뒤로")`).count(), 1);
        await screenshot(page, 'masked-reading-attachment-review');
        const starts = sent(log, 'scan_start', from);
        assert.equal(starts.length, 1);
        assert.deepEqual(starts[0].args.input.assign, { kind: 'unknown' });
        const texts = (await seen()).join('\n');
        assert.ok(texts.includes('이름 가릴 차례 기다리는 중'), texts);
        assert.ok(texts.includes('이름 가리는 중 · 1/1쪽'), texts);
        const toasts = await notices();
        assert.ok(!toasts.some((t) => t.includes('상담 활동지')), `no toast of the quiet scan: ${toasts.join(' / ')}`);
        assert.equal(
          picturesOf(
            fake
              .bodies()
              .map((b) => b.body ?? '')
              .join('\n'),
          ).length,
          0,
        );

        const calls = await sendReviewed(page, log, from, 120000);
        const names = log.slice(from).map((e) => e.name);
        assert.equal(calls[0].args.input.batch, true);
        assert.ok(names.indexOf('scan_confirm') < names.indexOf('material_transcribe'), names.join(' '));
        const turnAt = names.findIndex((n) => n === 'chat_turn' || n === 'chat_agent');
        assert.ok(names.indexOf('material_transcribe') < turnAt, names.join(' '));
        // The turn is an agent run: its request names the attachment, and the page's text the
        // batch call stored reaches the AI as the answer of the file tool it calls. The fake's
        // requests come in order: the page's pictures, the run, the run after the tool.
        const runs = await waitFor(
          "the run's request after the file tool",
          () => {
            const asked = fake.bodies().map((b, at) => ({ at, body: parsedBody(b) }));
            const agent = asked.filter((r) => (r.body?.tools ?? []).some((t) => t.function?.name === 'read_file'));
            return agent.length >= 2 ? { asked, agent } : null;
          },
          60000,
        );
        const pictureAt = runs.asked.findIndex((r) => picturesOf(JSON.stringify(r.body ?? '')).length > 0);
        assert.ok(pictureAt >= 0 && pictureAt < runs.agent[0].at, 'the page was read before the run');
        const said = runs.agent[0].body.messages.map((m) => textOf(m.content)).join('\n');
        assert.ok(said.includes(`[이 메시지에 붙인 파일] ${file} 「상담 활동지.jpg」`), said);
        // The file tool answers the stored text under its page heading.
        const answered = runs.agent[1].body.messages
          .filter((m) => m.role === 'tool')
          .map((m) => textOf(m.content).trimEnd());
        assert.deepEqual(answered, [`[1쪽]\n${READ_TEXT}`]);
        assert.ok((await core.call('material_text', { id: photo.id })).includes(READ_TEXT));
        assertNoLeak(fake, dir, 'attached');
        await screenshot(page, 'masked-reading-attachment-sent');

        // Attached again, the file (now with its batch) goes without a scan or a review.
        await sleep(3000);
        const again = log.length;
        await attachAndSend(page, photo.id, '한 번 더 정리해 줘');
        await waitFor('the second turn', () => turns(log, again).length > 0, 120000);
        assert.equal(sent(log, 'scan_start', again).length, 0);
        assert.equal(await page.locator(sheet).count(), 0, 'no review the second time');
        await page.unroute('**/invoke/scan_start');
        assert.deepEqual(await problems(), []);
        await page.context().close();
      });

      await check('closing the review leaves the attachment out and no picture goes', async () => {
        fake.stop();
        fake = await connectFake(core, dir, [{ text: '고마워요. 참고할게요.' }]);
        const { page, problems, log } = await openPage(browser, core, tokens);
        const photo = await addPersonal(page, core, `class:${home.cls.id}`, {
          name: '닫을 활동지.jpg',
          bytes: readFileSync(join(OCR_PAGES, 'bordered.jpg')),
          type: 'image/jpeg',
        });
        const from = log.length;
        await attachAndSend(page, photo.id, '이 활동지를 보고 답해 줘', 1);
        await page.waitForSelector(`${sheet} button:text-is("보내기")`, { timeout: 120000 });
        await page.keyboard.press('Escape');
        await page.waitForSelector(':text("닫을 활동지.jpg · 가리지 못해 빼고 보냈어요")', { timeout: 60000 });
        await waitFor('the turn', () => turns(log, from).length > 0, 60000);
        assert.equal(sent(log, 'material_transcribe', from).length, 0);
        assert.equal(sent(log, 'scan_confirm', from).length, 0);
        assert.equal(
          picturesOf(
            fake
              .bodies()
              .map((b) => b.body ?? '')
              .join('\n'),
          ).length,
          0,
        );
        assertNoLeak(fake, dir, 'closed');
        await screenshot(page, 'masked-reading-attachment-closed');
        assert.deepEqual(await problems(), []);
        await page.context().close();
      });

      await check('a form-and-scribbles PDF goes without the page that cannot be masked', async () => {
        // A form whose header the core finds leaves its scribbles page out; on a form without
        // labels the teacher draws the number and name cells first, the pages are searched again
        // with them and both go, painted, with no line.
        const cases = [
          { name: '낙서 섞인 양식.pdf', form: 'form_header1', draw: false, pages: [1], line: true },
          { name: '칸만 있는 양식.pdf', form: 'form_unlabelled', draw: true, pages: [1, 2], line: false },
        ];
        for (const [i, { name, form, draw, pages, line }] of cases.entries()) {
          fake.stop();
          fake = await connectFake(core, dir, [{ text: READ_TEXT }, { text: '받았어요.' }]);
          const { page, problems, log } = await openPage(browser, core, tokens);
          const pdf = await addPersonal(page, core, `class:${home.cls.id}`, {
            name,
            bytes: Buffer.from(
              scanPdf(
                [join(SCAN_PAGES, form), join(OCR_PAGES, 'scribbles')].map((p) => ({
                  bytes: readFileSync(`${p}.jpg`),
                  width: 1240,
                  height: 1754,
                })),
              ),
            ),
            type: 'application/pdf',
          });
          const seen = await watchTexts(page, '.centre');
          const from = log.length;
          await attachAndSend(page, pdf.id, '이 양식도 정리해 줘', 2 + i);
          const sidecar = sidecarOf(SCAN_PAGES, form);
          if (draw) {
            const picture = `${sheet} .scan-picture.drawing img`;
            await page.waitForSelector(picture, { timeout: 120000 });
            const [width, height] = sidecar.size;
            const cells = sidecar.items.filter((item) => item.kind === 'cell').map((item) => item.box);
            for (const [[x, y, w, h], drawn] of [
              [cells[0], 'number'],
              [cells[1], 'name'],
            ]) {
              await drag(page, picture, [x / width, y / height], [(x + w) / width, (y + h) / height]);
              await page.waitForSelector(`${sheet} .scan-box.${drawn}`);
            }
            await page.click(`${sheet} button:text-is("이 칸으로 찾기")`);
          }
          // The confirm step shows every page that goes, painted.
          await page.waitForSelector(`${sheet} button:text-is("보내기")`, { timeout: 120000 });
          await waitFor(
            'the check pictures',
            async () => (await page.locator(`${sheet} .scan-look-page img`).count()) === pages.length,
            60000,
          );
          assert.equal(sent(log, 'scan_start', from)[0].args.input.assign.kind, 'unknown');
          const rects = sidecar.items
            .filter((item) => item.kind === 'name' || item.kind === 'number')
            .map((item) => item.box);
          for (const grey of await meanGreys(page, await previewOf(page, 1), sidecar.size, rects))
            assert.ok(grey < 60, `${name}: a cell's mean grey ${grey}`);
          await screenshot(page, `masked-reading-attachment-pdf-${i + 1}`);
          const calls = await sendReviewed(page, log, from, 60000);
          assert.deepEqual(calls[0].args.input, { id: pdf.id, ...batchInput(pages, 2) });
          const said = `${name} · 1쪽은 가릴 수 없어 빼고 보냈어요`;
          if (line) await page.waitForSelector(`:text("${said}")`, { timeout: 60000 });
          else {
            await sleep(1000);
            const texts = (await seen()).join('\n');
            assert.ok(!texts.includes(`${name} ·`), texts);
          }
          // Each page that went, in its two parts.
          const requests = fake
            .bodies()
            .map((b) => picturesOf(b.body ?? ''))
            .filter((pictures) => pictures.length > 0);
          assert.deepEqual(
            requests.map((pictures) => pictures.length),
            pages.map(() => 2),
          );
          assertNoLeak(fake, dir, `pdf-${i + 1}`);
          await screenshot(page, `masked-reading-attachment-pdf-${i + 1}-sent`);
          assert.deepEqual(await problems(), []);
          await page.context().close();
        }
      });
    } finally {
      fake.stop();
    }
  },
  { keyring: { secrets: [['kr.mireudam.app', 'openai-compat', 'sk-test-key']] } },
);
