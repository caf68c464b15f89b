// How fast the file viewer opens and scrolls a PDF, through the browser test harness in Debian's
// Chromium, each figure the median of MRD_ROUNDS rounds (5 unless set) on fresh pages, on two
// files of 100 pages: text pages (the test-only writer, Korean text through the CMap font) and
// picture pages (one ~250 KB JPEG each):
// - Opening to the first page: from the Enter on the shelf row to page 1 drawn with its text
//   layer (the block marked `data-drawn`), beside the floor of the same pinned pdf.js in the same
//   page drawing page 1 at the same size with its text layer from the whole file already in
//   memory (fetched beforehand through `material_range`, not timed). Goals: at most 1.5x the
//   floor for the text file; for the picture file at most the floor plus the time the bridge
//   takes to read the bytes the viewer fetched, and those bytes at most 2 MiB.
// - Scrolling: 100 PageDown presses at 50 ms on the picture file with the page list open: the
//   live canvases never more than the pages within 1,200 px plus the thumbnails within 400 px,
//   and the page's JavaScript heap after the run within 64 MiB of the heap after the first page.
// `--quick` makes one round on 5-page files with 5 presses (a check that it runs; no targets).
//
//   node bench/page_viewer_bench.mjs <path of the mireudam program> [--quick]
//
// Needs ui/node_modules (playwright-core, pdfjs-dist). Not a test: it only measures.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { koreanPdf, picturePdf } from '../ui/tests/support/pdfWriter.mjs';
import { runBrowserTest, saveClass, setSchoolSettings, sleep, waitFor } from '../ui/tests/browser/harness.mjs';

const quick = process.argv.includes('--quick');
const ROUNDS = quick ? 1 : Number(process.env.MRD_ROUNDS ?? 5);
const PAGES = quick ? 5 : 100;
const PRESSES = quick ? 5 : 100;
const PDFJS = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui', 'node_modules', 'pdfjs-dist', 'build');
const MIB = 1024 * 1024;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function addPdf(core, tokens, name, bytes) {
  const token = await core.call('upload_begin');
  // In 8 MiB slices, one after another, as the page sends them.
  for (let offset = 0; offset < bytes.length; offset += 8 * MIB) {
    const sent = await fetch(`${core.base}/invoke/upload_chunk`, {
      method: 'POST',
      headers: {
        'x-window-token': tokens.tokens.main,
        'x-token': token,
        'x-offset': String(offset),
        'content-type': 'application/octet-stream',
      },
      body: bytes.subarray(offset, offset + 8 * MIB),
    });
    if (!sent.ok) throw new Error(`upload_chunk ${sent.status}`);
  }
  return core.call('material_add', {
    input: {
      classId: '',
      folder: { kind: 'shared' },
      name,
      kind: 'pdf',
      size: bytes.length,
      pages: PAGES,
      status: 'ok',
      text: '',
    },
    upload: token,
    personal: false,
  });
}

const range = (core, tokens, id, offset, length) =>
  fetch(`${core.base}/invoke/material_range`, {
    method: 'POST',
    headers: {
      'content-type': 'application/json',
      'x-window-token': tokens.tokens.main,
    },
    body: JSON.stringify({ id, offset, length }),
  }).then((r) => r.arrayBuffer());

function textPdf() {
  let seed = 11;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
  const syllable = () => String.fromCharCode(0xac00 + (random() % 2350));
  return koreanPdf(
    Array.from({ length: PAGES }, () =>
      Array.from({ length: 40 }, () =>
        Array.from({ length: 6 }, () => Array.from({ length: 4 }, syllable).join('')).join(' '),
      ),
    ),
  );
}

async function openPage(browser, core, tokens) {
  const context = await browser.newContext({
    viewport: { width: 1700, height: 900 },
  });
  const page = await context.newPage();
  for (const file of ['pdf.mjs', 'pdf.worker.mjs'])
    await page.route(`**/bench/${file}`, (route) =>
      route.fulfill({
        contentType: 'text/javascript',
        body: readFileSync(join(PDFJS, file)),
      }),
    );
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await page.click('.right-tab:text-is("보관함")');
  const closed = page.locator('.right-panel .shelf [aria-expanded="false"] > .folder-head');
  for (let i = 0; i < 10 && (await closed.count()) > 0; i++) await closed.first().click();
  return { context, page };
}

