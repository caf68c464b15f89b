// Browser test of photos and scanned PDFs read by the AI in the page, on the trial's seeded
// pictures and files of its own, with the fake AI service as the connected OpenRouter model:
// the clipboard bridge that cannot read pictures, a plain picture read at once, the consent
// sheet and its memory, a ten-page scan read page by page with its progress, stop, a broken page
// and "이어 읽기", the cuts of tall pictures, picture attachments read before a message goes, and
// the AI work a running reading holds back. This PC has no OCR here (an empty Tesseract data
// folder), so a personal picture goes only with the teacher's consent.
//
//   node pictures.test.mjs <path of the mireudam program> <path of fake_ai_server>
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { picturePdf } from '../support/pdfWriter.mjs';
import { requestLog, runBrowserTest, screenshot, sleep, startFakeAi, waitFor, watch, wordsIn } from './harness.mjs';

const fakeProgram = process.argv[3];
const shelf = '.right-panel .shelf';
const menu = '.ctx-menu';
const consent = '[role="dialog"][aria-label="사진·스캔본을 AI로 읽을까요?"]';
const personalSheet = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';
const row = (id) => `${shelf} .file-row[data-file-id="${id}"]`;
const rowNamed = (name) => `${shelf} .file-row[data-file-id]:has(.file-name:text-is("${name}"))`;
const menuItem = (label) => `${menu} .menu-item:has(.menu-label:text-is("${label}"))`;
const BOARD = '미적분Ⅰ 판서 (10월 28일).png';
const WORKSHEET = '수학탐구부 활동지.png';
const MODEL = 'vision/test';
const HELD = 120000;
const PAGE_TEXT = (n) => `쪽 글 ${n}번째 줄`;
const BOARD_TEXT = '적분 기호와 넓이 구하기 판서';
const transcribing = (n) => `학교 문서 ${n}쪽`;
const sent = (log, name, from = 0) => log.slice(from).filter((e) => e.name === name);
const picturesOf = (text) => [...text.matchAll(/data:image\/jpeg;base64,([A-Za-z0-9+/=]+)/g)].map((m) => m[1]);

async function openShelf(page) {
  if (!(await page.locator(shelf).isVisible())) await page.click('.right-tab:text-is("보관함")');
  await page.waitForSelector(shelf);
  const closed = page.locator(`${shelf} [aria-expanded="false"] > .folder-head`);
  for (let i = 0; i < 20 && (await closed.count()) > 0; i++) await closed.first().click();
}

async function menuOn(page, selector) {
  await page.click(selector, { button: 'right' });
  await page.waitForSelector(menu);
}

// Leaves a sheet or a menu a failed check may have left open.
async function tidyUp(page) {
  for (let i = 0; i < 3 && (await page.locator('.sheet-layer, .ctx-menu').count()) > 0; i++) {
    await page.keyboard.press('Escape');
    await sleep(200);
  }
}

async function dropFiles(page, selector, files) {
  const sentFiles = files.map((f) => ({
    name: f.name,
    type: f.type ?? '',
    data: Buffer.from(f.bytes).toString('base64'),
  }));
  await page.evaluate(
    ({ selector, sentFiles }) => {
      const transfer = new DataTransfer();
      for (const f of sentFiles) {
        const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], f.name, { type: f.type }));
      }
      const target = document.querySelector(selector);
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
    },
    { selector, sentFiles },
  );
}

// Files put into the shared folder, with the answer to the personal question, once stored.
async function addShared(page, core, files, personal = false) {
  await openShelf(page);
  await dropFiles(page, `${shelf} [data-drop-folder="shared"] > .folder-head`, files);
  await page.waitForSelector(personalSheet);
  await page.click(`${personalSheet} button:text-is("${personal ? '예' : '아니요'}")`);
  await page.waitForSelector(personalSheet, { state: 'detached' });
  for (const f of files) await page.waitForSelector(rowNamed(f.name), { timeout: 60000 });
  const listed = await core.call('file_list');
  return files.map((f) => listed.find((m) => m.name === f.name && !m.deletedAt));
}

