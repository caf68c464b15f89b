// Browser test of the file viewer on the trial's seeded files and on fixtures made here: a PDF
// drawn with its fonts and its text layer, find and its marks, a long PDF of heavy pages drawn
// only near view, zoom and turning, tabs, every kind's view, files opened with the PC's program,
// the layouts with the viewer open, and failures (a broken PDF, a password, a JPEG 2000 picture,
// a file without its original).
//
//   node viewer.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import JSZip from 'jszip';
import { read, utils, write } from 'xlsx';
import { picturePdf } from '../support/pdfWriter.mjs';
import { requestLog, runBrowserTest, screenshot, sleep, waitFor, watch } from './harness.mjs';

const shelf = '.right-panel .shelf';
const personal = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';
const viewer = '[data-viewer]';
const tabNamed = (name) => `${viewer} .viewer-tab:has(.viewer-tab-name:text-is("${name}"))`;
const rowOf = (name) => `${shelf} .file-row[data-file-id]:has(.file-name:text-is("${name}"))`;
const counter = `${viewer} .find-count`;
const menuItem = (label) => `.ctx-menu [role="menuitem"]:has(.menu-label:text-is("${label}"))`;
const sheet = '[role="dialog"][aria-label="읽은 글 보기"]';
const chip = (label) => `${sheet} .chip:text-is("${label}")`;

// The word with 은 after a final consonant, else 는.
const withTopic = (word) => {
  const last = word.codePointAt(word.length - 1);
  return word + (last >= 0xac00 && last <= 0xd7a3 && (last - 0xac00) % 28 !== 0 ? '은' : '는');
};

async function pickClass(page, label) {
  const picker = 'button[aria-label="반 고르기"]';
  await page.click(picker);
  await page.click(`[role="option"]:has(.picker-label:has-text("${label}"))`);
  await page.waitForFunction(
    ([selector, wanted]) => document.querySelector(`${selector} .picker-text`)?.textContent?.startsWith(wanted),
    [picker, label],
    { timeout: 15000 },
  );
}

async function openReadText(page, name) {
  await openShelf(page);
  await page.click(`${rowOf(name)} .file-name`, { button: 'right' });
  await page.click(menuItem('읽은 글 보기'));
  await page.waitForSelector(sheet);
}

// Waits for the sheet's line to match `pattern`; a timeout names what the sheet shows.
async function sheetLine(page, pattern) {
  try {
    await waitFor(
      `a line matching ${pattern}`,
      async () => (await page.locator(`${sheet} .read-text-line`).allTextContents()).some((t) => pattern.test(t)),
      15000,
    );
  } catch (error) {
    throw new Error(
      `${error.message}; the sheet shows: ${await page
        .locator(sheet)
        .innerText()
        .catch(() => '')}`,
    );
  }
}

// Leaves a sheet or a menu a failed check may have left open.
async function tidyUp(page) {
  for (let i = 0; i < 3 && (await page.locator('.sheet-layer, .ctx-menu').count()) > 0; i++) {
    await page.keyboard.press('Escape');
    await sleep(200);
  }
}

const closeSheet = async (page) => {
  await page.keyboard.press('Escape');
  await page.waitForSelector(sheet, { state: 'detached' });
};

async function dropFiles(page, selector, files) {
  const sent = files.map((f) => ({ name: f.name, type: f.type ?? '', data: Buffer.from(f.bytes).toString('base64') }));
  await page.evaluate(
    ({ selector, sent }) => {
      const transfer = new DataTransfer();
      for (const f of sent) {
        const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], f.name, { type: f.type }));
      }
      const target = document.querySelector(selector);
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
    },
    { selector, sent },
  );
}

async function openShelf(page) {
  if (!(await page.locator(shelf).isVisible())) await page.click('.right-tab:text-is("보관함")');
  await page.waitForSelector(shelf);
  const closed = page.locator(`${shelf} [aria-expanded="false"] > .folder-head`);
  for (let i = 0; i < 20 && (await closed.count()) > 0; i++) await closed.first().click();
}

// Files put into the shared folder, answered "아니요" (no personal information), once stored.
async function addShared(page, core, files) {
  await openShelf(page);
  await dropFiles(page, `${shelf} [data-drop-folder="shared"] > .folder-head`, files);
  await page.waitForSelector(personal);
  await page.click(`${personal} button:text-is("아니요")`);
  await page.waitForSelector(personal, { state: 'detached' });
  for (const f of files) await page.waitForSelector(rowOf(f.name), { timeout: 60000 });
  const listed = await core.call('file_list');
  return files.map((f) => listed.find((m) => m.name === f.name));
}

async function openFile(page, name) {
  await openShelf(page);
  await page.dblclick(`${rowOf(name)} .file-name`);
  await page.waitForSelector(tabNamed(name));
}

const bytesOf = async (core, tokens, file) =>
  Buffer.from(
    await (
      await fetch(`${core.base}/invoke/material_range`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
        body: JSON.stringify({ id: file.id, offset: 0, length: file.size }),
      })
    ).arrayBuffer(),
  );

const overlapping = (text, word) => {
  let n = 0;
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) n++;
  return n;
};

