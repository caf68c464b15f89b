// Browser test of the scan review sheet "스캔 살펴보기" against the real core, which reads the
// rendered pages with Debian's Tesseract and its Korean data. A two-student form run from the
// page in number order, reviewed from its summary toast's "열기" up to "보내기"; the other scans
// are made through the bridge (scan_start, scan_page with the rendered page pictures,
// scan_finish) and reviewed from the shelf row's "확인 기다림": an unreadable page marked by hand
// or left out, the number and name cells drawn on an unlabelled form, a photo that cannot leave
// as it is, and a confirmation the core refuses.
//
//   node scan-review.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { scanPdf } from '../support/pdfWriter.mjs';
import { drag, requestLog, runBrowserTest, saveClass, screenshot, sleep, waitFor, watch } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SCAN_PAGES = join(here, '../../../tests/fixtures/scan/pages');
const OCR_PAGES = join(here, '../../../tests/fixtures/ocr/pages');
const roster = JSON.parse(readFileSync(join(SCAN_PAGES, 'roster.json'), 'utf8'));
const sidecarOf = (folder, name) => JSON.parse(readFileSync(join(folder, `${name}.json`), 'utf8'));
const shelf = '.right-panel .shelf';
const sheet = '[role="dialog"][aria-label="스캔 살펴보기"]';
const row = (id) => `${shelf} .file-row[data-file-id="${id}"]`;
const sent = (log, name, from = 0) => log.slice(from).filter((e) => e.name === name);
const who = '.sheet-layer [role="dialog"][aria-label="누구 과제인가요?"]';
const personalSheet = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';
const scanPicture = (name) => ({ bytes: readFileSync(join(SCAN_PAGES, `${name}.jpg`)), width: 1240, height: 1754 });
const REFUSED = '확인하는 사이에 가릴 곳이 더해졌어요. 다시 확인해 주세요.';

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

// A scan made through the bridge: the material (a PDF of `pages.length` pages, or a photo), the
// pages sent one after another as the rendered pictures, and the finish's answer.
async function scanThroughBridge(core, classId, { name, photo = false, pages, assign }) {
  const material = await core.call('material_add', {
    input: {
      classId,
      name,
      kind: photo ? 'image' : 'pdf',
      size: 10,
      pages: pages.length,
      status: 'needs-ai',
      text: '',
      scan: photo ? 'image' : 'scan',
    },
    personal: true,
  });
  await core.call('scan_start', { input: { id: material.id, assign } });
  for (let i = 0; i < pages.length; i++) {
    const image = readFileSync(`${pages[i]}.jpg`).toString('base64');
    await core.call('scan_page', { input: { id: material.id, page: i + 1, total: pages.length, image, parts: [] } });
  }
  const finished = await core.call('scan_finish', { input: { id: material.id } });
  return { id: material.id, report: finished.report };
}

async function openPage(browser, core, tokens, allow = []) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const problems = await watch(page, allow);
  const log = requestLog(page);
  // When each command request left and when its answer came, for the order of the check pictures.
  const times = [];
  page.on('request', (r) => {
    if (r.url().includes('/invoke/')) times.push({ request: r, sent: Date.now(), done: null });
  });
  page.on('requestfinished', (r) => {
    const entry = times.find((t) => t.request === r);
    if (entry) entry.done = Date.now();
  });
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await sleep(300);
  for (let i = 0; i < 3 && (await page.locator('.sheet-layer').count()) > 0; i++) {
    await page.keyboard.press('Escape');
    await sleep(200);
  }
  await openShelf(page);
  return { page, problems, log, times };
}

async function openReview(page, id) {
  await page.click(`${row(id)} .file-scan-review`);
  await page.waitForSelector(`${sheet} .scan-step`);
}

const checkTexts = (page) => page.locator(`${sheet} .scan-check`).allInnerTexts();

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
      const out = rects.map(([x, y, w, h]) => {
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
      bitmap.close();
      return out;
    },
    { image, size, rects },
  );