// A picture drawn by the page: white, with rows of 2 × 2 dots (like small writing, every 8
// pixels, each second row shifted by 4) from the given rows and black lines one pixel high; as
// PNG (lossless, so the page's cut sees these very pixels) or as JPEG.
async function drawnPicture(page, { width, height, dotRows, lines = [], type = 'image/png' }) {
  const data = await page.evaluate(
    ({ width, height, dotRows, lines, type }) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, width, height);
      ctx.fillStyle = '#000';
      dotRows.forEach((y, j) => {
        for (let x = 4 * (j % 2); x < width; x += 8) ctx.fillRect(x, y, 2, 2);
      });
      for (const line of lines) ctx.fillRect(line.x, line.y, line.length, 1);
      const url = canvas.toDataURL(type, 0.92);
      canvas.width = 0;
      canvas.height = 0;
      return url.split(',')[1];
    },
    { width, height, dotRows, lines, type },
  );
  return Buffer.from(data, 'base64');
}

const rowsFrom = (from, to, step = 4) => {
  const rows = [];
  for (let y = from; y <= to; y += step) rows.push(y);
  return rows;
};

// Width and height of base64 JPEG pictures, decoded by Chromium.
const sizesOf = (page, images) =>
  page.evaluate(async (images) => {
    const out = [];
    for (const image of images) {
      const bytes = Uint8Array.from(atob(image), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
      out.push([bitmap.width, bitmap.height]);
      bitmap.close();
    }
    return out;
  }, images);

async function useProvider(core, port, provider, model = MODEL) {
  const settings = await core.call('settings_get');
  await core.call('settings_set', {
    next: {
      ...settings,
      ai: {
        ...settings.ai,
        defaultProvider: provider,
        openaiCompatBaseUrl: `http://127.0.0.1:${port}/v1`,
        models: { ...(settings.ai?.models ?? {}), 'openai-compat': model },
        scope: 'draft_allowed',
      },
    },
  });
}

await runBrowserTest(
  'pictures',
  async ({ core, tokens, launchChromium, check, dir }) => {
    assert.ok(fakeProgram, 'usage: node pictures.test.mjs <mireudam> <fake_ai_server>');
    const students = await core.call('student_list', {});
    const secretWords = [...new Set(students.flatMap((s) => [s.name, s.name.slice(1)]).filter((w) => w.length >= 2))];
    const settings0 = await core.call('settings_get');
    const teacher = settings0.profile?.teacherName;
    const school = settings0.profile?.schoolName;
    if (typeof teacher === 'string' && teacher.length >= 2) secretWords.push(teacher);
    if (typeof school === 'string' && school.length >= 2) secretWords.push(school);

    const models = ['vision/test', 'x/y:free', 'vision/other'].map((id) => ({
      id,
      name: id,
      architecture: { input_modalities: ['text', 'image'] },
    }));
    const fake = await startFakeAi(fakeProgram, dir, {
      persona: 'openai',
      generate: [{ text: '고마워요. 판서 내용을 참고할게요.' }],
      generateIf: [
        { contains: transcribing(1), answers: [{ text: PAGE_TEXT(1) }, { text: PAGE_TEXT(1), delayMs: HELD }] },
        // Page 3 is answered after a while, so that the row is seen reading it.
        { contains: transcribing(3), answers: [{ text: '그 밖의 쪽 글', delayMs: 1500 }, { text: '그 밖의 쪽 글' }] },
        { contains: transcribing(4), answers: [{ text: PAGE_TEXT(4), delayMs: HELD }, { text: PAGE_TEXT(4) }] },
        {
          contains: transcribing(6),
          answers: [{ status: 500, body: '{"error":{"message":"upstream failed"}}' }, { text: PAGE_TEXT(6) }],
        },
        { contains: '사진 한 장', answers: [{ text: BOARD_TEXT }] },
        { contains: '학교 문서', answers: [{ text: '그 밖의 쪽 글' }] },
      ],
      models: [{ body: JSON.stringify({ data: models }) }],
      key: [{ body: JSON.stringify({ data: { label: 'test', limit: null, usage: 0, is_free_tier: false } }) }],
    });
    const picturesSent = () => fake.bodies().flatMap((entry) => picturesOf(entry.body ?? ''));
    try {
      const files = await core.call('file_list');
      const board = files.find((f) => f.name === BOARD);
      const worksheet = files.find((f) => f.name === WORKSHEET);
      assert.ok(board && worksheet, 'the trial seeds both pictures');
      await core.call('file_set_personal', { id: board.id, personal: false });
      await useProvider(core, fake.port, 'clipboard');

      const browser = await launchChromium();
      const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page = await context.newPage();
      // The refused page of the broken scan answers 400 (twice: the page and the resumed run
      // test it once each at most), and so do the cancelled readings.
      const problems = await watch(page, Array(6).fill(/status of 400.*\/invoke\/material_transcribe/u));
      const log = requestLog(page);
      let opened = false;
      const open = async () => {
        if (opened) await page.reload();
        else await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
        opened = true;
        await page.waitForSelector('.work.ready', { timeout: 30000 });
        // The clipboard bridge opens the AI step of the onboarding, a first start the guide.
        await sleep(500);
        await tidyUp(page);
        await openShelf(page);
      };
      await open();

      await check('the clipboard bridge cannot read pictures: "못 읽음", the item disabled, nothing sent', async () => {
        const badge = `${row(board.id)} .file-badge:text-is("못 읽음")`;
        await page.waitForSelector(badge);
        const title = await page.locator(row(board.id)).getAttribute('title');
        assert.ok(title.startsWith(`${BOARD}\n이 AI로는 사진을 읽을 수 없어요.`), title);
        await menuOn(page, `${row(board.id)} .file-name`);
        const item = page.locator(menuItem('AI로 읽기'));
        assert.equal(await item.getAttribute('aria-disabled'), 'true');
        assert.ok((await item.locator('.menu-reason').innerText()).startsWith('이 AI로는 사진을 읽을 수 없어요.'));
        await screenshot(page, 'pictures-clipboard');
        await page.keyboard.press('Escape');
        assert.equal(sent(log, 'material_transcribe').length, 0);
      });
      await tidyUp(page);

      await useProvider(core, fake.port, 'openai-compat');
      await open();

      await check('a picture without personal information is read at once, as one part', async () => {
        const from = log.length;
        const button = `${row(board.id)} button:text-is("AI로 읽기")`;
        await page.waitForSelector(button).catch(async (error) => {
          await screenshot(page, 'pictures-plain-missing');
          const shown = await page
            .locator(row(board.id))
            .innerText()
            .catch(() => '');
          const title = await page
            .locator(row(board.id))
            .getAttribute('title')
            .catch(() => '');
          throw new Error(`${error.message}; the row shows ${shown} / ${title}`);
        });
        await page.click(button);
        await page.waitForSelector(`${row(board.id)} .file-meta:has-text("AI가 읽음")`, { timeout: 30000 });
        assert.equal(await page.locator(consent).count(), 0);
        const calls = sent(log, 'material_transcribe', from);
        assert.equal(calls.length, 1);
        const input = calls[0].args.input;
        assert.deepEqual(
          { page: input.page, total: input.total, consentUnmasked: input.consentUnmasked, parts: input.parts },
          { page: 1, total: 1, consentUnmasked: true, parts: [{ top: 0, bottom: 540 }] },
        );
        assert.ok(!input.image.startsWith('data:'), 'no data-address prefix');
        assert.deepEqual(await sizesOf(page, [input.image]), [[960, 540]]);
        assert.deepEqual(await sizesOf(page, picturesSent()), [[960, 540]]);
        assert.ok((await core.call('material_text', { id: board.id })).includes(BOARD_TEXT));
      });

      await check('the consent sheet asks first for a personal picture, and its answer is kept', async () => {
        const button = `${row(worksheet.id)} button:text-is("가리고 읽기")`;
        await page.waitForSelector(button);
        let from = log.length;
        await page.click(button);
        await page.waitForSelector(consent);
        const text = await page.locator(consent).innerText();
        for (const line of [
          '보내는 곳: OpenRouter',
          'OpenRouter 모델 vision/test',
          '모델 운영사의 정책에 따라 보낸 내용이 보관될 수 있어요.',
          '이 PC에서는 이름을 가릴 수 없어요.',
          '그림 그대로 나가요.',
          `${WORKSHEET} · 한 쪽에 한 번씩, 모두 1번 불러요.`,
          '이번에 쓰는 동안 이 AI에는 다시 묻지 않기',
        ])
          assert.ok(text.includes(line), `${line} in ${text}`);
        await screenshot(page, 'pictures-consent');
        await page.click(`${consent} button:text-is("그만두기")`);
        await page.waitForSelector(consent, { state: 'detached' });
        await sleep(300);
        assert.equal(sent(log, 'material_transcribe', from).length, 0);

        from = log.length;
        const before = picturesSent().length;
        await page.click(button);
        await page.waitForSelector(consent);
        await page.check(`${consent} input[type="checkbox"]`);
        await page.click(`${consent} button:text-is("알고 읽기")`);
        await page.waitForSelector(`${row(worksheet.id)} .file-meta:has-text("AI가 읽음")`, { timeout: 30000 });
        const calls = sent(log, 'material_transcribe', from);
        assert.equal(calls.length, 1);
        assert.equal(calls[0].args.input.consentUnmasked, true);
        assert.equal(calls[0].args.input.parts.length, 2, '900 > 1.2 × 720');
        assert.equal(picturesSent().length, before + 2);
        const stored = [
          ...Object.keys(await page.evaluate(() => ({ ...localStorage }))),
          ...Object.keys(await page.evaluate(() => ({ ...sessionStorage }))),
        ];
        const values = await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage }));
        assert.ok(!values.includes('openai-compat|'), `no consent key in ${stored.join(', ')}`);
      });

      let second;
      await check('a second personal picture reads without the sheet; a model change asks again', async () => {
        const png = await drawnPicture(page, { width: 800, height: 600, dotRows: rowsFrom(100, 300) });
        [second] = await addShared(page, core, [{ name: '둘째 사진.png', bytes: png, type: 'image/png' }], true);
        const from = log.length;
        await page.click(`${row(second.id)} button:text-is("가리고 읽기")`);
        await page.waitForSelector(`${row(second.id)} .file-meta:has-text("AI가 읽음")`, { timeout: 30000 });
        assert.equal(await page.locator(consent).count(), 0);
        assert.equal(sent(log, 'material_transcribe', from).length, 1);

        const png2 = await drawnPicture(page, { width: 800, height: 600, dotRows: rowsFrom(100, 200) });
        const [third] = await addShared(page, core, [{ name: '셋째 사진.png', bytes: png2, type: 'image/png' }], true);
        // The teacher picks another model in the composer's model menu.
        await page.click('.composer .model-button');
        await page.waitForSelector('.model-menu');
        const freeModel = page.locator('.model-menu .menu-item:has(.menu-label:has-text("x/y:free"))');
        await freeModel.click().catch(async (error) => {
          const items = await page.locator('.model-menu .menu-label').allTextContents();
          throw new Error(`${error.message}; the menu shows ${items.join(', ')}`);
        });
        await waitFor(
          'the model saved',
          async () => (await core.call('settings_get')).ai?.models?.['openai-compat'] === 'x/y:free',
        );
        await page.click(`${row(third.id)} button:text-is("가리고 읽기")`);
        await page.waitForSelector(consent);
        const text = await page.locator(consent).innerText();
        assert.ok(text.includes('OpenRouter 무료 모델 x/y:free'), text);
        assert.ok(text.includes('무료 모델 운영사가 보낸 내용을 보관하거나 학습에 쓸 수 있어요.'), text);
        await page.click(`${consent} button:text-is("그만두기")`);
        await page.waitForSelector(consent, { state: 'detached' });
        await useProvider(core, fake.port, 'openai-compat');
        await open();
      });
      await tidyUp(page);

      await check('after a reload the page asks again', async () => {
        const png = await drawnPicture(page, { width: 700, height: 500, dotRows: rowsFrom(40, 120) });
        const [fourth] = await addShared(page, core, [{ name: '넷째 사진.png', bytes: png, type: 'image/png' }], true);
        await page.click(`${row(fourth.id)} button:text-is("가리고 읽기")`);
        await page.waitForSelector(consent);
        await page.keyboard.press('Escape');
        await page.waitForSelector(consent, { state: 'detached' });
      });
      await tidyUp(page);

      let scan;
      const a4 = await drawnPicture(page, {
        width: 420,
        height: 594,
        dotRows: rowsFrom(40, 250).concat(rowsFrom(330, 560)),
        type: 'image/jpeg',
      });
      const scanPdf = (pages) =>
        picturePdf(
          Array.from({ length: pages }, () => []),
          { bytes: a4, width: 420, height: 594, filter: 'DCTDecode' },
        );
      await check('a ten-page scan is read page by page, stopped, resumed, broken off and read on', async () => {
        [scan] = await addShared(page, core, [{ name: '열 쪽 스캔.pdf', bytes: scanPdf(10), type: 'application/pdf' }]);
        assert.equal(scan.status, 'needs-ai');
        const from = log.length;
        const before = fake.bodies().length;
        await page.click(`${row(scan.id)} button:text-is("AI로 읽기")`);
        await page.waitForSelector(`${row(scan.id)} .file-badge:text-is("읽는 중 3/10")`, { timeout: 60000 });
        await screenshot(page, 'pictures-reading');
        // Page 4 is held back by the fake: stop it.
        await waitFor('page 4 out', () => sent(log, 'material_transcribe', from).length === 4, 60000);
        await waitFor(
          'page 4 at the fake',
          () =>
            fake
              .bodies()
              .slice(before)
              .filter((b) => b.route === 'generate').length === 4,
          30000,
        );
        const stopAt = log.length;
        await page.click(`${row(scan.id)} button:text-is("멈추기")`);
        await page.waitForSelector(`${row(scan.id)} button:text-is("이어 읽기")`, { timeout: 30000 });
        assert.deepEqual(
          sent(log, 'chat_cancel', stopAt).map((e) => e.args.targetKey),
          [`material:${scan.id}`],
        );
        assert.equal(sent(log, 'material_transcribe', from).length, 4, 'no fifth request');
        assert.ok(
          (await page.locator(row(scan.id)).getAttribute('title')).endsWith('AI가 읽음 · 10쪽 중 3쪽까지 (멈춤)'),
        );
        const calls = sent(log, 'material_transcribe', from);
        assert.deepEqual(
          calls.map((c) => [c.args.input.page, c.args.input.total, c.args.input.consentUnmasked]),
          [1, 2, 3, 4].map((n) => [n, 10, true]),
        );
        assert.deepEqual(
          await sizesOf(
            page,
            calls.map((c) => c.args.input.image),
          ),
          Array(4).fill([1785, 2526]),
        );

        const resumeAt = log.length;
        await page.click(`${row(scan.id)} button:text-is("이어 읽기")`);
        await page.waitForSelector(`.notice .notice-text`, { timeout: 60000 });
        await page.waitForSelector(`${row(scan.id)} button:text-is("이어 읽기")`, { timeout: 60000 });
        const resumed = sent(log, 'material_transcribe', resumeAt).map((c) => c.args.input.page);
        assert.deepEqual(resumed, [4, 5, 6]);
        assert.ok(
          (await page.locator(row(scan.id)).getAttribute('title')).endsWith(
            'AI가 읽음 · 10쪽 중 5쪽까지 (중간에 끊김)',
          ),
        );

        const againAt = log.length;
        await page.click(`${row(scan.id)} button:text-is("이어 읽기")`);
        await waitFor(
          'read through',
          async () => (await page.locator(row(scan.id)).getAttribute('title')).endsWith('\nAI가 읽음'),
          60000,
        );
        assert.deepEqual(
          sent(log, 'material_transcribe', againAt).map((c) => c.args.input.page),
          [6, 7, 8, 9, 10],
        );
        const text = await core.call('material_text', { id: scan.id });
        for (const n of [1, 4, 6]) assert.ok(text.includes(PAGE_TEXT(n)), `page ${n} text`);
      });
      await tidyUp(page);

      await check('stopping during page 1 of a fresh scan, and AI work held back while one is read', async () => {
        const [fresh] = await addShared(page, core, [
          { name: '새 스캔.pdf', bytes: scanPdf(2), type: 'application/pdf' },
        ]);
        const from = log.length;
        await page.click(`${row(fresh.id)} button:text-is("AI로 읽기")`);
        await waitFor('page 1 out', () => sent(log, 'material_transcribe', from).length === 1, 60000);
        await page.click('.student-row >> nth=0', { button: 'right' });
        await page.waitForSelector(menu);
        const info = page.locator(menuItem('학생 정보…'));
        assert.equal(await info.getAttribute('aria-disabled'), 'true');
        assert.equal(await info.locator('.menu-reason').innerText(), 'AI 작업 중');
        await page.keyboard.press('Escape');
        await sleep(500);
        await page.click(`${row(fresh.id)} button:text-is("멈추기")`);
        await waitFor(
          'the stop note',
          async () =>
            (await page.locator(row(fresh.id)).getAttribute('title')) ===
            '새 스캔.pdf\n읽다가 멈췄어요. 다시 누르면 처음부터 읽어요.',
          30000,
        );

        const [gone] = await addShared(page, core, [
          { name: '뺄 스캔.pdf', bytes: scanPdf(2), type: 'application/pdf' },
        ]);
        const goneAt = log.length;
        await page.click(`${row(gone.id)} button:text-is("AI로 읽기")`);
        await waitFor('its page 1 out', () => sent(log, 'material_transcribe', goneAt).length === 1, 60000);
        await page.click(`${row(gone.id)} button[aria-label="뺄 스캔.pdf 빼기"]`);
        await page.waitForSelector(row(gone.id), { state: 'detached', timeout: 30000 });
        const order = log
          .slice(goneAt)
          .map((e) => e.name)
          .filter((n) => n === 'chat_cancel' || n === 'material_delete');
        assert.deepEqual(order, ['chat_cancel', 'material_delete']);
      });
      await tidyUp(page);

      await check('tall pictures are cut at their blank band, or at 53 % and 47 % without one', async () => {
        const cases = [
          {
            name: '띠 있는 종이.png',
            dotRows: rowsFrom(4, 756).concat(rowsFrom(1000, 1996)),
            lines: [{ x: 300, y: 880, length: 48 }],
            width: 1000,
            height: 2000,
            // Blank rows 759–998: middle 879, half-overlap min(120, 60).
            parts: [
              { top: 0, bottom: 939 },
              { top: 819, bottom: 2000 },
            ],
          },
          {
            name: '띠 없는 종이.png',
            dotRows: rowsFrom(4, 1996),
            width: 1000,
            height: 2000,
            parts: [
              { top: 0, bottom: 1060 },
              { top: 940, bottom: 2000 },
            ],
          },
          {
            name: '넓은 사진.png',
            dotRows: rowsFrom(100, 700),
            width: 1600,
            height: 900,
            parts: [{ top: 0, bottom: 900 }],
          },
        ];
        for (const c of cases) {
          const png = await drawnPicture(page, c);
          const [file] = await addShared(page, core, [{ name: c.name, bytes: png, type: 'image/png' }]);
          const from = log.length;
          await page.click(`${row(file.id)} button:text-is("AI로 읽기")`);
          await waitFor(`${c.name} sent`, () => sent(log, 'material_transcribe', from).length === 1, 30000);
          const input = sent(log, 'material_transcribe', from)[0].args.input;
          assert.deepEqual(input.parts, c.parts, c.name);
          assert.deepEqual(await sizesOf(page, [input.image]), [[c.width, c.height]]);
          await page.waitForSelector(`${row(file.id)} .file-meta:has-text("AI가 읽음")`, { timeout: 30000 });
        }
      });
      await tidyUp(page);

      await check('picture attachments are read before the message goes; a personal one is left out', async () => {
        // A fresh copy of the board, not read yet, and the worksheet's personal twin.
        const boardPng = await drawnPicture(page, { width: 960, height: 540, dotRows: rowsFrom(100, 400) });
        const [plain] = await addShared(page, core, [{ name: '붙일 판서.png', bytes: boardPng, type: 'image/png' }]);
        const sheetPng = await drawnPicture(page, { width: 720, height: 900, dotRows: rowsFrom(100, 800) });
        const [careful] = await addShared(
          page,
          core,
          [{ name: '붙일 활동지.png', bytes: sheetPng, type: 'image/png' }],
          true,
        );
        await page.click('.student-row >> nth=0');
        await page.waitForSelector('.composer-field');
        for (const id of [plain.id, careful.id])
          await page.evaluate((id) => {
            const transfer = new DataTransfer();
            transfer.setData('application/x-mrd-file', id);
            const target = document.querySelector('.centre .chat-log') ?? document.querySelector('.centre');
            for (const type of ['dragenter', 'dragover', 'drop'])
              target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
          }, id);
        await page.waitForSelector('.attach-cards .attach-card >> nth=1');
        const from = log.length;
        const pictures = picturesSent().length;
        // The reading line can be gone again before a loaded machine takes the screenshot, so the
        // page itself notes whether it was ever shown.
        await page.evaluate(() => {
          const seen = () => document.body.innerText.includes('붙인 파일 읽는 중');
          window.__attachLineSeen = false;
          const observer = new MutationObserver(() => {
            if (seen()) {
              window.__attachLineSeen = true;
              observer.disconnect();
            }
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        await page.fill('.composer-field', '이 판서로 수업 장면을 정리해 줘');
        await page.press('.composer-field', 'Enter');
        await page.waitForSelector('.file-chip:has-text("읽는 중")', { timeout: 30000 });
        await screenshot(page, 'pictures-attachment-reading');
        await page.waitForFunction(() => window.__attachLineSeen === true, null, { timeout: 30000 });
        await page.waitForSelector(':text("붙일 활동지.png · 이 PC에서 이름을 가릴 수 없어 빼고 보냈어요")', {
          timeout: 60000,
        });
        await waitFor(
          'the turn',
          () => sent(log, 'chat_turn', from).length + sent(log, 'chat_agent', from).length > 0,
          30000,
        );
        const reads = sent(log, 'material_transcribe', from);
        assert.deepEqual(
          reads.map((r) => r.args.input.id),
          [plain.id],
        );
        assert.equal(picturesSent().length, pictures + 1);
        // The turn goes with the board read and without the worksheet; the fake is told of it.
        const turn = [...sent(log, 'chat_agent', from), ...sent(log, 'chat_turn', from)][0];
        const args = JSON.stringify(turn.args);
        assert.ok(args.includes(plain.id), 'the board goes with the turn');
        assert.ok(!args.includes(careful.id), 'the worksheet is left out');
        await waitFor(
          'the turn at the fake',
          () =>
            fake
              .bodies()
              .some(
                (b) =>
                  b.route === 'generate' &&
                  wordsIn(b.body ?? '', [BOARD_TEXT, '붙일 판서']).length > 0 &&
                  wordsIn(b.body ?? '', ['학교 문서', '붙일 활동지']).length === 0,
              ),
          60000,
        );
        await screenshot(page, 'pictures-attachment-sent');
      });
      await tidyUp(page);

      await check('no roster, teacher or school name reached the fake AI, and the page had no problems', async () => {
        const bodies = fake
          .bodies()
          .map((entry) => entry.body ?? '')
          .join('\n');
        assert.deepEqual(wordsIn(bodies, secretWords), []);
        assert.deepEqual(await problems(), []);
      });
    } finally {
      fake.stop();
    }
  },
  {
    args: ['--trial'],
    keyring: { secrets: [['kr.mireudam.app', 'openai-compat', 'sk-test-key']] },
    env: (dir) => {
      const empty = join(dir, 'no-tessdata');
      mkdirSync(empty, { recursive: true });
      return { TESSDATA_PREFIX: empty };
    },
  },
);
