// Browser test of personal pictures on a PC that reads Korean text (Debian's Tesseract with its
// Korean data), with the fake AI service as the connected OpenRouter model: an added personal
// picture asks whose work it is (it is masked through a scan first) while, attached to a message,
// it is left out with its line (no picture sent); and, with the scan status rewritten to say no
// scan road, the consent sheet's masked reading, where the core paints out every name and number
// of the rendered page before a picture leaves it.
//
//   node picturesOcr.test.mjs <path of the mireudam program> <path of fake_ai_server>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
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
const PAGES = join(dirname(fileURLToPath(import.meta.url)), '../../../tests/fixtures/ocr/pages');
const roster = JSON.parse(readFileSync(join(PAGES, 'roster.json'), 'utf8'));
const sidecar = JSON.parse(readFileSync(join(PAGES, 'bordered.json'), 'utf8'));
const SCHOOL = roster.school;
const TEACHER = '정담임';
const NAMES = roster.students.map((s) => s.name);
const SECRET_WORDS = [...NAMES, ...NAMES.map((n) => n.slice(1)), SCHOOL, TEACHER];
const shelf = '.right-panel .shelf';
const menu = '.ctx-menu';
const consent = '[role="dialog"][aria-label="사진·스캔본을 AI로 읽을까요?"]';
const personalSheet = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';
const whoAsks = '[role="dialog"][aria-label="누구 과제인가요?"]';
const row = (id) => `${shelf} .file-row[data-file-id="${id}"]`;
const rowNamed = (name) => `${shelf} .file-row[data-file-id]:has(.file-name:text-is("${name}"))`;
const menuItem = (label) => `${menu} .menu-item:has(.menu-label:text-is("${label}"))`;
const sent = (log, name, from = 0) => log.slice(from).filter((e) => e.name === name);
const picturesOf = (text) => [...text.matchAll(/data:image\/jpeg;base64,([A-Za-z0-9+/=]+)/g)].map((m) => m[1]);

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

// A file dropped on a folder of the shelf, answered "예" (it holds personal information).
async function addPersonal(page, core, folder, file) {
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
  await page.waitForSelector(rowNamed(file.name), { timeout: 60000 });
  return (await core.call('file_list')).find((m) => m.name === file.name && !m.deletedAt);
}

async function openPage(browser, core, tokens, rewrite) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  const problems = await watch(page);
  const log = requestLog(page);
  if (rewrite)
    await page.route('**/invoke/scan_status', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ocr: false }) }),
    );
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await sleep(500);
  await tidyUp(page);
  await openShelf(page);
  return { page, problems, log };
}