const previewOf = async (page, n) => {
  const src = await page.locator(`${sheet} .scan-look-page[data-page="${n}"] img`).getAttribute('src');
  return src.slice('data:image/jpeg;base64,'.length);
};

await runBrowserTest('scan-review', async ({ core, tokens, launchChromium, check }) => {
  const home = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: roster.students.map((s) => [2, 3, s.number, s.name]),
  });
  assert.equal((await core.call('scan_status')).ocr, true, 'this PC reads Korean text');
  // An AI that reads pictures is chosen (nothing is sent to it here).
  const settings = await core.call('settings_get');
  await core.call('settings_set', {
    next: {
      ...settings,
      ai: { ...settings.ai, defaultProvider: 'openai-compat', openaiCompatBaseUrl: 'http://127.0.0.1:9/v1' },
    },
  });
  const id = (name) => home.byName[name].id;
  const [first, second] = roster.students;

  // The other scans are made before the page opens, so their rows show "확인 기다림" from the start.
  const twoPages = [join(OCR_PAGES, 'bordered'), join(OCR_PAGES, 'scribbles')];
  const marking = await scanThroughBridge(core, home.cls.id, {
    name: '낙서 섞인 활동지.pdf',
    pages: twoPages,
    assign: { kind: 'unknown' },
  });
  // The same pages once more, read in number order one page each, so the scribbles page has a
  // group of its own; and once more as they are, where it shares its group with the form page.
  const twoStudents = new Set(['김민준', '박서연']);
  const leaving = await scanThroughBridge(core, home.cls.id, {
    name: '뺄 쪽 있는 활동지.pdf',
    pages: twoPages,
    assign: {
      kind: 'order',
      per: 1,
      absent: roster.students.filter((s) => !twoStudents.has(s.name)).map((s) => id(s.name)),
    },
  });
  const sharing = await scanThroughBridge(core, home.cls.id, {
    name: '한 묶음 활동지.pdf',
    pages: twoPages,
    assign: { kind: 'unknown' },
  });
  // The core asks for the cells only for a file of two pages or more with an unreadable page
  // and no header it found: the unlabelled form page, then the scribbles.
  const unlabelled = await scanThroughBridge(core, home.cls.id, {
    name: '칸만 있는 양식.pdf',
    pages: [join(SCAN_PAGES, 'form_unlabelled'), join(OCR_PAGES, 'scribbles')],
    assign: { kind: 'unknown' },
  });
  const scribbled = await scanThroughBridge(core, home.cls.id, {
    name: '낙서 사진.jpg',
    photo: true,
    pages: [join(OCR_PAGES, 'scribbles')],
    assign: { kind: 'one', studentId: id(first.name) },
  });
  const browser = await launchChromium();

  await check('an order scan is reviewed, its masked pages seen six at a time, and sent', async () => {
    // "보내기" starts the confirmed batch's reading, which the absent AI refuses: its failed call
    // may come before this check ends.
    const { page, problems, log, times } = await openPage(browser, core, tokens, [
      /status of 400.*\/invoke\/material_transcribe/u,
    ]);
    const from = log.length;
    // The run from the page: the file added as personal, "여러 학생" with 2 pages each and the
    // other students absent, then "열기" of the summary toast.
    await addPersonal(page, `class:${home.cls.id}`, {
      name: '과학 활동지.pdf',
      type: 'application/pdf',
      bytes: Buffer.from(scanPdf(['form_header1', 'form_follow', 'form_header2', 'form_follow'].map(scanPicture))),
    });
    await page.click(`${who} .who-absent-toggle`);
    for (const s of roster.students.slice(2))
      await page.check(`${who} .who-absent label:has-text("${s.number}번 ${s.name}") input`);
    assert.equal(await page.locator(`${who} .who-sum`).textContent(), '2명 × 2쪽 = 4쪽');
    await page.click(`${who} button:text-is("시작")`);
    const opening = page.locator(
      '.notice:has(.notice-text:text-matches("^과학 활동지 · 2명 맞춤")) button:text-is("열기")',
    );
    await opening.waitFor({ timeout: 180000 });
    const result = page.waitForResponse((r) => r.url().endsWith('/invoke/scan_result'));
    await opening.click();
    const ordered = await (await result).json();
    await page.waitForSelector(`${sheet} .scan-step`);
    assert.equal(sent(log, 'scan_result', from).length, 1);
    assert.equal(sent(log, 'scan_result', from)[0].args.id, ordered.material.id);
    assert.ok((await page.locator(`${sheet} .scan-file`).innerText()).includes('과학 활동지.pdf'));
    const checks = await checkTexts(page);
    assert.ok(checks.includes('번호순으로 나눔'), checks.join(' / '));
    assert.ok(checks.includes('학번·이름 칸 가림 · 4쪽'), checks.join(' / '));
    const title = await page.locator(`${sheet} .scan-card h4`).first().innerText();
    assert.ok(title === '2명 · 번호순' || /명 맞춤 · 확인 \d+명/.test(title), title);
    await screenshot(page, 'scan-review-order-report');

    const main = page.locator(`${sheet} .sheet-actions .btn.primary`);
    assert.equal(await main.isDisabled(), false);
    await main.click();
    await page.waitForSelector(`${sheet} [role="tab"]:has-text("가린 모습")`);
    const before = log.length;
    const look = page.locator(`${sheet} [role="tab"]:has-text("가린 모습")`);
    if ((await look.getAttribute('aria-selected')) !== 'true') await look.click();
    await page.waitForSelector(`${sheet} .scan-look-page[data-page="3"]`, { timeout: 60000 });
    const previews = sent(log, 'scan_preview', before);
    assert.deepEqual(
      previews.map((e) => [e.args.input.page, e.args.input.side]),
      [
        [1, 600],
        [3, 600],
      ],
    );
    // One after another: the second asked for only once the first was answered.
    const previewTimes = times.filter((t) => t.request.url().endsWith('/invoke/scan_preview'));
    assert.ok(previewTimes[1].sent >= previewTimes[0].done, 'the check pictures are fetched one at a time');
    const captions = await page.locator(`${sheet} .scan-look-page figcaption`).allInnerTexts();
    const alias = (s) => `학생${String(s.number).padStart(2, '0')}`;
    assert.deepEqual(captions, [`1쪽 · ${alias(first)}`, `3쪽 · ${alias(second)}`]);
    await screenshot(page, 'scan-review-order-look');

    await page.click(`${sheet} button:text-is("다음 쪽 보기")`);
    await page.waitForSelector(`${sheet} .scan-look-page[data-page="4"]`, { timeout: 60000 });
    assert.deepEqual(
      sent(log, 'scan_preview', before).map((e) => e.args.input.page),
      [1, 3, 2, 4],
    );
    assert.equal(await page.locator(`${sheet} button:text-is("다음 쪽 보기")`).count(), 0);

    // The name and number of each header page are dark in its check picture.
    for (const [n, name] of [
      [1, 'form_header1'],
      [3, 'form_header2'],
    ]) {
      const sidecar = sidecarOf(SCAN_PAGES, name);
      const rects = sidecar.items.filter((i) => i.kind === 'name' || i.kind === 'number').map((i) => i.box);
      assert.equal(rects.length, 2);
      const greys = await meanGreys(page, await previewOf(page, n), sidecar.size, rects);
      for (const grey of greys) assert.ok(grey < 60, `page ${n}: a rectangle's mean grey ${grey}`);
    }
    const summary = await page.locator(`${sheet} .scan-summary li`).allInnerTexts();
    assert.equal(summary[0], `4쪽 · 학번·이름 칸 가림 · ${alias(first)}~${alias(second).slice(-2)}`);
    await screenshot(page, 'scan-review-order-all-pages');

    const sending = log.length;
    await page.click(`${sheet} button:text-is("보내기")`);
    await page.waitForSelector(sheet, { state: 'detached', timeout: 30000 });
    const confirms = sent(log, 'scan_confirm', sending);
    assert.equal(confirms.length, 1);
    const input = confirms[0].args.input;
    assert.deepEqual(
      input.groups.map((g) => g.studentId),
      ordered.report.groups.map((g) => g.studentId),
    );
    assert.equal(input.groups.length, ordered.report.groups.length);
    const form = ordered.report.form;
    assert.equal(input.saveForm, ordered.report.batch && Boolean(form) && !form.savedBefore);
    const material = (await core.call('file_list')).find((m) => m.id === ordered.material.id);
    assert.ok(material.batch, 'the material has its page batch');
    // What "보내기" may start is the reading of the confirmed batch: the core's own painted pages,
    // never a picture from the page.
    for (const call of sent(log, 'material_transcribe', from)) {
      assert.equal(call.args.input.batch, true);
      assert.equal(call.args.input.image, '');
      assert.deepEqual(call.args.input.parts, []);
    }
    await screenshot(page, 'scan-review-order-sent');
    assert.deepEqual(await problems(), []);
    await page.context().close();
  });

  await check('an unreadable page is marked by hand, or left out', async () => {
    assert.deepEqual(marking.report.unreadable, [2], 'the scribbles page is unreadable');
    const { page, problems, log } = await openPage(browser, core, tokens);
    await openReview(page, marking.id);
    const stopRow = page.locator(`${sheet} .scan-check[data-tone="stop"]`);
    assert.equal(await stopRow.innerText(), '1쪽 · 읽히지 않는 부분 있음');
    const card = page.locator(`${sheet} .scan-card:has(h4:text-is("1쪽은 보내지 않아요"))`);
    await card.waitFor();
    assert.equal(await page.locator(`${sheet} .sheet-actions .btn.primary`).isDisabled(), true);
    await screenshot(page, 'scan-review-unreadable-report');

    const before = log.length;
    await card.locator('button:text-is("가릴 곳 표시")').click();
    await page.waitForSelector(`${sheet} h3:text-is("가릴 곳을 표시해 주세요 · 2쪽")`);
    const picture = `${sheet} .scan-picture.drawing img`;
    await page.waitForSelector(picture, { timeout: 60000 });
    assert.deepEqual(
      sent(log, 'scan_preview', before).map((e) => [e.args.input.page, e.args.input.side]),
      [[2, 1100]],
    );
    const go = page.locator(`${sheet} button:text-is("표시한 곳 가리고 계속")`);
    assert.equal(await go.isDisabled(), true);
    await drag(page, picture, [0.2, 0.2], [0.6, 0.4]);
    await page.waitForSelector(`${sheet} .scan-box`);
    await screenshot(page, 'scan-review-unreadable-areas');
    const marking_ = log.length;
    await go.click();
    await page.waitForSelector(`${sheet} .scan-summary`, { timeout: 30000 });
    const marks = sent(log, 'scan_mark', marking_);
    assert.equal(marks.length, 1);
    assert.equal(marks[0].args.input.page, 2);
    assert.equal(marks[0].args.input.marks.length, 1);
    const [box] = marks[0].args.input.marks;
    for (const [got, want] of [
      [box.x, 0.2],
      [box.y, 0.2],
      [box.w, 0.4],
      [box.h, 0.2],
    ])
      assert.ok(Math.abs(got - want) < 0.02, `${JSON.stringify(box)}`);

    // The page is tagged and its check picture is dark inside the box.
    const look = page.locator(`${sheet} [role="tab"]:has-text("가린 모습")`);
    if ((await look.count()) > 0 && (await look.getAttribute('aria-selected')) !== 'true') await look.click();
    await page.waitForSelector(`${sheet} .scan-look-page[data-page="2"]`, { timeout: 60000 });
    const caption = await page.locator(`${sheet} .scan-look-page[data-page="2"] figcaption`).innerText();
    assert.ok(caption.startsWith('2쪽') && caption.endsWith('직접 가림'), caption);
    const inner = [box.x + box.w * 0.1, box.y + box.h * 0.1, box.w * 0.8, box.h * 0.8];
    const [grey] = await meanGreys(page, await previewOf(page, 2), [1, 1], [inner]);
    assert.ok(grey < 60, `the marked box's mean grey ${grey}`);
    await screenshot(page, 'scan-review-unreadable-confirm');
    await page.keyboard.press('Escape');
    await page.waitForSelector(sheet, { state: 'detached' });

    // Another scan of the same pages: "이 쪽 빼기" leaves the scribbles page's group out.
    await openReview(page, leaving.id);
    const group = leaving.report.groups.find((g) => g.pages.every((p) => p === 2));
    assert.ok(group, 'the unreadable page has a group of its own');
    const choosing = log.length;
    await page.click(`${sheet} .scan-card button:text-is("이 쪽 빼기")`);
    await waitFor('scan_choose', () => sent(log, 'scan_choose', choosing).some((e) => e.status === 200), 20000);
    assert.deepEqual(sent(log, 'scan_choose', choosing)[0].args.input.choices, [
      { index: group.index, ...(group.studentId ? { studentId: group.studentId } : {}), exclude: true },
    ]);
    await page.waitForFunction((s) => !document.querySelector(`${s} .scan-check[data-tone="stop"]`), sheet);
    await page.click(`${sheet} .sheet-actions .btn.primary`);
    await page.waitForSelector(`${sheet} .scan-summary li:text-is("1쪽 안 보냄")`);
    await screenshot(page, 'scan-review-left-out');
    await page.keyboard.press('Escape');
    await page.waitForSelector(sheet, { state: 'detached' });

    // A page sharing its group with a readable one: no group is left out, the page still is.
    assert.deepEqual(
      sharing.report.groups.map((g) => g.pages),
      [[1, 2]],
    );
    await openReview(page, sharing.id);
    const sharingFrom = log.length;
    await page.click(`${sheet} .scan-card button:text-is("이 쪽 빼기")`);
    await page.waitForFunction((s) => !document.querySelector(`${s} .scan-check[data-tone="stop"]`), sheet);
    assert.equal(sent(log, 'scan_choose', sharingFrom).length, 0);
    await page.click(`${sheet} .sheet-actions .btn.primary`);
    await page.waitForSelector(`${sheet} .scan-summary li:text-is("1쪽 안 보냄")`);
    const summaryLine = await page.locator(`${sheet} .scan-summary li`).first().innerText();
    assert.ok(summaryLine.startsWith('1쪽 · '), summaryLine);
    assert.deepEqual(await problems(), []);
    await page.context().close();
  });

  await check('the number and name cells of an unlabelled form are drawn and searched', async () => {
    assert.equal(unlabelled.report.needsBoxes, true, 'the core did not find the cells by itself');
    const { page, problems, log } = await openPage(browser, core, tokens, [/status of 400/]);
    await openReview(page, unlabelled.id);
    await page.waitForSelector(`${sheet} h3:text-is("학번·이름 칸을 알려 주세요")`);
    const picture = `${sheet} .scan-picture.drawing img`;
    const src = await page.locator(picture).getAttribute('src');
    assert.equal(src, `data:image/jpeg;base64,${unlabelled.report.firstPage}`);
    const numberTab = page.locator(`${sheet} [role="radio"]:text-is("학번 칸")`);
    const nameTab = page.locator(`${sheet} [role="radio"]:text-is("이름 칸")`);
    assert.equal(await numberTab.getAttribute('aria-checked'), 'true');
    const find = page.locator(`${sheet} button:text-is("이 칸으로 찾기")`);
    assert.equal(await find.isDisabled(), true);

    // A drag of half a percent of the width draws nothing.
    await drag(page, picture, [0.1, 0.1], [0.105, 0.2]);
    await sleep(200);
    assert.equal(await page.locator(`${sheet} .scan-box`).count(), 0);

    const sidecar = sidecarOf(SCAN_PAGES, 'form_unlabelled');
    const [width, height] = sidecar.size;
    const cells = sidecar.items.filter((i) => i.kind === 'cell').map((i) => i.box);
    const fractions = ([x, y, w, h]) => [
      [x / width, y / height],
      [(x + w) / width, (y + h) / height],
    ];
    await drag(page, picture, ...fractions(cells[0]));
    await page.waitForSelector(`${sheet} .scan-box.number`);
    assert.equal(await nameTab.getAttribute('aria-checked'), 'true');
    await drag(page, picture, ...fractions(cells[1]));
    await page.waitForSelector(`${sheet} .scan-box.name`);
    await screenshot(page, 'scan-review-boxes');
    const before = log.length;
    await find.click();
    await waitFor('the new report', () => sent(log, 'scan_finish', before).some((e) => e.status !== null), 120000);
    const input = sent(log, 'scan_finish', before)[0].args.input;
    assert.deepEqual(input.form.headerPages, { kind: 'all' });
    for (const [drawn, cell] of [
      [input.form.numberBox, cells[0]],
      [input.form.nameBox, cells[1]],
    ]) {
      const [[x0, y0], [x1, y1]] = fractions(cell);
      const want = [x0, y0, x1 - x0, y1 - y0];
      [drawn.x, drawn.y, drawn.w, drawn.h].forEach((v, i) =>
        assert.ok(Math.abs(v - want[i]) < 0.01, `${JSON.stringify(drawn)} for ${want}`),
      );
    }
    await waitFor('the checks of the new report', async () =>
      (await checkTexts(page)).includes('표시한 칸을 표 선에 맞춤'),
    );
    await screenshot(page, 'scan-review-boxes-report');

    // The core refuses a confirmation when a mark landed while it was confirming (a window no
    // test can hit from outside): its refusal is given here as the bridge answers it. The sheet
    // stays with its choices, and the next "보내기" goes through.
    const main = page.locator(`${sheet} .sheet-actions .btn.primary`);
    await main.click();
    await page.waitForSelector(`${sheet} button:text-is("보내기")`);
    const choicesBefore = await page.locator(`${sheet} select.scan-picker`).evaluateAll((s) => s.map((x) => x.value));
    await page.route('**/invoke/scan_confirm', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(REFUSED) }),
    );
    const sending = log.length;
    await page.click(`${sheet} button:text-is("보내기")`);
    await page.waitForSelector(`.notice .notice-text:text-is("${REFUSED}")`, { timeout: 30000 });
    assert.equal(sent(log, 'scan_confirm', sending).length, 1);
    assert.equal(await page.locator(`${sheet} button:text-is("보내기")`).isDisabled(), false);
    assert.deepEqual(
      await page.locator(`${sheet} select.scan-picker`).evaluateAll((s) => s.map((x) => x.value)),
      choicesBefore,
    );
    await screenshot(page, 'scan-review-refused');
    await page.unroute('**/invoke/scan_confirm');
    await page.click(`${sheet} button:text-is("보내기")`);
    await page.waitForSelector(sheet, { state: 'detached', timeout: 30000 });
    assert.ok((await core.call('file_list')).find((m) => m.id === unlabelled.id).batch);
    assert.deepEqual(await problems(), []);
    await page.context().close();
  });

  await check('a photo that cannot leave as it is stops, and closing sends nothing', async () => {
    const { page, problems, log } = await openPage(browser, core, tokens);
    await openReview(page, scribbled.id);
    await page.waitForSelector(`${sheet} .scan-card h4:text-is("이 사진은 그대로 보낼 수 없어요")`);
    const text = await page.locator(`${sheet} .scan-card p`).innerText();
    assert.equal(
      text,
      '읽을 수 없는 부분이 있고 이름 자리를 찾지 못했어요. 흐린 사진이면 종이를 평평하게 두고, 그림자 없이, 위에서 똑바로 다시 찍어 주세요. 양식 없는 손글씨면 가릴 곳을 표시해 주시면 보낼게요.',
    );
    await page.locator(`${sheet} button:text-is("가릴 곳 표시")`).waitFor();
    await screenshot(page, 'scan-review-stop');
    const before = log.length;
    await page.click(`${sheet} .sheet-actions button:text-is("닫기")`);
    await page.waitForSelector(sheet, { state: 'detached' });
    await sleep(500);
    assert.deepEqual(
      log.slice(before).map((e) => e.name),
      [],
    );
    assert.deepEqual(await problems(), []);
    await page.context().close();
  });
});