// A noisy JPEG of about `kilobytes` made by the page's own encoder.
async function noisyJpeg(page, width, height, quality) {
  const data = await page.evaluate(
    ({ width, height, quality }) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      const image = ctx.createImageData(width, height);
      let seed = 7;
      for (let i = 0; i < image.data.length; i += 4) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        image.data[i] = seed & 0xff;
        image.data[i + 1] = (seed >> 8) & 0xff;
        image.data[i + 2] = ((seed >> 16) & 0x7f) + ((i / 4) % width < width / 2 ? 0 : 128);
        image.data[i + 3] = 255;
      }
      ctx.putImageData(image, 0, 0);
      ctx.fillStyle = '#000';
      ctx.fillRect(width / 4, height / 4, width / 2, height / 2);
      return canvas.toDataURL('image/jpeg', quality).split(',')[1];
    },
    { width, height, quality },
  );
  return Buffer.from(data, 'base64');
}

// Dark pixels of a drawn page's canvas inside a box given in CSS pixels of the page block.
const darkPixels = (page, selector, box) =>
  page.evaluate(
    ({ selector, box }) => {
      const canvas = document.querySelector(selector);
      const scale = canvas.width / canvas.getBoundingClientRect().width;
      const x = Math.max(0, Math.floor(box.x * scale));
      const y = Math.max(0, Math.floor(box.y * scale));
      const w = Math.max(1, Math.min(canvas.width - x, Math.ceil(box.width * scale)));
      const h = Math.max(1, Math.min(canvas.height - y, Math.ceil(box.height * scale)));
      const data = canvas.getContext('2d').getImageData(x, y, w, h).data;
      let dark = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 300) dark++;
      return dark;
    },
    { selector, box },
  );

