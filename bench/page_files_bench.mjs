// How fast the files shelf works, through the browser test harness in Debian's Chromium, each
// figure the median of MRD_ROUNDS rounds (5 unless set) on fresh pages:
// - A class of 300 files (100 shared, 150 of the class, 50 in one of its conversations; texts of
//   2 to 20 KB naming its 30 students): from the click on the class in the class picker to the
//   class folder's rows laid out with their "학생 {n}명", beside the floor of the same `file_list`
//   and `material_text` calls made in parallel from here through the bridge. Goal: at most 2x the
//   floor; switching the sort order re-lays the rows in at most 100 ms.
// - The text of a 100-page PDF (the test-only writer, Korean text through the CMap font, about
//   1,500 characters a page) dropped on the shelf: the reading time (from the last `upload_chunk`
//   answer to the `material_add` request), beside pdf.js's own getTextContent loop over the same
//   bytes in the same page (the same pinned build served under the page's origin, the same options,
//   the whole file in memory). Goal: at most 1.5x that loop. The same file picked through the
//   core's dialog (read with `upload_range`) is reported beside it.
// `--quick` makes one round of 20 files and a 5-page PDF (a check that it runs; no targets).
//
//   node bench/page_files_bench.mjs <path of the mireudam program> [--quick]
//
// Needs ui/node_modules (playwright-core, pdfjs-dist). Not a test: it only measures.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { koreanPdf } from '../ui/tests/support/pdfWriter.mjs';
import { runBrowserTest, saveClass, setSchoolSettings, waitFor } from '../ui/tests/browser/harness.mjs';

const quick = process.argv.includes('--quick');
const ROUNDS = quick ? 1 : Number(process.env.MRD_ROUNDS ?? 5);
const FILES = quick ? { shared: 6, own: 10, chat: 4 } : { shared: 100, own: 150, chat: 50 };
const PDF_PAGES = quick ? 5 : 100;
const PDFJS = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui', 'node_modules', 'pdfjs-dist', 'build');
const CHAT_ID = '01HZBENCH0000000000000000A';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function generator(seed) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed;
  };
}

function fileText(random, names, bytes) {
  const lines = [];
  let size = 0;
  while (size < bytes) {
    const name = names[random() % names.length];
    const line = `${name}은 모둠 활동에서 자료를 정리하고 발표를 맡아 친구들의 질문에 답했다. (${random() % 1000})`;
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  return lines.join('\n');
}

async function addMaterial(core, tokens, input) {
  const token = await core.call('upload_begin');
  const body = Buffer.from(input.text, 'utf8');
  const sent = await fetch(`${core.base}/invoke/upload_chunk`, {
    method: 'POST',
    headers: {
      'x-window-token': tokens.tokens.main,
      'x-token': token,
      'x-offset': '0',
      'content-type': 'application/octet-stream',
    },
    body,
  });
  if (!sent.ok) throw new Error(`upload_chunk ${sent.status}`);
  return core.call('material_add', {
    input: { kind: 'txt', size: body.length, pages: 0, status: 'ok', ...input },
    upload: token,
    personal: false,
  });
}

async function arrange(core, tokens) {
  await setSchoolSettings(core, '가상고등학교');
  const names = Array.from(
    { length: 30 },
    (_, i) =>
      `${'김이박최정강조윤장임'[i % 10]}${'가나다라마바사아자차'[Math.floor(i / 10)]}${'람온윤준서현우진호율'[i % 10]}`,
  );
  await saveClass(core, {
    name: '다른 반',
    ban: 1,
    students: [[2, 1, 1, '홍길동']],
  });
  const { cls } = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: names.map((name, i) => [2, 3, i + 1, name]),
  });
  await core.call('chat_save', {
    input: {
      target: { kind: 'room', classId: cls.id, chatId: CHAT_ID },
      messages: [
        {
          id: 'b0000000',
          at: '2026-03-01T09:00:00.000Z',
          role: 'me',
          text: '반 자료 모음',
        },
      ],
      profile: {},
      idk: 0,
    },
  });
  const random = generator(5);
  const size = () => 2000 + (random() % 18000);
  // Names in another order than the files were added, so the two sort orders differ.
  let n = 0;
  const next = () => `자료 ${(++n * 7919) % 1000}-${n}.txt`;
  for (let i = 0; i < FILES.shared; i++)
    await addMaterial(core, tokens, {
      classId: '',
      folder: { kind: 'shared' },
      name: next(),
      text: fileText(random, names, size()),
    });
  for (let i = 0; i < FILES.own; i++)
    await addMaterial(core, tokens, {
      classId: cls.id,
      name: next(),
      text: fileText(random, names, size()),
    });
  for (let i = 0; i < FILES.chat; i++)
    await addMaterial(core, tokens, {
      classId: '',
      folder: { kind: 'chat', chatId: CHAT_ID },
      name: next(),
      text: fileText(random, names, size()),
    });
  return cls;
}