await runBrowserTest(
  'pictures-ocr',
  async ({ core, tokens, launchChromium, check, dir }) => {
    assert.ok(fakeProgram, 'usage: node picturesOcr.test.mjs <mireudam> <fake_ai_server>');
    const fake = await startFakeAi(fakeProgram, dir, {
      persona: 'openai',
      generate: [{ text: '고마워요. 자료를 참고할게요.' }],
      generateIf: [{ contains: '학교 문서', answers: [{ text: '과학 탐구 활동지 학번 이름 칸' }] }],
      models: [
        {
          body: JSON.stringify({
            data: [{ id: 'vision/test', name: 'vision/test', architecture: { input_modalities: ['text', 'image'] } }],
          }),
        },
      ],
      key: [{ body: JSON.stringify({ data: { label: 'test', limit: null, usage: 0, is_free_tier: false } }) }],
    });
    try {
      await setSchoolSettings(core, SCHOOL);
      const settings = await core.call('settings_get');
      await core.call('settings_set', {
        next: {
          ...settings,
          profile: { ...settings.profile, teacherName: TEACHER },
          ai: {
            ...settings.ai,
            defaultProvider: 'openai-compat',
            openaiCompatBaseUrl: `http://127.0.0.1:${fake.port}/v1`,
            models: { 'openai-compat': 'vision/test' },
            scope: 'draft_allowed',
          },
        },
      });
      const home = await saveClass(core, {
        name: '2학년 3반',
        ban: 3,
        students: roster.students.map((s) => [2, 3, s.number, s.name]),
      });
      assert.equal((await core.call('scan_status')).ocr, true, 'this PC reads Korean text');
      const browser = await launchChromium();

      await check(
        'a personal picture is masked through a scan first; an attachment not confirmed is left out',
        async () => {
          const { page, problems, log } = await openPage(browser, core, tokens, false);
          const photo = await addPersonal(page, core, `class:${home.cls.id}`, {
            name: '상담 활동지.jpg',
            bytes: readFileSync(join(PAGES, 'bordered.jpg')),
            type: 'image/jpeg',
          });
          // The add asks whose work it is by itself; put off, nothing is scanned or sent.
          await page.waitForSelector(whoAsks, { timeout: 20000 });
          await page.click(`${whoAsks} button:text-is("나중에")`);
          await page.waitForSelector(whoAsks, { state: 'detached' });
          assert.equal(sent(log, 'scan_start').length, 0);
          const button = page.locator(`${row(photo.id)} button:text-is("가리고 읽기")`);
          await button.waitFor();
          assert.ok(await button.isEnabled());
          await page.click(`${row(photo.id)} .file-name`, { button: 'right' });
          await page.waitForSelector(menu);
          assert.notEqual(await page.locator(menuItem('이 PC에서 가리고 읽기')).getAttribute('aria-disabled'), 'true');
          await screenshot(page, 'pictures-ocr-scan-first');
          await page.keyboard.press('Escape');

          await page.click('.student-row >> nth=0');
          await page.waitForSelector('.composer-field');
          await page.evaluate((id) => {
            const transfer = new DataTransfer();
            transfer.setData('application/x-mrd-file', id);
            const target = document.querySelector('.centre');
            for (const kind of ['dragenter', 'dragover', 'drop'])
              target.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: transfer }));
          }, photo.id);
          await page.waitForSelector('.attach-cards .attach-card');
          const from = log.length;
          await page.fill('.composer-field', '이 활동지를 정리해 줘');
          await page.press('.composer-field', 'Enter');
          // As an attachment it is scanned quietly and shown painted first; closing that review
          // leaves it out.
          await page.waitForSelector('[role="dialog"][aria-label="스캔 살펴보기"] button:text-is("보내기")', {
            timeout: 120000,
          });
          await page.keyboard.press('Escape');
          await page.waitForSelector(':text("상담 활동지.jpg · 가리지 못해 빼고 보냈어요")', { timeout: 60000 });
          await screenshot(page, 'pictures-ocr-left-out');
          assert.equal(sent(log, 'material_transcribe', from).length, 0);
          assert.equal(fake.bodies().flatMap((b) => picturesOf(b.body ?? '')).length, 0);
          assert.deepEqual(await problems(), []);
          await page.context().close();
        },
      );

      await check('masked page by page: every name and number painted out before the picture leaves', async () => {
        const { page, problems, log } = await openPage(browser, core, tokens, true);
        const photo = await addPersonal(page, core, `class:${home.cls.id}`, {
          name: '가릴 활동지.jpg',
          bytes: readFileSync(join(PAGES, 'bordered.jpg')),
          type: 'image/jpeg',
        });
        const answers = [];
        page.on('response', async (response) => {
          if (!response.url().endsWith('/invoke/material_transcribe')) return;
          answers.push(await response.json().catch(() => null));
        });
        const before = fake.bodies().length;
        const from = log.length;
        await page.click(`${row(photo.id)} button:text-is("가리고 읽기")`);
        await page.waitForSelector(consent);
        const text = await page.locator(consent).innerText();
        assert.ok(text.includes('이름은 이 PC에서 먼저 가려요.'), text);
        assert.ok(text.includes('손글씨 이름은 못 찾을 수 있어요.'), text);
        await screenshot(page, 'pictures-ocr-consent');
        await page.click(`${consent} button:text-is("알고 읽기")`);
        await waitFor('read', () => answers.length === 1, 120000);
        const input = sent(log, 'material_transcribe', from)[0].args.input;
        assert.equal(input.consentUnmasked, false);
        const masked = answers.reduce((sum, a) => sum + (a?.masked ?? 0), 0);
        assert.ok(masked > 0, 'names were masked');
        await waitFor(
          'the note',
          async () => (await page.locator(row(photo.id)).getAttribute('title')).endsWith(` · 이름 ${masked}곳 가림`),
          30000,
        );

        // Every name and number rectangle of the page, mapped into the part pictures the fake got.
        const pictures = fake
          .bodies()
          .slice(before)
          .flatMap((b) => picturesOf(b.body ?? ''));
        assert.equal(pictures.length, input.parts.length);
        const boxes = sidecar.items.filter((item) => item.kind === 'name' || item.kind === 'number').map((i) => i.box);
        const [pageWidth] = sidecar.size;
        const means = await page.evaluate(
          async ({ pictures, parts, boxes, pageWidth }) => {
            const out = [];
            for (let i = 0; i < pictures.length; i++) {
              const bytes = Uint8Array.from(atob(pictures[i]), (c) => c.charCodeAt(0));
              const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
              const canvas = document.createElement('canvas');
              canvas.width = bitmap.width;
              canvas.height = bitmap.height;
              const ctx = canvas.getContext('2d');
              ctx.drawImage(bitmap, 0, 0);
              const scale = bitmap.width / pageWidth;
              for (const [x, y, w, h] of boxes) {
                const top = Math.max(y, parts[i].top);
                const bottom = Math.min(y + h, parts[i].bottom);
                if (bottom - top < 4) continue;
                const sx = Math.round(x * scale);
                const sy = Math.round((top - parts[i].top) * scale);
                const data = ctx.getImageData(
                  sx,
                  sy,
                  Math.max(1, Math.round(w * scale)),
                  Math.max(1, Math.round((bottom - top) * scale)),
                ).data;
                let sum = 0;
                for (let p = 0; p < data.length; p += 4)
                  sum += (77 * data[p] + 150 * data[p + 1] + 29 * data[p + 2]) >> 8;
                out.push(sum / (data.length / 4));
              }
              bitmap.close();
              canvas.width = 0;
              canvas.height = 0;
            }
            return out;
          },
          { pictures, parts: input.parts, boxes, pageWidth },
        );
        assert.ok(means.length >= boxes.length, `${means.length} rectangles for ${boxes.length} boxes`);
        for (const mean of means) assert.ok(mean < 40, `a rectangle's mean grey ${mean}`);

        // Tesseract reads none of the roster's names in what was sent.
        pictures.forEach((picture, i) => {
          const file = join(dir, `sent-${i}.jpg`);
          writeFileSync(file, Buffer.from(picture, 'base64'));
          const read = execFileSync('tesseract', [file, 'stdout', '-l', 'kor'], {
            encoding: 'utf8',
            stdio: ['ignore', 'pipe', 'ignore'],
          });
          assert.deepEqual(wordsIn(read, NAMES), [], `tesseract read ${read}`);
        });
        const bodies = fake
          .bodies()
          .map((b) => b.body ?? '')
          .join('\n');
        assert.deepEqual(wordsIn(bodies, SECRET_WORDS), []);
        assert.deepEqual(await problems(), []);
      });
    } finally {
      fake.stop();
    }
  },
  { keyring: { secrets: [['kr.mireudam.app', 'openai-compat', 'sk-test-key']] } },
);