await runBrowserTest(
  'viewer',
  async ({ core, tokens, launchChromium, check, dir }) => {
    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1700, height: 900 } });
    const page = await context.newPage();
    // Fetching an object address after it was released shows as a failed load.
    const problems = await watch(page, [/ERR_FILE_NOT_FOUND/u]);
    const log = requestLog(page);
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}&shell=desktop`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    const files = await core.call('file_list');
    const named = (name) => files.find((f) => f.name === name);
    const notice = named('학부모 상담 안내문.pdf');
    const opened = join(dir, 'opened.txt');

    await check('the notice PDF opens in one tab, drawn with its fonts, its text selectable and found', async () => {
      await page.click('.side button:text-is("일반")').catch(() => undefined);
      await page.locator('.thread:has-text("상담 안내문 줄이기")').first().click();
      await openFile(page, '학부모 상담 안내문.pdf');
      assert.equal(await page.locator(`${viewer} .viewer-tab`).count(), 1);
      await page.waitForSelector(`${viewer} .page-total:text-is("/ 1")`);
      await page.waitForSelector(`${viewer} .pdf-page[data-page="1"][data-drawn]`, { timeout: 30000 });
      assert.ok(await page.locator('.work.viewing').count());
      const title = page.locator(`${viewer} .textLayer span:has-text("2학기 학부모 상담 안내")`).first();
      const band = await title.evaluate((span) => {
        const block = span.closest('.pdf-page').getBoundingClientRect();
        const rect = span.getBoundingClientRect();
        return { x: rect.left - block.left, y: rect.top - block.top, width: rect.width, height: rect.height };
      });
      const dark = await darkPixels(page, `${viewer} .pdf-page[data-page="1"] canvas`, band);
      assert.ok(dark > 50, `dark pixels under the title: ${dark}`);
      const selected = await page.evaluate(() => {
        const layer = document.querySelector('[data-viewer] .textLayer');
        const range = document.createRange();
        range.selectNodeContents(layer);
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        const text = selection.toString();
        selection.removeAllRanges();
        return text;
      });
      const stored = await core.call('material_text', { id: notice.id });
      const squeeze = (text) => text.replace(/\s+/gu, '');
      for (const line of stored.split('\n').filter((l) => l.trim() !== '' && !/^\[\d+쪽\]$/u.test(l.trim())))
        assert.ok(squeeze(selected).includes(squeeze(line)), `selected text lacks ${line}`);
      assert.ok(selected.includes('2학기 학부모 상담 안내'));

      const wanted = overlapping(stored, '상담');
      await page.focus(viewer);
      await page.keyboard.press('Control+f');
      await page.waitForSelector(`${viewer} .find-field`);
      assert.ok(await page.evaluate(() => document.activeElement?.classList.contains('find-field')));
      await page.keyboard.type('상담');
      await page.waitForSelector(`${counter}:text-is("1 / ${wanted}")`);
      await page.keyboard.press('Enter');
      await page.waitForSelector(`${counter}:text-is("2 / ${wanted}")`);
      await waitFor('the marks', () =>
        page.evaluate(
          (n) => CSS.highlights.get('vfind')?.size === n && CSS.highlights.get('vfind-on')?.size === 1,
          wanted,
        ),
      );
      await screenshot(page, 'viewer-pdf-find');
      await page.keyboard.press('Escape');
      await page.waitForSelector(`${viewer} .find-bar`, { state: 'detached' });
      assert.ok(await page.evaluate(() => document.activeElement?.matches('[data-viewer]')));
    });

    await check('find counts overlapping matches in a text file', async () => {
      await addShared(page, core, [{ name: '겹침.txt', bytes: Buffer.from('aaaa'), type: 'text/plain' }]);
      await openFile(page, '겹침.txt');
      await page.waitForSelector(`${viewer} .viewer-text:text-is("aaaa")`);
      await page.click(`${viewer} button:text-is("찾기")`);
      await page.keyboard.type('aa');
      await page.waitForSelector(`${counter}:text-is("1 / 3")`);
      await page.keyboard.press('F3');
      await page.waitForSelector(`${counter}:text-is("2 / 3")`);
      await page.keyboard.press('Shift+F3');
      await page.keyboard.press('Shift+F3');
      await page.waitForSelector(`${counter}:text-is("3 / 3")`);
      await page.fill(`${viewer} .find-field`, 'b');
      await page.waitForSelector(`${counter}:text-is("없음")`);
      await page.fill(`${viewer} .find-field`, '');
      await waitFor('no counter', async () => (await page.locator(counter).textContent()) === '');
      await page.keyboard.press('Escape');
    });

    let heavy;
    await check('a long PDF of heavy pages is drawn only near view and read in aligned chunks', async () => {
      const jpeg = await noisyJpeg(page, 640, 640, 0.92);
      assert.ok(jpeg.length > 150_000 && jpeg.length < 400_000, `jpeg ${jpeg.length}`);
      const pages = Array.from({ length: 40 }, (_, i) => [`Heavy page ${i + 1}`]);
      const bytes = picturePdf(pages, { bytes: jpeg, width: 640, height: 640, filter: 'DCTDecode' });
      [heavy] = await addShared(page, core, [{ name: '무거운 자료.pdf', bytes, type: 'application/pdf' }]);
      const start = log.length;
      await openFile(page, '무거운 자료.pdf');
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.waitForSelector(`${viewer} .page-total:text-is("/ 40")`);
      await page.waitForSelector(`${viewer} .pdf-page[data-page="1"][data-drawn]`, { timeout: 30000 });
      await sleep(1500);
      const near = await page.evaluate(() => {
        const scroller = document.querySelector('[data-viewer] .pdf-pages');
        const view = scroller.getBoundingClientRect();
        return [...scroller.querySelectorAll('.pdf-page')].map((block) => {
          const rect = block.getBoundingClientRect();
          const within = rect.bottom >= view.top - 1200 && rect.top <= view.bottom + 1200;
          return { within, canvas: block.querySelector('canvas') !== null };
        });
      });
      near.forEach((p, i) => assert.ok(!p.canvas || p.within, `page ${i + 1} holds a canvas far from view`));
      assert.ok(near.filter((p) => p.canvas).length >= 1);
      const ranges = log.slice(start).filter((e) => e.name === 'material_range' && e.args?.id === heavy.id);
      assert.ok(ranges.length > 0);
      for (const r of ranges) assert.equal(r.args.offset % 262_144, 0, `offset ${r.args.offset}`);
      const fetched = ranges.reduce((sum, r) => sum + r.args.length, 0);
      assert.ok(
        fetched < heavy.size / 4,
        `fetched ${fetched} of ${heavy.size}: ${ranges.map((r) => `${r.args.offset}+${r.args.length}`).join(' ')}`,
      );

      await page.focus(viewer);
      await page.keyboard.press('PageDown');
      await waitFor('page 2', async () => (await page.inputValue(`${viewer} input[aria-label="쪽 번호"]`)) === '2');
      await page.fill(`${viewer} input[aria-label="쪽 번호"]`, '35');
      await page.press(`${viewer} input[aria-label="쪽 번호"]`, 'Enter');
      await waitFor(
        'page 35 at the top',
        () =>
          page.evaluate(() => {
            const scroller = document.querySelector('[data-viewer] .pdf-pages');
            const block = scroller.querySelector('.pdf-page[data-page="35"]');
            return Math.abs(block.getBoundingClientRect().top - scroller.getBoundingClientRect().top - 12) <= 1;
          }),
        60000,
      );
      await page.waitForSelector(`${viewer} .pdf-page[data-page="35"][data-drawn]`, { timeout: 30000 });
      for (const n of [1, 2, 3])
        assert.equal(await page.locator(`${viewer} .pdf-page[data-page="${n}"] canvas`).count(), 0, `page ${n}`);
      await page.click(`${viewer} button:text-is("쪽 목록")`);
      await page.waitForSelector(`${viewer} .pdf-thumb[aria-label="40쪽"]`);
      const labels = await page.$$eval(`${viewer} .pdf-thumb`, (b) => b.map((x) => x.getAttribute('aria-label')));
      assert.deepEqual(
        labels,
        Array.from({ length: 40 }, (_, i) => `${i + 1}쪽`),
      );
      await page.waitForSelector(`${viewer} .pdf-thumb[aria-label="35쪽"] [data-drawn]`, { timeout: 30000 });
      assert.equal(await page.locator(`${viewer} .pdf-thumb[aria-label="1쪽"] canvas`).count(), 0);
      await screenshot(page, 'viewer-pdf-heavy');
      await page.click(`${viewer} .pdf-thumb[aria-label="3쪽"]`);
      await waitFor('page 3', async () => (await page.inputValue(`${viewer} input[aria-label="쪽 번호"]`)) === '3');
      await page.click(`${viewer} button:text-is("쪽 목록")`);
    });

    await check('zoom steps, the wheel, Ctrl 0 and turning a page', async () => {
      const pct = () => page.locator(`${viewer} .zoom-pct`).innerText();
      const usableWidth = () => page.$eval(`${viewer} .pdf-pages`, (s) => s.clientWidth - 48);
      const blockSize = (n) =>
        page.$eval(`${viewer} .pdf-page[data-page="${n}"]`, (b) => [b.offsetWidth, b.offsetHeight]);
      // Fit width: the block as wide as the usable width, the percentage that width's scale.
      const fitPct = `${Math.round(((await usableWidth()) / ((595 * 96) / 72)) * 100)}%`;
      await waitFor('the fit', async () => (await pct()) === fitPct);
      assert.equal((await blockSize(1))[0], await usableWidth());
      await page.click(`${viewer} .zoom-pct`);
      assert.equal(await pct(), '100%');
      await page.click(`${viewer} button[title="확대 (Ctrl +)"]`);
      assert.equal(await pct(), '110%');
      await page.focus(viewer);
      await page.keyboard.press('Control+=');
      assert.equal(await pct(), '125%');
      // Five Ctrl+wheel events within a few milliseconds.
      await page.$eval(`${viewer} .pdf-pages`, (pages) => {
        for (let i = 0; i < 5; i++)
          pages.dispatchEvent(
            new WheelEvent('wheel', { deltaY: -100, ctrlKey: true, bubbles: true, cancelable: true }),
          );
      });
      await waitFor('one wheel step', async () => (await pct()) === '150%');
      await sleep(200);
      assert.equal(await pct(), '150%');
      await page.keyboard.press('Control+0');
      await waitFor('fit again', async () => (await pct()) === fitPct);
      await page.click(`${viewer} button:text-is("돌리기")`);
      await waitFor('the turned block', async () => {
        const [width, height] = await blockSize(1);
        const usable = await usableWidth();
        return width === usable && height === Math.round((width * 595) / 842);
      });
      await page.waitForSelector(`${viewer} .pdf-page[data-page="1"][data-drawn]`, { timeout: 30000 });
      await screenshot(page, 'viewer-pdf-turned');
    });

    await check('tabs: closing the active middle tab, a middle click, and a file taken off the shelf', async () => {
      await page.setViewportSize({ width: 1700, height: 900 });
      for (const name of ['미적분Ⅰ 수행평가 점수.csv', '가정통신문_학부모 상담 주간.docx', '2학기 상담 기록.txt'])
        await openFile(page, name);
      const tabs = () => page.$$eval(`${viewer} .viewer-tab .viewer-tab-name`, (n) => n.map((x) => x.textContent));
      const active = () => page.locator(`${viewer} .viewer-tab.on .viewer-tab-name`).innerText();
      await page.click(`${tabNamed('가정통신문_학부모 상담 주간.docx')} .viewer-tab-main`);
      await page.click(`${viewer} button[aria-label="가정통신문_학부모 상담 주간.docx 닫기"]`);
      assert.equal(await active(), '2학기 상담 기록.txt');
      assert.ok(!(await tabs()).includes('가정통신문_학부모 상담 주간.docx'));
      await page.click(`${tabNamed('미적분Ⅰ 수행평가 점수.csv')} .viewer-tab-main`, { button: 'middle' });
      assert.ok(!(await tabs()).includes('미적분Ⅰ 수행평가 점수.csv'));
      await openFile(page, '겹침.txt');
      await page.click(`${rowOf('겹침.txt')} button[aria-label="겹침.txt 빼기"]`);
      await waitFor('its tab closed', async () => !(await tabs()).includes('겹침.txt'));
    });

    await check('every kind shows its content', async () => {
      await tidyUp(page);
      const roster = named('2학년 2반 명렬표.xlsx');
      await openFile(page, roster.name);
      await page.waitForSelector(`${viewer} .sheet-grid tr`);
      const shown = await page.$$eval(`${viewer} .sheet-grid tr`, (rows) =>
        rows.map((r) => [
          Number(r.querySelector('th').textContent),
          [...r.querySelectorAll('td')].map((c) => c.textContent),
        ]),
      );
      assert.deepEqual(shown[0][1].slice(0, 4), ['번호', '이름', '1인 1역', '희망 진로']);
      const book = read(await bytesOf(core, tokens, roster), { type: 'buffer' });
      const sheet = book.Sheets[book.SheetNames[0]];
      const range = utils.decode_range(sheet['!ref']);
      const expected = [];
      for (let r = range.s.r; r <= range.e.r; r++) {
        const cells = [];
        for (let c = range.s.c; c <= Math.min(range.e.c, range.s.c + 59); c++)
          cells.push(sheet[utils.encode_cell({ r, c })]?.w ?? '');
        if (cells.some((x) => x !== '')) expected.push([r + 1, cells]);
      }
      assert.deepEqual(shown, expected);
      await screenshot(page, 'viewer-sheet');

      const wide = utils.book_new();
      utils.book_append_sheet(
        wide,
        utils.aoa_to_sheet(Array.from({ length: 2100 }, (_, i) => [i + 1, `줄 ${i + 1}`])),
        '긴 시트',
      );
      utils.book_append_sheet(
        wide,
        utils.aoa_to_sheet([Array.from({ length: 70 }, (_, i) => `칸${i + 1}`)]),
        '넓은 시트',
      );
      await addShared(page, core, [
        { name: '긴 표.xlsx', bytes: Buffer.from(write(wide, { type: 'buffer', bookType: 'xlsx' })) },
      ]);
      await openFile(page, '긴 표.xlsx');
      await page.waitForSelector(`${viewer} .sheet-more:text-is("앞의 2,000줄만 보여요.")`);
      assert.equal(await page.locator(`${viewer} .sheet-grid tr`).count(), 2000);
      const pills = await page.$$eval(`${viewer} [role="tablist"][aria-label="시트"] [role="tab"]`, (p) =>
        p.map((x) => x.textContent),
      );
      assert.deepEqual(pills, ['긴 시트', '넓은 시트']);
      await page.click(`${viewer} [role="tab"]:text-is("넓은 시트")`);
      await waitFor('the wide sheet', async () => (await page.locator(`${viewer} .sheet-grid tr`).count()) === 1);
      assert.equal(await page.locator(`${viewer} .sheet-grid td`).count(), 60);

      const csv = named('미적분Ⅰ 수행평가 점수.csv');
      await openFile(page, csv.name);
      const text = await page.locator(`${viewer} .viewer-text`).textContent();
      const raw = (await bytesOf(core, tokens, csv)).toString('utf8').replace(/^\uFEFF/u, '');
      assert.notEqual(text[0], '\uFEFF');
      assert.ok(text.startsWith(raw.split('\n')[0]), text.slice(0, 40));

      const zip = new JSZip();
      const para = (style, runs) =>
        `<w:p><w:pPr><w:pStyle w:val="${style}"/><w:rPr><w:b/></w:rPr></w:pPr>${runs}</w:p>`;
      const run = (props, text) => `<w:r><w:rPr>${props}</w:rPr><w:t xml:space="preserve">${text}</w:t></w:r>`;
      zip.file(
        'word/document.xml',
        '<?xml version="1.0"?><w:document xmlns:w="x"><w:body>' +
          para('Heading2', run('', '둘째 제목')) +
          para('제목 1', run('', '첫째 제목')) +
          para('heading 3', run('', '셋째 제목')) +
          para('Heading4', run('', '넷째는 문단')) +
          para(
            '2',
            run('<w:b w:val="0"/>', '굵지 않음0') +
              run('<w:b w:val="false"/>', '굵지 않음F') +
              run('<w:b w:val="OFF"/>', '굵지 않음O'),
          ) +
          '<w:p>' +
          run('<w:u w:val="none"/>', '밑줄 없음') +
          run('<w:u w:val="single"/>', '밑줄 있음') +
          '</w:p>' +
          '<w:tbl><w:tr><w:tc><w:p>' +
          run('', '바깥 칸') +
          '</w:p><w:tbl><w:tr><w:tc><w:p>' +
          run('', '안쪽 칸') +
          '</w:p></w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl>' +
          '<w:p><w:r><w:t>탭</w:t><w:tab/><w:t>뒤</w:t><w:br/><w:t>줄바꿈</w:t></w:r></w:p>' +
          '</w:body></w:document>',
      );
      await addShared(page, core, [{ name: '서식 시험.docx', bytes: await zip.generateAsync({ type: 'nodebuffer' }) }]);
      await openFile(page, '서식 시험.docx');
      await page.waitForSelector(`${viewer} .viewer-doc`);
      const blocks = await page.$$eval(`${viewer} .viewer-doc > *`, (b) => b.map((x) => x.tagName.toLowerCase()));
      assert.deepEqual(blocks, ['h2', 'h1', 'h3', 'p', 'h2', 'p', 'table', 'p']);
      assert.equal(await page.locator(`${viewer} .viewer-doc h2:nth-of-type(2) b`).count(), 0);
      assert.equal(
        await page
          .locator(`${viewer} .viewer-doc u`)
          .allInnerTexts()
          .then((t) => t.join('|')),
        '밑줄 있음',
      );
      assert.equal(await page.locator(`${viewer} .viewer-doc table table td`).innerText(), '안쪽 칸');
      const last = await page
        .locator(`${viewer} .viewer-doc > p`)
        .last()
        .evaluate((p) => p.textContent);
      assert.equal(last, '탭\t뒤\n줄바꿈');
      await screenshot(page, 'viewer-doc-fixture');

      await openFile(page, '가정통신문_학부모 상담 주간.docx');
      await page.waitForSelector(`${viewer} .viewer-doc`);
      const first = page.locator(`${viewer} .viewer-doc > :first-child`);
      assert.ok((await first.locator('b').count()) > 0, 'the letter\u2019s first line is bold');
      assert.equal(await first.locator('b').first().innerText(), (await first.innerText()).trim());
      await screenshot(page, 'viewer-doc-letter');

      const board = named('미적분Ⅰ 판서 (10월 28일).png');
      await openFile(page, board.name);
      const img = page.locator(`${viewer} .image-box img`);
      await waitFor('the picture', () => img.evaluate((i) => i.complete && i.naturalWidth > 0));
      const boxOf = () => page.$eval(`${viewer} .image-box`, (b) => [b.offsetWidth, b.offsetHeight]);
      const usable = await page.$eval(`${viewer} .viewer-scroll`, (s) => s.clientWidth - 48);
      const natural = await img.evaluate((i) => [i.naturalWidth, i.naturalHeight]);
      assert.deepEqual(natural, [960, 540]);
      assert.equal((await boxOf())[0], usable);
      await screenshot(page, 'viewer-image');
      await page.click(`${viewer} button:text-is("돌리기")`);
      await waitFor('turned', async () => {
        const [w, h] = await boxOf();
        return w === usable && Math.abs(h - Math.round((usable * 960) / 540)) <= 1;
      });
      assert.match(await img.evaluate((i) => i.style.transform), /rotate\(90deg\)/u);
      await screenshot(page, 'viewer-image-turned');
      const address = await img.getAttribute('src');
      assert.ok(address.startsWith('blob:'));
      await page.click(`${viewer} button[aria-label="${board.name} 닫기"]`);
      const gone = await page.evaluate(
        (a) =>
          new Promise((resolve) => {
            const probe = new Image();
            probe.onload = () => resolve(false);
            probe.onerror = () => resolve(true);
            probe.src = a;
          }),
        address,
      );
      assert.ok(gone, 'the object address was released');
    });

    await check('a renamed file keeps its body, a restored version rebuilds it', async () => {
      await tidyUp(page);
      const letter = named('가정통신문_학부모 상담 주간.docx');
      await openFile(page, letter.name);
      await page.waitForSelector(`${viewer} .viewer-doc`);
      const body = `${viewer} .viewer-body`;
      const seen = () => page.$eval(body, (b) => b.dataset.seen ?? null);
      await page.$eval(body, (b) => (b.dataset.seen = 'before'));
      const reloadFiles = async () => {
        await pickClass(page, '미적분Ⅰ');
        await pickClass(page, '2학년 2반');
      };
      // Renamed on the shelf with F2, as a teacher does it.
      await openShelf(page);
      const letterRow = `${shelf} .file-row[data-file-id="${letter.id}"]`;
      await page.focus(letterRow);
      await page.keyboard.press('F2');
      const field = page.locator(`${letterRow} input[aria-label="파일 이름"]`);
      await field.waitFor();
      await field.fill('가정통신문_새 이름');
      await field.press('Enter');
      await page.waitForSelector(tabNamed('가정통신문_새 이름.docx'));
      assert.equal(await seen(), 'before');
      await core.call('file_restore', { input: { id: letter.id, n: 1 } });
      await reloadFiles();
      await waitFor('the body rebuilt', async () => (await seen()) === null);
      await page.waitForSelector(`${viewer} .viewer-doc`);
      await core.call('file_rename', { input: { id: letter.id, name: letter.name } });
      await reloadFiles();
      await page.waitForSelector(tabNamed(letter.name));
    });

    await check('files without a viewer, and "원본 열기", open in the PC\u2019s program', async () => {
      await tidyUp(page);
      const plan = named('수학탐구부 활동 계획서.hwpx');
      const start = log.length;
      const tabsBefore = await page.locator(`${viewer} .viewer-tab`).count();
      await openShelf(page);
      await page.click(`${rowOf(plan.name)} .file-name`, { button: 'right' });
      await page.click(`${menuItem('열기')}`);
      await waitFor('file_open', () => log.slice(start).some((e) => e.name === 'file_open' && e.status === 200));
      assert.deepEqual(log.slice(start).find((e) => e.name === 'file_open').args, { id: plan.id });
      assert.equal(await page.locator(`${viewer} .viewer-tab`).count(), tabsBefore);
      await waitFor('the opened address', () => existsSync(opened) && readFileSync(opened, 'utf8').includes('file://'));
      await openFile(page, notice.name);
      await page.click(`${viewer} button:text-is("원본 열기")`);
      await waitFor('the second file_open', () =>
        log.slice(start).some((e) => e.name === 'file_open' && e.args?.id === notice.id && e.status === 200),
      );
      const lines = readFileSync(opened, 'utf8').trim().split('\n');
      assert.equal(lines.length, 2);
      assert.ok(lines.every((l) => l.startsWith('file://')));
    });

    await check('the read-text sheet shows what an AI receives on each screen, and the stored text', async () => {
      await tidyUp(page);
      const record = named('2학기 상담 기록.txt');
      await page.setViewportSize({ width: 1700, height: 900 });
      await page.click('.side button:text-is("전체")');
      const first = page.locator('.student-row').first();
      const studentName = await first.locator('.student-name').innerText();
      await first.click();
      const start = log.length;
      await openReadText(page, record.name);
      assert.equal(await page.locator(chip('AI가 보는 내용')).getAttribute('aria-pressed'), 'true');
      const asked = await waitFor('the preview', () =>
        log.slice(start).find((e) => e.name === 'material_preview' && e.status === 200),
      );
      assert.equal(asked.args.id, record.id);
      assert.equal(asked.args.target.kind, 'student');
      const preview = await core.call('material_preview', { id: record.id, target: asked.args.target });
      const stored = await core.call('material_text', { id: record.id });
      const marks = stored.split('[가림]').length - 1;
      const line = `${withTopic(studentName)} 학생A, 다른 학생은 학생B·C…로 보내요. 전화번호·이메일도 가려요. 가린 곳 ${preview.hidden + marks}곳.`;
      await sheetLine(page, new RegExp(`^${line.replace(/[.*+?^${}()|[\]\\]/gu, '\\$&')}$`, 'u'));
      assert.equal(await page.locator(`${sheet} .read-text-body`).textContent(), preview.scrubbed);
      assert.ok(!preview.scrubbed.includes(studentName));
      await screenshot(page, 'viewer-read-text-student');
      await closeSheet(page);

      await page.click('.room-button');
      await openReadText(page, record.name);
      await sheetLine(page, /^학생은 학생07처럼 출석 번호로 보내요\. 전화번호·이메일도 가려요\. 가린 곳 \d+곳\.$/u);
      await closeSheet(page);

      await pickClass(page, '미적분Ⅰ');
      await page.click('.room-button');
      await openReadText(page, record.name);
      await sheetLine(page, /^학생은 학생07처럼 명단 순서 번호로 보내요\. /u);
      await closeSheet(page);

      await core.call('file_set_personal', { id: record.id, personal: false });
      await pickClass(page, '2학년 2반');
      await page.click('.room-button');
      await openReadText(page, record.name);
      await page.waitForSelector(`${sheet} .read-text-line:text-is("가리지 않고 그대로 보내요.")`);
      await closeSheet(page);

      const long = '가나다라마바사아자차'.repeat(4000);
      await addShared(page, core, [
        { name: '가린 글.txt', bytes: Buffer.from('앞 [가림] 가운데 [가림] 끝'), type: 'text/plain' },
        { name: '긴 글.txt', bytes: Buffer.from(long), type: 'text/plain' },
      ]);
      await openReadText(page, '가린 글.txt');
      await page.click(chip('원래 내용'));
      await page.waitForSelector(`${sheet} .read-text-line:has-text("가려서 읽은 곳 2곳은 원본에서 보세요.")`);
      await page.click(`${sheet} button:text-is("원본 보기")`);
      await page.waitForSelector(sheet, { state: 'detached' });
      await page.waitForSelector(tabNamed('가린 글.txt'));

      await openReadText(page, '긴 글.txt');
      await page.click(chip('원래 내용'));
      await page.waitForSelector(`${sheet} .read-text-line:text-is("이 PC에만 있어요.")`);
      const body = await page.locator(`${sheet} .read-text-body`).textContent();
      assert.equal(body, long.slice(0, 30000) + '\n…');
      await screenshot(page, 'viewer-read-text-long');
      await closeSheet(page);

      await page.click('.side button:text-is("일반")').catch(() => undefined);
      await page.locator('.thread:has-text("상담 안내문 줄이기")').first().click();
      const chipOf = '.msg-me .file-chip:has-text("학부모 상담 안내문.pdf")';
      await page.waitForSelector(`${chipOf} img.file-preview`, { timeout: 30000 });
      const size = await page.$eval(`${chipOf} img.file-preview`, (i) => [i.naturalWidth, i.naturalHeight]);
      assert.equal(Math.max(...size), 160);
      assert.ok((await page.getAttribute(`${chipOf} img.file-preview`, 'src')).startsWith('data:image/jpeg'));
      await screenshot(page, 'viewer-chip-preview');
      const again = log.length;
      await page.click('.room-button').catch(() => undefined);
      await page.click('.side button:text-is("일반")').catch(() => undefined);
      await page.locator('.thread:has-text("상담 안내문 줄이기")').first().click();
      await page.waitForSelector(`${chipOf} img.file-preview`);
      assert.equal(log.slice(again).filter((e) => e.name === 'material_range').length, 0);
      await page.click(chipOf);
      await page.waitForSelector(sheet);
      assert.equal(await page.locator(`${sheet} .chip`).count(), 1);
      assert.equal(await page.locator(chip('원래 내용')).getAttribute('aria-pressed'), 'true');
      await closeSheet(page);
    });

    await check(
      'attached files show a preview of a picture and a PDF, made once, and none for a text file',
      async () => {
        await tidyUp(page);
        await page.setViewportSize({ width: 1700, height: 900 });
        const board = named('미적분Ⅰ 판서 (10월 28일).png');
        const counselling = named('2학기 상담 기록.txt');
        const general = async () => {
          await page.click('.side button:text-is("일반")').catch(() => undefined);
          await page.locator('.thread:has-text("상담 안내문 줄이기")').first().click();
          await page.waitForSelector('.centre .composer');
        };
        await general();
        const start = log.length;
        for (const file of [board, notice, counselling]) {
          await openShelf(page);
          await page.locator(`${rowOf(file.name)} .file-name`).scrollIntoViewIfNeeded();
          await page.locator(`${rowOf(file.name)} .file-name`).hover();
          await page.mouse.down();
          const box = await page.locator('.centre .composer').boundingBox();
          await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 5 });
          await page.mouse.move(box.x + box.width / 2 + 2, box.y + box.height / 2, { steps: 2 });
          await page.mouse.up();
          await page.waitForSelector(`.attach-card .attach-name:text-is("${file.name}")`);
        }
        const card = (file) => `.attach-card:has(.attach-name:text-is("${file.name}"))`;
        for (const file of [board, notice]) {
          await page.waitForSelector(`${card(file)} img.file-preview`, { timeout: 30000 });
          const shown = await page.$eval(`${card(file)} img.file-preview`, (i) => [
            i.naturalWidth,
            i.naturalHeight,
            i.src,
          ]);
          assert.equal(Math.max(shown[0], shown[1]), 160, file.name);
          assert.ok(shown[2].startsWith('data:image/jpeg'), file.name);
        }
        // The picture was read whole for its preview; the text file was not read at all.
        const read = log.slice(start).filter((e) => e.name === 'material_range');
        assert.ok(read.some((e) => e.args.id === board.id));
        assert.ok(!read.some((e) => e.args.id === counselling.id));
        await sleep(300);
        assert.equal(await page.locator(`${card(counselling)} img`).count(), 0);
        await screenshot(page, 'viewer-attach-previews');

        const again = log.length;
        await page.click('.room-button');
        await page.waitForSelector('.attach-card', { state: 'detached' });
        await general();
        for (const file of [board, notice]) await page.waitForSelector(`${card(file)} img.file-preview`);
        assert.equal(await page.locator(`${card(counselling)} img`).count(), 0);
        assert.deepEqual(
          log.slice(again).filter((e) => e.name === 'material_range'),
          [],
        );
        for (const file of [board, notice, counselling]) await page.click(`${card(file)} button:text-is("빼기")`);
        await page.waitForSelector('.attach-card', { state: 'detached' });
      },
    );

    await check('the layouts with the viewer open', async () => {
      await tidyUp(page);
      const columns = () => page.$eval('.work', (w) => getComputedStyle(w).gridTemplateColumns.split(' ').length);
      const drawer = () => page.$eval('.right-panel', (p) => getComputedStyle(p).position === 'fixed');
      await page.setViewportSize({ width: 1400, height: 900 });
      assert.ok(await drawer());
      assert.ok(await page.locator('.panel-tab').isVisible());
      await page.click('.panel-tab');
      await page.waitForSelector('.drawer-scrim');
      await screenshot(page, 'viewer-layout-1400-drawer');
      await page.setViewportSize({ width: 1700, height: 900 });
      await page.waitForSelector('.drawer-scrim', { state: 'detached' });
      assert.ok(!(await drawer()));
      assert.equal(await columns(), 4);
      await screenshot(page, 'viewer-layout-1700');
      await page.setViewportSize({ width: 1600, height: 900 });
      assert.ok(!(await drawer()));
      await page.setViewportSize({ width: 700, height: 900 });
      assert.ok(!(await page.locator('.centre').isVisible()));
      assert.ok(await page.locator(viewer).isVisible());
      assert.ok(await page.locator('.panel-tab').isVisible());
      await screenshot(page, 'viewer-layout-700');
      await page.setViewportSize({ width: 1700, height: 900 });
      const panelItem = async (label) => {
        await page.click('.menu-row .menu-top:has-text("보기")');
        await page.click(`[role="menuitem"]:has(.menu-label:text-is("${label}"))`);
      };
      await panelItem('오른쪽 칸 숨기기');
      await waitFor('the panel hidden', async () => (await page.locator('.work.no-panel').count()) === 1);
      assert.equal(await columns(), 3);
      await screenshot(page, 'viewer-layout-no-panel');
      await panelItem('오른쪽 칸 보이기');
      await page.waitForSelector('.work.no-panel', { state: 'detached' });
    });

    await check('broken and locked PDFs say so in the view, a JPEG 2000 picture is drawn', async () => {
      await tidyUp(page);
      const broken = {
        name: 'broken.pdf',
        bytes: Buffer.from(Array.from({ length: 4000 }, (_, i) => (i * 131 + 7) & 0xff)),
      };
      const plain = join(dir, 'plain.pdf');
      const locked = join(dir, 'locked.pdf');
      writeFileSync(
        plain,
        picturePdf([['Locked page']], {
          bytes: await noisyJpeg(page, 64, 64, 0.8),
          width: 64,
          height: 64,
          filter: 'DCTDecode',
        }),
      );
      execFileSync('qpdf', ['--encrypt', 'user', 'owner', '256', '--', plain, locked]);
      const ppm = join(dir, 'picture.ppm');
      const jp2 = join(dir, 'picture.jp2');
      const side = 96;
      const pixels = Buffer.alloc(side * side * 3, 255);
      for (let y = 24; y < 72; y++)
        for (let x = 24; x < 72; x++) pixels.fill(0, (y * side + x) * 3, (y * side + x) * 3 + 3);
      writeFileSync(ppm, Buffer.concat([Buffer.from(`P6\n${side} ${side}\n255\n`), pixels]));
      execFileSync('opj_compress', ['-i', ppm, '-o', jp2], { stdio: 'ignore' });
      const jpx = picturePdf([['JPX page']], {
        bytes: readFileSync(jp2),
        width: side,
        height: side,
        filter: 'JPXDecode',
      });
      await page.setViewportSize({ width: 1700, height: 900 });
      await addShared(page, core, [
        broken,
        { name: '잠긴 자료.pdf', bytes: readFileSync(locked) },
        { name: '그림 자료.pdf', bytes: jpx },
      ]);
      await openFile(page, 'broken.pdf');
      await page.waitForSelector(`${viewer} .viewer-state.failed:text-is("파일이 깨졌거나 PDF 파일이 아니에요.")`);
      await openFile(page, '잠긴 자료.pdf');
      await page.waitForSelector(`${viewer} .viewer-state.failed:has-text("암호가 걸린 파일이에요.")`);
      await screenshot(page, 'viewer-pdf-locked');
      await page.click(`${tabNamed('broken.pdf')} .viewer-tab-main`);
      await page.waitForSelector(`${viewer} .viewer-state.failed:text-is("파일이 깨졌거나 PDF 파일이 아니에요.")`);
      await openFile(page, '그림 자료.pdf');
      await page.waitForSelector(`${viewer} .pdf-page[data-page="1"][data-drawn]`, { timeout: 30000 });
      const block = await page.$eval(`${viewer} .pdf-page[data-page="1"]`, (b) => [b.offsetWidth, b.offsetHeight]);
      // The picture's box: 400 points wide at (96, 200) from the bottom, its black middle half.
      const k = block[0] / 595;
      const middle = { x: (96 + 120) * k, y: (842 - 200 - 280) * k, width: 160 * k, height: 160 * k };
      const dark = await darkPixels(page, `${viewer} .pdf-page[data-page="1"] canvas`, middle);
      assert.ok(dark > 100, `dark pixels of the JPEG 2000 picture: ${dark}`);
      await screenshot(page, 'viewer-pdf-jpx');
    });

    await check('a file without its original cannot be opened', async () => {
      await tidyUp(page);
      const added = await core.call('material_add', {
        input: {
          classId: '',
          folder: { kind: 'shared' },
          name: '예시 자료.pdf',
          kind: 'pdf',
          size: 0,
          pages: 0,
          status: 'empty',
          text: '',
        },
        upload: null,
        personal: false,
      });
      assert.ok(!added.versions || added.versions.length === 0, JSON.stringify(added.versions));
      await page.reload();
      await page.waitForSelector('.work.ready', { timeout: 30000 });
      const start = log.length;
      await openShelf(page);
      await page.dblclick(`${rowOf('예시 자료.pdf')} .file-name`);
      await page.waitForSelector('.notice:has-text("원본 파일이 없어요. 다시 넣어 주세요.")');
      assert.equal(await page.locator(`${viewer} .viewer-tab`).count(), 0);
      await sleep(300);
      assert.deepEqual(
        log.slice(start).filter((e) => e.name === 'material_range' || e.name === 'file_open'),
        [],
      );
    });

    await check('no console error, page error or policy violation', async () => {
      assert.deepEqual(await problems(), []);
    });
  },
  { args: ['--trial'], env: (dir) => ({ MRD_OPENED_URLS: join(dir, 'opened.txt') }) },
);
