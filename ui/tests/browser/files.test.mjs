// Browser test of the files shelf against the real program: files dropped on the shelf, chosen in
// the browser's file chooser and picked through the core's dialog reach the core with the text the
// page read (PDF through pdf.js and its shipped character maps, Word and HWPX through JSZip,
// workbooks in a worker, text files in UTF-8 or CP949, HWP through the page's own reader), big
// files go up in 8 MiB chunks one after another with their progress and can be taken back, failed
// reads are stored with their sentence, and the page's policy lets pdf.js work without a single
// violation.
//
//   node files.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import JSZip from 'jszip';
import xlsx from 'xlsx';
import { asciiPdf, koreanPdf } from '../support/pdfWriter.mjs';
import { cell, paragraph, section, table, writeHwp } from '../support/hwpWriter.mjs';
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

const PDFJS = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'node_modules', 'pdfjs-dist');
const MIB = 1024 * 1024;
const personal = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';

async function zipOf(entries) {
  const zip = new JSZip();
  for (const [name, text] of Object.entries(entries)) zip.file(name, text);
  return new Uint8Array(await zip.generateAsync({ type: 'uint8array' }));
}

// Paragraphs of varied syllables, so their deflate data is long enough to lie outside the mini stream.
function longSection(label, count) {
  let seed = 7;
  const syllable = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return String.fromCharCode(0xac00 + (seed % 11172));
  };
  const lines = Array.from(
    { length: count },
    (_, i) => `${label} ${i} ${Array.from({ length: 24 }, syllable).join('')}`,
  );
  return { lines, bytes: section(...lines.map((line) => paragraph(0, line))) };
}

function hwpFixtures() {
  const first = section(paragraph(0, '가정통신문'), paragraph(0, '학부모님께 알립니다'));
  const grid = section(
    table(1),
    cell(1, 0),
    paragraph(2, '이름'),
    cell(1, 0),
    paragraph(2, '반'),
    cell(1, 1),
    paragraph(2, '하나'),
    cell(1, 1),
    paragraph(2, '2반'),
    paragraph(0, '끝'),
  );
  const plain = writeHwp({ sections: [first, grid] });
  const long = longSection('둘째', 300);
  const twin = writeHwp({ sections: [first, long.bytes] });
  const damaged = Uint8Array.from(twin.bytes);
  const place = twin.streams['BodyText/Section1'];
  assert.equal(place.mini, false);
  damaged[(place.start + 1) * twin.sectorSize] = 0xff;
  const hwpml = new TextEncoder().encode(
    '<?xml version="1.0"?><HWPML Version="2.8"><BODY><SECTION><P><TEXT><CHAR>한글 문서의 본문</CHAR></TEXT></P></SECTION></BODY></HWPML>',
  );
  return {
    plain: { bytes: plain.bytes, text: '가정통신문\n학부모님께 알립니다\n이름 | 반\n하나 | 2반\n끝' },
    damaged,
    hwpml,
    locked: writeHwp({ sections: [first], properties: 3 }).bytes,
  };
}

function sheetBytes(bookType) {
  const book = xlsx.utils.book_new();
  xlsx.utils.book_append_sheet(book, xlsx.utils.aoa_to_sheet([['이름', '점수'], [], ['가람', 3]]), '1학기');
  xlsx.utils.book_append_sheet(book, xlsx.utils.aoa_to_sheet([['합계', 3]]), '2학기');
  return new Uint8Array(xlsx.write(book, { type: 'array', bookType }));
}

// Drops files (name, bytes, type) on the element `selector` as a teacher's drag from the desktop does.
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

async function answer(page, choice) {
  await page.waitForSelector(personal);
  await page.click(`${personal} button:text-is("${choice}")`);
  await page.waitForSelector(personal, { state: 'detached' });
}

const storedNamed = (core, name) =>
  waitFor(`${name} stored`, async () => (await core.call('file_list')).find((f) => f.name === name), 30000);