function benchPdf() {
  const random = generator(9);
  const syllable = () => String.fromCharCode(0xac00 + (random() % 2350));
  const pages = Array.from({ length: PDF_PAGES }, () =>
    Array.from({ length: 50 }, () =>
      Array.from({ length: 6 }, () => Array.from({ length: 4 }, syllable).join('')).join(' '),
    ),
  );
  return koreanPdf(pages);
}

async function openPage(browser, core, tokens, hash = '') {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
  });
  const page = await context.newPage();
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}${hash}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await page.click('.right-tab:text-is("보관함")');
  return { context, page };
}

async function pickClass(page, label) {
  await page.click('button[aria-label="반 고르기"]');
  await page.click(`[role="option"]:has(.picker-label:has-text("${label}"))`);
}

await runBrowserTest(
  'page-files-bench',
  async ({ core, tokens, launchChromium, check, dir }) => {
    await arrange(core, tokens);
    const browser = await launchChromium();
    const own = FILES.own;

    // The class of 300 files.
    const opens = [];
    const floors = [];
    const sorts = [];
    for (let round = 0; round < ROUNDS; round++) {
      const { context, page } = await openPage(browser, core, tokens);
      if ((await page.locator('button[aria-label="반 고르기"] .picker-text').innerText()).startsWith('2학년 3반')) {
        await pickClass(page, '다른 반');
        await page.waitForFunction(() =>
          document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent?.startsWith('다른 반'),
        );
      }
      await page.click('.right-tab:text-is("보관함")');
      await page.click('button[aria-label="반 고르기"]');
      const option = page.locator('[role="option"]:has(.picker-label:has-text("2학년 3반"))');
      await option.waitFor();
      const laidOut = page.evaluate(
        (count) =>
          new Promise((resolve) => {
            const start = performance.now();
            const done = () =>
              document.querySelectorAll('.folder.home > .folder-body > .file-row .file-meta').length === count &&
              [...document.querySelectorAll('.folder.home > .folder-body > .file-row .file-meta')].every((m) =>
                /학생 \d+명/u.test(m.textContent ?? ''),
              );
            const poll = () => (done() ? resolve(performance.now() - start) : requestAnimationFrame(poll));
            window.__benchStart = start;
            requestAnimationFrame(poll);
          }),
        own,
      );
      await option.click();
      opens.push(await laidOut);
      // The sort order switched: the rows laid out again.
      sorts.push(
        await page.evaluate(async () => {
          const button = document.querySelector('.shelf button[title="차례 바꾸기"]');
          const first = () =>
            [...document.querySelectorAll('.folder.home > .folder-body > .file-row .file-name')]
              .map((name) => name.textContent)
              .join('|');
          const before = first();
          const start = performance.now();
          button.click();
          await new Promise((resolve) => {
            const poll = () =>
              first() !== before || performance.now() - start > 2000 ? resolve() : requestAnimationFrame(poll);
            requestAnimationFrame(poll);
          });
          const took = performance.now() - start;
          button.click();
          return took;
        }),
      );
      const start = performance.now();
      const files = await core.call('file_list');
      await Promise.all(files.map((f) => core.call('material_text', { id: f.id })));
      floors.push(performance.now() - start);
      await context.close();
    }
    const open = median(opens);
    const floor = median(floors);
    console.log(
      `class of ${FILES.shared + FILES.own + FILES.chat} files: shelf laid out ${open.toFixed(0)} ms, ` +
        `bridge floor ${floor.toFixed(0)} ms, ratio ${(open / floor).toFixed(2)} (target ≤ 2); ` +
        `sort switch ${median(sorts).toFixed(0)} ms (target ≤ 100)`,
    );

    // The 100-page PDF.
    const pdf = benchPdf();
    const pdfPath = join(dir, '백 쪽.pdf');
    writeFileSync(pdfPath, pdf);
    const reads = [];
    const loops = [];
    const picks = [];
    for (let round = 0; round < ROUNDS; round++) {
      const { context, page } = await openPage(browser, core, tokens);
      await page.route('**/bench/pdf.mjs', (route) =>
        route.fulfill({
          contentType: 'text/javascript',
          body: readFileSync(join(PDFJS, 'pdf.mjs')),
        }),
      );
      await page.route('**/bench/pdf.worker.mjs', (route) =>
        route.fulfill({
          contentType: 'text/javascript',
          body: readFileSync(join(PDFJS, 'pdf.worker.mjs')),
        }),
      );
      let lastChunk = 0;
      let added = 0;
      page.on('requestfinished', (request) => {
        if (request.url().endsWith('/invoke/upload_chunk')) lastChunk = Date.now();
      });
      page.on('request', (request) => {
        if (request.url().endsWith('/invoke/material_add') && !added) added = Date.now();
      });
      const chooser = page.waitForEvent('filechooser');
      await page.click('.right-panel .shelf button:text-is("파일 넣기")');
      await (await chooser).setFiles(pdfPath);
      await page.click('[role="dialog"] button:text-is("아니요")');
      await waitFor('the add', () => added > 0, 240000);
      reads.push(added - lastChunk);
      loops.push(
        await page.evaluate(async (data) => {
          const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
          const pdfjs = await import(new URL('/bench/pdf.mjs', location.href).href);
          pdfjs.GlobalWorkerOptions.workerSrc = new URL('/bench/pdf.worker.mjs', location.href).href;
          const at = (folder) => new URL(`pdfjs/${folder}/`, document.baseURI).href;
          const start = performance.now();
          const doc = await pdfjs.getDocument({
            data: bytes,
            isEvalSupported: false,
            disableFontFace: true,
            verbosity: 0,
            cMapUrl: at('cmaps'),
            cMapPacked: true,
            standardFontDataUrl: at('standard_fonts'),
            wasmUrl: at('wasm'),
          }).promise;
          for (let n = 1; n <= doc.numPages; n++) {
            const page = await doc.getPage(n);
            await page.getTextContent();
            page.cleanup();
          }
          await doc.destroy();
          return performance.now() - start;
        }, Buffer.from(pdf).toString('base64')),
      );
      await context.close();

      writeFileSync(join(dir, 'dialog.json'), JSON.stringify({ open: pdfPath }));
      const desktop = await openPage(browser, core, tokens, '&shell=desktop');
      let firstRange = 0;
      let pickedAdd = 0;
      desktop.page.on('request', (request) => {
        if (request.url().endsWith('/invoke/upload_range') && !firstRange) firstRange = Date.now();
        if (request.url().endsWith('/invoke/material_add') && !pickedAdd) pickedAdd = Date.now();
      });
      await desktop.page.click('.right-panel .shelf button:text-is("파일 넣기")');
      await desktop.page.click('[role="dialog"] button:text-is("아니요")');
      await waitFor('the picked add', () => pickedAdd > 0, 240000);
      picks.push(pickedAdd - firstRange);
      await desktop.context.close();
    }
    const read = median(reads);
    const loop = median(loops);
    console.log(
      `${PDF_PAGES}-page PDF (${(pdf.length / 1e6).toFixed(1)} MB): dropped and read ${read} ms, ` +
        `pdf.js text loop ${loop.toFixed(0)} ms, ratio ${(read / loop).toFixed(2)} (target ≤ 1.5); ` +
        `picked through upload_range ${median(picks)} ms`,
    );
    if (!quick) {
      await check('the class opens within 2x the bridge floor', async () => {
        if (open > 2 * floor) throw new Error(`${open.toFixed(0)} ms against ${floor.toFixed(0)} ms`);
      });
      await check('the PDF reads within 1.5x the pdf.js loop', async () => {
        if (read > 1.5 * loop) throw new Error(`${read} ms against ${loop.toFixed(0)} ms`);
      });
    }
  },
  { env: (dir) => ({ MRD_DIALOG_ANSWERS: join(dir, 'dialog.json') }) },
);