// From the Enter on the row to page 1 marked drawn, in the page's clock; the ranges it read.
async function openTimed(page, name) {
  const row = page.locator(`.right-panel .file-row[data-file-id]:has(.file-name:text-is("${name}"))`);
  await row.focus();
  const ranges = [];
  const onRequest = (request) => {
    if (request.url().endsWith('/invoke/material_range')) ranges.push(JSON.parse(request.postData()));
  };
  page.on('request', onRequest);
  await page.evaluate(() => {
    window.__opened = new Promise((resolve) => {
      let start = 0;
      document.addEventListener('keydown', () => (start = performance.now()), {
        capture: true,
        once: true,
      });
      const observer = new MutationObserver(() => {
        if (document.querySelector('[data-viewer] .pdf-page[data-page="1"][data-drawn]')) {
          observer.disconnect();
          resolve(performance.now() - start);
        }
      });
      observer.observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
      });
    });
  });
  await page.keyboard.press('Enter');
  const ms = await page.evaluate(() => window.__opened);
  page.off('request', onRequest);
  return { ms, ranges };
}

// The same pinned pdf.js drawing page 1 at `width` with its text layer from bytes in memory.
const floorOf = (page, bytes, width) =>
  page.evaluate(
    async ({ data, width }) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const pdfjs = await import(new URL('/bench/pdf.mjs', location.href).href);
      pdfjs.GlobalWorkerOptions.workerSrc = new URL('/bench/pdf.worker.mjs', location.href).href;
      const at = (folder) => new URL(`pdfjs/${folder}/`, document.baseURI).href;
      const start = performance.now();
      const doc = await pdfjs.getDocument({
        data: bytes,
        isEvalSupported: false,
        verbosity: 0,
        cMapUrl: at('cmaps'),
        cMapPacked: true,
        standardFontDataUrl: at('standard_fonts'),
        wasmUrl: at('wasm'),
      }).promise;
      const first = await doc.getPage(1);
      const viewport = first.getViewport({
        scale: width / first.getViewport({ scale: 1 }).width,
      });
      const ratio = Math.min(2, devicePixelRatio || 1);
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(viewport.width * ratio);
      canvas.height = Math.floor(viewport.height * ratio);
      await first.render({
        canvas,
        viewport,
        background: 'white',
        transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
      }).promise;
      const layer = document.createElement('div');
      document.body.append(layer);
      await new pdfjs.TextLayer({
        textContentSource: await first.getTextContent(),
        container: layer,
        viewport,
      }).render();
      const ms = performance.now() - start;
      layer.remove();
      await doc.destroy();
      return ms;
    },
    { data: Buffer.from(bytes).toString('base64'), width },
  );

async function heapOf(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('HeapProfiler.collectGarbage');
  const { usedSize } = await session.send('Runtime.getHeapUsage');
  await session.detach();
  return usedSize;
}

