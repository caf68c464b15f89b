// How fast the page reads a large HWP file: through the browser test harness, an .hwp made by the
// test-only writer (50 compressed sections of 400 paragraphs each, about 6 MB of text, a table in
// every tenth section) is dropped on the files shelf in Debian's Chromium. Prints the reading
// time (from the last `upload_chunk` answer to the `material_add` request) beside its floor: the
// same 50 deflated section streams inflated alone through DecompressionStream("deflate-raw") in
// the same page. Each figure is the median of MRD_ROUNDS rounds (5 unless set), each on a fresh
// page. Goal: at most 2x the floor. `--quick` reads one small file once (a check that it runs).
//
//   node bench/page_hwp_bench.mjs <path of the mireudam program> [--quick]
//
// Needs ui/node_modules (playwright-core). Not a test: it only measures.
import { cell, paragraph, section, table, writeHwp } from '../ui/tests/support/hwpWriter.mjs';
import { runBrowserTest, saveClass, setSchoolSettings, waitFor } from '../ui/tests/browser/harness.mjs';

const quick = process.argv.includes('--quick');
const ROUNDS = quick ? 1 : Number(process.env.MRD_ROUNDS ?? 5);
const SECTIONS = quick ? 2 : 50;
const PARAGRAPHS = quick ? 20 : 400;
const TARGET_RATIO = 2;

function document() {
  let seed = 11;
  const syllable = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return String.fromCharCode(0xac00 + (seed % 2350));
  };
  const words = (n) => Array.from({ length: n }, () => Array.from({ length: 5 }, syllable).join('')).join(' ');
  const sections = [];
  for (let s = 0; s < SECTIONS; s++) {
    const records = [];
    if (s % 10 === 9) {
      records.push(table(1));
      for (let row = 0; row < 20; row++) {
        for (let col = 0; col < 3; col++) records.push(cell(1, row), paragraph(2, words(4)));
      }
    }
    for (let p = 0; p < PARAGRAPHS; p++) records.push(paragraph(0, words(50)));
    sections.push(section(...records));
  }
  return writeHwp({ sections });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

await runBrowserTest('page-hwp-bench', async ({ core, tokens, launchChromium, check }) => {
  await setSchoolSettings(core, '가상고등학교');
  await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: [[2, 3, 1, '김가람']],
  });
  const written = document();
  const file = Buffer.from(written.bytes).toString('base64');
  const streams = written.stored.map((bytes) => Buffer.from(bytes).toString('base64'));
  const browser = await launchChromium();
  const reads = [];
  const floors = [];
  for (let round = 0; round < ROUNDS; round++) {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 800 },
    });
    const page = await context.newPage();
    let lastChunk = 0;
    let added = 0;
    page.on('requestfinished', (request) => {
      if (request.url().endsWith('/invoke/upload_chunk')) lastChunk = Date.now();
    });
    page.on('request', (request) => {
      if (request.url().endsWith('/invoke/material_add') && !added) added = Date.now();
    });
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await page.click('.right-tab:text-is("보관함")');
    await page.evaluate(
      ({ file, name }) => {
        const bytes = Uint8Array.from(atob(file), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], name));
        const target = document.querySelector('.right-panel .shelf');
        for (const type of ['dragenter', 'dragover', 'drop']) {
          target.dispatchEvent(
            new DragEvent(type, {
              bubbles: true,
              cancelable: true,
              dataTransfer: transfer,
            }),
          );
        }
      },
      { file, name: `큰 문서 ${round}.hwp` },
    );
    await page.click('[role="dialog"] button:text-is("아니요")');
    await waitFor('the add', () => added > 0, 120000);
    reads.push(added - lastChunk);
    floors.push(
      await page.evaluate(async (streams) => {
        const sections = streams.map((s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0)));
        const start = performance.now();
        for (const bytes of sections) {
          const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
          for (;;) {
            const { done } = await reader.read();
            if (done) break;
          }
        }
        return performance.now() - start;
      }, streams),
    );
    await context.close();
  }
  const read = median(reads);
  const floor = median(floors);
  const ratio = read / Math.max(1, floor);
  console.log(
    `hwp of ${SECTIONS} sections (${(written.bytes.length / 1e6).toFixed(1)} MB): read ${read} ms, ` +
      `inflation alone ${floor.toFixed(0)} ms, ratio ${ratio.toFixed(2)} (target ≤ ${TARGET_RATIO}) ` +
      `[rounds: ${reads.join(', ')} / ${floors.map((f) => f.toFixed(0)).join(', ')}]`,
  );
  if (!quick)
    await check(`reading within ${TARGET_RATIO}x the inflation alone`, async () => {
      if (ratio > TARGET_RATIO) throw new Error(`ratio ${ratio.toFixed(2)}`);
    });
});