const uploadsLeft = (dataDir) => {
  try {
    return readdirSync(join(dataDir, 'uploads'));
  } catch {
    return [];
  }
};

const rowOf = (page, name) => page.locator(`.file-row:has(.file-name:text-is("${name}"))`);

await runBrowserTest('files', async ({ core, tokens, launchChromium, check, dir }) => {
  await setSchoolSettings(core, '미르고등학교');
  const { cls } = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: [
      [2, 3, 1, '강가온'],
      [2, 3, 2, '나하준'],
      [2, 3, 3, '도서윤'],
    ],
  });
  const info = await core.call('app_info');
  const rangeOf = async (id, offset, length) => {
    const answer = await fetch(`${core.base}/invoke/material_range`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
      body: JSON.stringify({ id, offset, length }),
    });
    assert.equal(answer.status, 200);
    return Buffer.from(await answer.arrayBuffer());
  };
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = await watch(page);
  const log = requestLog(page);
  const fetched = [];
  page.on('request', (request) => fetched.push(new URL(request.url()).pathname));
  const served = await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await page.click('.right-tab:text-is("보관함")');
  await page.waitForSelector('.shelf');
  const shelf = '.right-panel .shelf';

  await check(
    'the served policy lets WebAssembly compile and the pdf.js data folders are the package files',
    async () => {
      const policy = (await served.allHeaders())['content-security-policy'] ?? '';
      const scripts = policy.split(';').find((d) => d.trim().startsWith('script-src')) ?? '';
      assert.ok(scripts.includes("'wasm-unsafe-eval'"), policy);
      assert.ok(!scripts.includes("'unsafe-eval'"), policy);
      const wasm = await page.evaluate(async () => {
        const response = await fetch('pdfjs/wasm/openjpeg.wasm');
        const type = response.headers.get('content-type');
        await WebAssembly.compile(await response.arrayBuffer());
        return type;
      });
      assert.equal(wasm, 'application/wasm');
      const cmap = await page.evaluate(async () => {
        const bytes = new Uint8Array(await (await fetch('pdfjs/cmaps/UniKS-UCS2-H.bcmap')).arrayBuffer());
        return Array.from(bytes);
      });
      assert.deepEqual(Buffer.from(cmap), readFileSync(join(PDFJS, 'cmaps', 'UniKS-UCS2-H.bcmap')));
    },
  );

  const hwp = hwpFixtures();
  const scan50 = asciiPdf([['A'.repeat(25)], ['B'.repeat(25)]]);
  const scan60 = asciiPdf([['A'.repeat(30)], ['B'.repeat(30)]]);
  const korean = koreanPdf([['가정통신문 한글 본문입니다', '학부모님께 드리는 학교 소식과 상담 주간 안내']]);
  writeFileSync(join(dir, 'plain.pdf'), scan60);
  execFileSync('qpdf', ['--encrypt', 'user', 'owner', '256', '--', join(dir, 'plain.pdf'), join(dir, 'locked.pdf')]);
  const readers = [
    { name: '스캔 50.pdf', bytes: scan50, want: { status: 'needs-ai', scan: 'scan', pages: 2, text: '' } },
    { name: '글 60.pdf', bytes: scan60, want: { status: 'ok', pages: 2 }, text: `[1쪽]\n${'A'.repeat(30)}` },
    { name: '한글.pdf', bytes: korean, want: { status: 'ok', pages: 1 }, text: '가정통신문 한글 본문' },
    {
      name: '문서.docx',
      bytes: await zipOf({
        'word/document.xml': '<w:body><w:p><w:r><w:t>첫 문단</w:t></w:r></w:p><w:p><w:t>둘째</w:t></w:p></w:body>',
      }),
      want: { status: 'ok' },
      exact: '첫 문단\n둘째\n',
    },
    {
      name: '점수.xlsx',
      bytes: sheetBytes('xlsx'),
      want: { status: 'ok' },
      exact: '[시트: 1학기]\n이름\t점수\n가람\t3\n\n[시트: 2학기]\n합계\t3',
    },
    {
      name: '점수.xls',
      bytes: sheetBytes('biff8'),
      want: { status: 'ok' },
      exact: '[시트: 1학기]\n이름\t점수\n가람\t3\n\n[시트: 2학기]\n합계\t3',
    },
    {
      name: '동아리 계획.hwpx',
      bytes: await zipOf({
        'Contents/section1.xml': '<hp:p><hp:t>둘째 구역</hp:t></hp:p>',
        'Contents/section0.xml':
          '<hp:p><hp:t>동아리 계획</hp:t></hp:p><hp:p><hp:t>첫<hp:tab width="4"/>줄</hp:t></hp:p>',
      }),
      want: { status: 'ok' },
      exact: '동아리 계획\n첫\t줄\n\n둘째 구역\n',
    },
    {
      name: '옛 글.txt',
      bytes: new Uint8Array([0xb0, 0xa1, 0xb3, 0xaa, 0xb4, 0xd9, 0x20, 0x41]),
      want: { status: 'ok' },
      exact: '가나다 A',
    },
    {
      name: '표시.txt',
      bytes: new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('첫 줄')]),
      want: { status: 'ok' },
      exact: '첫 줄',
    },
    {
      name: '기호.txt',
      bytes: new TextEncoder().encode('★'.repeat(4000)),
      want: { status: 'ok', note: '글자가 깨져 보여요' },
    },
    { name: '빈 파일.txt', bytes: new Uint8Array(0), want: { status: 'empty', note: '글자를 찾지 못했어요.' } },
    { name: '안내문.hwp', bytes: hwp.plain.bytes, want: { status: 'ok' }, exact: hwp.plain.text },
    {
      name: '손상.hwp',
      bytes: hwp.damaged,
      want: { status: 'ok', note: '뒷부분이 손상돼 앞부분만 읽었어요' },
      exact: '가정통신문\n학부모님께 알립니다',
    },
    { name: '옛 한글.hwp', bytes: hwp.hwpml, want: { status: 'ok' }, exact: '한글 문서의 본문' },
  ];
  const failures = [
    {
      name: '묶음.zip',
      bytes: await zipOf({ 'a.txt': 'a' }),
      note: '이 형식은 넣을 수 없어요. 압축 파일은 풀어서 안의 파일을 넣으면 돼요. PDF, 한글(hwp·hwpx), 워드, 엑셀, txt, 사진(JPG·PNG)을 넣을 수 있어요.',
    },
    {
      name: '발표.pptx',
      bytes: await zipOf({ 'ppt/presentation.xml': '<p/>' }),
      note: '이 형식은 아직 못 읽어요. PDF, 한글(hwp·hwpx), 워드, 엑셀, txt, 사진으로 넣어 주세요.',
    },
    {
      name: '암호.pdf',
      bytes: readFileSync(join(dir, 'locked.pdf')),
      note: '암호가 걸린 파일이에요. 암호를 푼 파일로 다시 넣어 주세요. PDF 보기 프로그램에서 「인쇄 → PDF로 저장」하면 암호 없는 파일이 돼요.',
    },
    {
      name: '아이폰.heic',
      type: 'image/heic',
      bytes: randomBytes(64),
      note: '아이폰 HEIC 사진은 열 수 없어요. JPG로 바꿔 넣어 주세요.',
    },
    {
      name: '빈 워드.docx',
      bytes: await zipOf({ 'word/styles.xml': '<x/>' }),
      note: '워드 문서 내용을 찾지 못했어요.',
    },
    {
      name: '빈 한글.hwpx',
      bytes: await zipOf({ 'Contents/header.xml': '<x/>' }),
      note: '한글 문서 내용을 찾지 못했어요.',
    },
    { name: 'broken.pdf', bytes: randomBytes(4096), note: '파일이 깨졌거나 PDF 파일이 아니에요.' },
    { name: '암호.hwp', bytes: hwp.locked, note: '암호가 걸린 한글 파일이에요. 암호를 풀고 저장해 넣어 주세요.' },
  ];

  await check(
    'every reader gives its text, status and note to the stored file, and failures keep the original',
    async () => {
      const all = [...readers, ...failures];
      await dropFiles(page, shelf, all);
      await page.waitForSelector(`${personal} .personal-names:text-is("「${all[0].name}」 외 ${all.length - 1}개")`);
      await answer(page, '아니요');
      await screenshot(page, 'files-reading');
      for (const fixture of readers) {
        const stored = await storedNamed(core, fixture.name);
        assert.deepEqual(
          Object.fromEntries(Object.keys(fixture.want).map((k) => [k, k === 'text' ? undefined : stored[k]])),
          Object.fromEntries(Object.entries(fixture.want).map(([k, v]) => [k, k === 'text' ? undefined : v])),
          fixture.name,
        );
        const text = await core.call('material_text', { id: stored.id });
        if (fixture.exact !== undefined) assert.equal(text, fixture.exact, fixture.name);
        if (fixture.text !== undefined) assert.ok(text.includes(fixture.text), `${fixture.name}: ${text}`);
        if (fixture.want.text !== undefined) assert.equal(text, fixture.want.text, fixture.name);
        assert.equal(stored.classId, cls.id);
        assert.equal(stored.personal, false);
      }
      for (const fixture of failures) {
        const stored = await storedNamed(core, fixture.name);
        assert.equal(stored.status, 'error', fixture.name);
        assert.equal(stored.note, fixture.note, fixture.name);
        assert.ok(Buffer.from(fixture.bytes).equals(await rangeOf(stored.id, 0, fixture.bytes.length)), fixture.name);
        const row = rowOf(page, fixture.name);
        await row.locator('.file-badge.error:text-is("오류")').waitFor();
        assert.equal(await row.locator('.file-badge.error').getAttribute('title'), fixture.note);
      }
      assert.ok(fetched.includes('/pdfjs/cmaps/UniKS-UCS2-H.bcmap'), 'the CMap was fetched');
      assert.equal(await rowOf(page, '손상.hwp').getAttribute('title'), '손상.hwp\n뒷부분이 손상돼 앞부분만 읽었어요');
      const logText = readdirSync(info.logDir)
        .map((name) => readFileSync(join(info.logDir, name), 'utf8'))
        .join('\n');
      assert.match(logText, /file read failed \(pdf\): \S/u);
      await screenshot(page, 'files-read');
    },
  );

  const settledOn = (on) => on.waitForSelector('.file-row.reading', { state: 'detached', timeout: 60000 });
  const settled = () => settledOn(page);

  await check(
    'a 17 MiB text goes up in three chunks, one after another, with its bar, and its text stops at 4 MiB',
    async () => {
      const size = 17 * MIB;
      const bytes = Buffer.alloc(size, 0x0a);
      const encode = (text) => Buffer.from(text, 'utf8');
      encode('가나다라 A').copy(bytes, 0);
      const before = encode('마바사 B');
      before.copy(bytes, 4 * MIB - 1 - before.length - 10);
      encode('한').copy(bytes, 4 * MIB - 1);
      encode('C and more').copy(bytes, 4 * MIB + 2);
      await settled();
      const path = join(dir, '큰 글.txt');
      writeFileSync(path, bytes);
      let release;
      const held = new Promise((resolve) => (release = resolve));
      const routed = [];
      await page.route('**/invoke/upload_chunk', async (route) => {
        const offset = route.request().headers()['x-offset'];
        routed.push(offset);
        if (offset === String(8 * MIB)) await held;
        await route.continue();
      });
      const start = log.length;
      const chooser = page.waitForEvent('filechooser');
      await page.click(`${shelf} button:text-is("파일 넣기")`);
      await (await chooser).setFiles(path);
      await answer(page, '예');
      const reading = page.locator('.file-row.reading');
      await page.waitForFunction(
        () =>
          document.querySelector('.file-row.reading progress')?.getAttribute('aria-valuenow') ===
          String(8 * 1024 * 1024),
      );
      assert.equal(await reading.locator('progress').getAttribute('aria-valuemax'), String(size));
      assert.equal(await reading.locator('.file-sent').innerText(), '8.0 MB / 17.0 MB');
      await screenshot(page, 'files-upload-progress');
      await waitFor('the second chunk', () => routed.length >= 2);
      await sleep(500);
      // The third chunk waits for the second one's answer.
      const whileHeld = [...routed];
      release();
      assert.deepEqual(whileHeld, ['0', String(8 * MIB)]);
      const stored = await storedNamed(core, '큰 글.txt');
      await page.unroute('**/invoke/upload_chunk');
      assert.deepEqual(routed, ['0', String(8 * MIB), String(16 * MIB)]);
      const adds = log.slice(start).filter((e) => e.name === 'material_add');
      const token = log.slice(start).find((e) => e.name === 'upload_begin');
      assert.ok(token);
      assert.equal(typeof adds.at(-1).args.upload, 'string');
      const text = await core.call('material_text', { id: stored.id });
      assert.ok(text.startsWith('가나다라 A'));
      assert.ok(text.includes('마바사 B'));
      assert.ok(!text.includes('C and more'));
      assert.ok(!text.includes('\uFFFD'));
      assert.equal(stored.personal, true);
      const hash = createHash('sha256');
      for (let offset = 0; offset < size; offset += 16 * MIB) {
        hash.update(await rangeOf(stored.id, offset, Math.min(16 * MIB, size - offset)));
      }
      assert.equal(hash.digest('hex'), createHash('sha256').update(bytes).digest('hex'));
      assert.deepEqual(uploadsLeft(info.dataDir), []);
    },
  );

  await check('a file taken back while it goes up sends no further chunk and leaves nothing', async () => {
    await settled();
    const path = join(dir, '뺄 글.txt');
    writeFileSync(path, Buffer.alloc(17 * MIB, 0x41));
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let second = false;
    await page.route('**/invoke/upload_chunk', async (route) => {
      if (route.request().headers()['x-offset'] === String(8 * MIB)) {
        second = true;
        await held;
      }
      await route.continue();
    });
    const start = log.length;
    const chooser = page.waitForEvent('filechooser');
    await page.click(`${shelf} button:text-is("파일 넣기")`);
    await (await chooser).setFiles(path);
    await answer(page, '예');
    await waitFor('the second chunk', () => second);
    await page.click('.file-row.reading button:text-is("빼기")');
    await page.waitForSelector('.file-row.reading', { state: 'detached' });
    release();
    const token = log.slice(start).find((e) => e.name === 'upload_begin');
    await waitFor('the discard', () => log.slice(start).some((e) => e.name === 'upload_discard' && e.status !== null));
    await sleep(500);
    await page.unroute('**/invoke/upload_chunk');
    const mine = log.slice(start);
    assert.ok(token);
    assert.equal(mine.filter((e) => e.name === 'upload_chunk').length, 2);
    assert.equal(mine.filter((e) => e.name === 'upload_discard').length, 1);
    assert.equal(mine.filter((e) => e.name === 'material_add').length, 0);
    assert.equal(await page.locator('.notice').count(), 0);
    assert.deepEqual(uploadsLeft(info.dataDir), []);
  });

  await check('a shared file naming a student counts for that student and fills the record panel', async () => {
    await settled();
    const name = '공용 관찰.txt';
    const text = '나하준이 토론을 이끌었다.\n나하준은 자료를 정리했다.\n나하준의 발표가 돋보였다.';
    await dropFiles(page, `${shelf} [data-drop-folder="shared"] .folder-head`, [
      { name, bytes: new TextEncoder().encode(text) },
    ]);
    await answer(page, '예');
    const stored = await storedNamed(core, name);
    assert.deepEqual(stored.folder, { kind: 'shared' });
    assert.equal(stored.personal, true);
    await page.click('.student-row:has(.student-name:text-is("나하준"))');
    await page.click('.right-tab:text-is("보관함")');
    await page.click(`${shelf} [data-drop-folder="shared"] > .folder-head`);
    await rowOf(page, name).locator('.file-meta:has-text("나하준 3곳")').waitFor();
    await page.click('.right-tab:text-is("학교생활기록부")');
    await page.waitForSelector(`.right-panel :text("${name}")`);
    await screenshot(page, 'files-shared-evidence');
  });

  await check('Ctrl+O opens the file chooser for the class', async () => {
    await settled();
    const empty = join(dir, '빈 메모.txt');
    writeFileSync(empty, '');
    const start = log.length;
    const chooser = page.waitForEvent('filechooser');
    await page.keyboard.press('Control+o');
    await (await chooser).setFiles(empty);
    await answer(page, '아니요');
    const stored = await storedNamed(core, '빈 메모.txt');
    assert.equal(stored.classId, cls.id);
    assert.equal(stored.status, 'empty');
    // An empty file sends no chunk.
    assert.equal(log.slice(start).filter((e) => e.name === 'upload_chunk').length, 0);
  });

  await check('no console error, page error or policy violation', async () => {
    assert.deepEqual(await problems(), []);
  });

  await check(
    'three files dropped at once are added one after another; a class deleted meanwhile fails the rest',
    async () => {
      const other = await saveClass(core, { name: '지울 반', ban: 9, students: [[2, 9, 1, '마지막']] });
      const second = await context.newPage();
      // The two adds refused by the core show in the console as failed requests.
      const trouble = await watch(second, [/status of 400/u, /status of 400/u]);
      const events = [];
      second.on('request', (r) => r.url().endsWith('/invoke/material_add') && events.push(['start', Date.now()]));
      second.on('requestfinished', (r) => r.url().endsWith('/invoke/material_add') && events.push(['end', Date.now()]));
      const log2 = requestLog(second);
      await second.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
      await second.waitForSelector('.work.ready', { timeout: 30000 });
      await second.click('button[aria-label="반 고르기"]');
      await second.click('[role="option"]:has(.picker-label:has-text("지울 반"))');
      await second.waitForFunction(() =>
        document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent?.startsWith('지울 반'),
      );
      let chunks = 0;
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await second.route('**/invoke/upload_chunk', async (route) => {
        chunks += 1;
        // The second file's first chunk waits until the class is gone.
        if (chunks === 3) await held;
        await route.continue();
      });
      const big = (name) => ({ name, bytes: Buffer.alloc(9 * MIB, 0x61) });
      await dropFiles(second, '.side', [big('하나.txt'), big('둘.txt'), big('셋.txt')]);
      await answer(second, '아니요');
      await second.waitForFunction(() => document.querySelectorAll('.file-row.reading').length === 3);
      await screenshot(second, 'files-chain');
      await waitFor('the second file going up', () => chunks >= 3, 60000);
      await core.call('class_delete', { id: other.cls.id });
      release();
      await settledOn(second);
      await second.unroute('**/invoke/upload_chunk');
      const files = await core.call('file_list');
      assert.ok(files.some((f) => f.name === '하나.txt'));
      assert.ok(!files.some((f) => f.name === '둘.txt' || f.name === '셋.txt'));
      for (let i = 1; i < events.length; i += 2) {
        assert.deepEqual([events[i - 1][0], events[i][0]], ['start', 'end'], JSON.stringify(events));
      }
      assert.equal(log2.filter((e) => e.name === 'upload_discard').length, 2);
      await second.waitForSelector('.notice');
      assert.deepEqual(uploadsLeft(info.dataDir), []);
      assert.deepEqual(await trouble(), []);
    },
  );
});