await runBrowserTest('page-viewer-bench', async ({ core, tokens, launchChromium, check }) => {
  await setSchoolSettings(core, '가상고등학교');
  await saveClass(core, {
    name: '1학년 1반',
    ban: 1,
    students: [[1, 1, 1, '가온누리']],
  });
  const browser = await launchChromium();
  const probe = await openPage(browser, core, tokens);
  const jpeg = Buffer.from(
    await probe.page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 640;
      const ctx = canvas.getContext('2d');
      const image = ctx.createImageData(640, 640);
      let seed = 5;
      for (let i = 0; i < image.data.length; i++) image.data[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
      ctx.putImageData(image, 0, 0);
      return canvas.toDataURL('image/jpeg', 0.9).split(',')[1];
    }),
    'base64',
  );
  await probe.context.close();
  const files = {
    text: { name: '글 백 쪽.pdf', bytes: textPdf() },
    picture: {
      name: '사진 백 쪽.pdf',
      bytes: picturePdf(
        Array.from({ length: PAGES }, (_, i) => [`Picture page ${i + 1}`]),
        { bytes: jpeg, width: 640, height: 640, filter: 'DCTDecode' },
      ),
    },
  };
  for (const file of Object.values(files)) file.record = await addPdf(core, tokens, file.name, Buffer.from(file.bytes));

  const results = {};
  for (const [kind, file] of Object.entries(files)) {
    const opens = [];
    const floors = [];
    const bridge = [];
    const fetched = [];
    for (let round = 0; round < ROUNDS; round++) {
      const { context, page } = await openPage(browser, core, tokens);
      const { ms, ranges } = await openTimed(page, file.name);
      opens.push(ms);
      fetched.push(ranges.reduce((sum, r) => sum + r.length, 0));
      const started = performance.now();
      for (const r of ranges) await range(core, tokens, r.id, r.offset, r.length);
      bridge.push(performance.now() - started);
      const width = await page.$eval('[data-viewer] .pdf-page[data-page="1"]', (b) => b.offsetWidth);
      await range(core, tokens, file.record.id, 0, file.bytes.length);
      floors.push(await floorOf(page, file.bytes, width));
      if (kind === 'picture' && round === 0) results.scroll = await scrollRun(page);
      await context.close();
    }
    results[kind] = {
      open: median(opens),
      floor: median(floors),
      bridge: median(bridge),
      fetched: median(fetched),
    };
    const r = results[kind];
    console.log(
      `${kind} file (${PAGES} pages, ${(file.bytes.length / 1e6).toFixed(1)} MB): first page ${r.open.toFixed(0)} ms, ` +
        `pdf.js floor ${r.floor.toFixed(0)} ms, ratio ${(r.open / r.floor).toFixed(2)}; fetched ${(r.fetched / MIB).toFixed(2)} MiB, ` +
        `the bridge reads those bytes in ${r.bridge.toFixed(0)} ms`,
    );
  }
  const s = results.scroll;
  console.log(
    `scrolling ${PRESSES} PageDown at 50 ms: live canvases at most ${s.most} (allowed at most ${s.allowed}); ` +
      `heap ${(s.heapAfter / MIB).toFixed(1)} MiB after the run, ${(s.heapFirst / MIB).toFixed(1)} MiB after the first page`,
  );
  if (!quick) {
    await check('the text file opens within 1.5x the pdf.js floor', () => {
      if (results.text.open > 1.5 * results.text.floor) throw new Error(JSON.stringify(results.text));
    });
    await check('the picture file opens within the floor plus its bridge reads, fetching at most 2 MiB', () => {
      const r = results.picture;
      if (r.open > r.floor + r.bridge || r.fetched > 2 * MIB) throw new Error(JSON.stringify(r));
    });
    await check('scrolling keeps the canvases near view and the heap within 64 MiB', () => {
      if (s.most > s.allowed || s.heapAfter - s.heapFirst > 64 * MIB) throw new Error(JSON.stringify(s));
    });
  }
});

// PageDown presses with the page list open, counting live canvases against those allowed.
async function scrollRun(page) {
  await page.click('[data-viewer] button:text-is("쪽 목록")');
  const heapFirst = await heapOf(page);
  // The sample where the live canvases most exceeded (or least fell short of) those allowed.
  let worst = null;
  await page.focus('[data-viewer]');
  for (let i = 0; i < PRESSES; i++) {
    await page.keyboard.press('PageDown');
    await sleep(50);
    const counts = await page.evaluate(() => {
      const within = (scroller, item, margin) => {
        const view = scroller.getBoundingClientRect();
        return [...scroller.querySelectorAll(item)].filter((block) => {
          const rect = block.getBoundingClientRect();
          return rect.bottom >= view.top - margin && rect.top <= view.bottom + margin;
        }).length;
      };
      const pages = document.querySelector('[data-viewer] .pdf-pages');
      const thumbs = document.querySelector('[data-viewer] .pdf-thumbs');
      return {
        live: document.querySelectorAll('[data-viewer] canvas').length,
        allowed: within(pages, '.pdf-page', 1200) + (thumbs ? within(thumbs, '.pdf-thumb-page', 400) : 0),
      };
    });
    if (!worst || counts.live - counts.allowed > worst.live - worst.allowed) worst = counts;
  }
  await waitFor('the last page drawn', () =>
    page.evaluate(() => document.querySelector('[data-viewer] .pdf-page[data-drawn]') !== null),
  );
  return { most: worst.live, allowed: worst.allowed, heapFirst, heapAfter: await heapOf(page) };
}
