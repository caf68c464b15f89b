// The file viewer in the desktop window's own engine (WebKitGTK), on the trial year: the notice PDF
// (its font not embedded) drawn from the system's Korean face with its text layer laid and found
// with its marks, the board picture shown from an object address and turned, and a PDF whose
// picture is JPEG 2000 drawn through the WebAssembly decoder, all under the page's content policy.
//
//   node viewer.test.mjs <path of the mireudam program> <path of the web probe>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { runBrowserTest, waitFor } from '../browser/harness.mjs';
import { picturePdf } from '../support/pdfWriter.mjs';
import { openWebView } from './webView.mjs';

const probe = process.argv[3];
const shots = process.env.MRD_SCREENSHOT_DIR;

// In the page: opens the shelf with every folder, then double-clicks the row of `name`.
function openOnShelf(name) {
  [...document.querySelectorAll('.right-tab')].find((tab) => tab.textContent === '보관함')?.click();
  for (const head of document.querySelectorAll('.right-panel .shelf [aria-expanded="false"] > .folder-head'))
    head.click();
  const row = [...document.querySelectorAll('.right-panel .shelf .file-row[data-file-id]')].find(
    (r) => r.querySelector('.file-name')?.textContent === name,
  );
  row?.querySelector('.file-name').dispatchEvent(new MouseEvent('dblclick', { bubbles: true, detail: 2 }));
  return row !== undefined;
}

// In the page: dark pixels of page 1's canvas inside a box given in CSS pixels of its block (the
// box of the first text-layer span holding `text` when `box.text` is given).
function darkPixels(box) {
  const block = document.querySelector('[data-viewer] .pdf-page[data-page="1"]');
  const canvas = block.querySelector('canvas');
  let area = box;
  if (box.text) {
    const span = [...block.querySelectorAll('.textLayer span')].find((s) => s.textContent.includes(box.text));
    if (!span) return -1;
    const outer = block.getBoundingClientRect();
    const rect = span.getBoundingClientRect();
    area = { x: rect.left - outer.left, y: rect.top - outer.top, width: rect.width, height: rect.height };
  }
  const scale = canvas.width / canvas.getBoundingClientRect().width;
  const x = Math.max(0, Math.floor(area.x * scale));
  const y = Math.max(0, Math.floor(area.y * scale));
  const w = Math.max(1, Math.min(canvas.width - x, Math.ceil(area.width * scale)));
  const h = Math.max(1, Math.min(canvas.height - y, Math.ceil(area.height * scale)));
  const data = canvas.getContext('2d').getImageData(x, y, w, h).data;
  let dark = 0;
  for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 300) dark++;
  return dark;
}

const drawn = () => document.querySelector('[data-viewer] .pdf-page[data-page="1"][data-drawn] canvas') !== null;

await runBrowserTest(
  'window-viewer',
  async ({ core, tokens, check, dir }) => {
    const files = await core.call('file_list');
    const notice = files.find((f) => f.name === '학부모 상담 안내문.pdf');
    const board = files.find((f) => f.name === '미적분Ⅰ 판서 (10월 28일).png');
    assert.ok(notice && board, 'the trial holds the notice and the board picture');
    const stored = await core.call('material_text', { id: notice.id });
    let wanted = 0;
    for (let at = stored.indexOf('상담'); at >= 0; at = stored.indexOf('상담', at + 1)) wanted++;

    // A PDF whose only picture is JPEG 2000: a black square in the middle of a white one.
    const side = 96;
    const pixels = Buffer.alloc(side * side * 3, 255);
    for (let y = 24; y < 72; y++)
      for (let x = 24; x < 72; x++) pixels.fill(0, (y * side + x) * 3, (y * side + x) * 3 + 3);
    writeFileSync(join(dir, 'picture.ppm'), Buffer.concat([Buffer.from(`P6\n${side} ${side}\n255\n`), pixels]));
    execFileSync('opj_compress', ['-i', join(dir, 'picture.ppm'), '-o', join(dir, 'picture.jp2')], { stdio: 'ignore' });
    const jpxName = '그림 창.pdf';
    writeFileSync(
      join(dir, jpxName),
      picturePdf([['JPX page']], {
        bytes: readFileSync(join(dir, 'picture.jp2')),
        width: side,
        height: side,
        filter: 'JPXDecode',
      }),
    );
    writeFileSync(join(dir, 'dialog.json'), JSON.stringify({ open: [join(dir, jpxName)] }));

    const view = await openWebView(probe, `${core.base}/index.html#token=${tokens.tokens.main}&shell=desktop`, {
      width: 1700,
      height: 900,
    });
    try {
      await view.waitFor(
        'the workbench',
        () => document.querySelector('.work.ready') !== null && document.getElementById('boot') === null,
        null,
        120000,
      );
      await check('the notice PDF is drawn with the system face, its text laid and found with marks', async () => {
        await view.waitFor('the notice opened', openOnShelf, notice.name);
        await view.waitFor('page 1 drawn', drawn, null, 60000);
        assert.equal(
          await view.evaluate(() => document.querySelector('[data-viewer] .page-total')?.textContent),
          '/ 1',
        );
        const dark = await view.evaluate(darkPixels, { text: '2학기 학부모 상담 안내' });
        assert.ok(dark > 50, `dark pixels under the title: ${dark}`);
        await view.evaluate(() => {
          [...document.querySelectorAll('[data-viewer] button')].find((b) => b.textContent === '찾기')?.click();
          return true;
        });
        await view.waitFor('the find field', () => document.querySelector('[data-viewer] .find-field') !== null);
        await view.snapshot('unmarked');
        await view.evaluate(() => {
          const field = document.querySelector('[data-viewer] .find-field');
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, '상담');
          field.dispatchEvent(new Event('input', { bubbles: true }));
          return true;
        });
        await view.waitFor(
          `the counter 1 / ${wanted}`,
          (n) => document.querySelector('[data-viewer] .find-count')?.textContent === `1 / ${n}`,
          wanted,
        );
        // The engine has named highlights: the marks are registered, and drawn (the window paints
        // them a moment later).
        const current = await view.waitFor(
          'the marks',
          (n) => {
            if (CSS.highlights?.get('vfind')?.size !== n || CSS.highlights.get('vfind-on')?.size !== 1) return null;
            const box = [...CSS.highlights.get('vfind-on')][0].getBoundingClientRect();
            return { x: box.x, y: box.y, width: box.width, height: box.height };
          },
          wanted,
        );
        await waitFor(
          'the current mark drawn',
          async () => {
            await view.snapshot('marked');
            return (await view.diff('unmarked', 'marked', current)) > current.width * current.height * 0.3;
          },
          10000,
        );
        if (shots) await view.snapshot('pdf', join(shots, 'window-viewer-pdf.png'));
      });

      await check('the board picture is shown from an object address and turned', async () => {
        await view.waitFor('the picture opened', openOnShelf, board.name);
        const natural = await view.waitFor('the picture', () => {
          const img = document.querySelector('[data-viewer] .image-box img');
          return img?.complete && img.naturalWidth > 0
            ? [img.naturalWidth, img.naturalHeight, img.src.slice(0, 5)]
            : null;
        });
        assert.deepEqual(natural, [960, 540, 'blob:']);
        await view.evaluate(() => {
          [...document.querySelectorAll('[data-viewer] button')].find((b) => b.textContent === '돌리기')?.click();
          return true;
        });
        const box = await view.waitFor('turned', () => {
          const image = document.querySelector('[data-viewer] .image-box');
          const usable = document.querySelector('[data-viewer] .viewer-scroll').clientWidth - 48;
          return image.offsetWidth === usable && Math.abs(image.offsetHeight - Math.round((usable * 960) / 540)) <= 1
            ? [image.offsetWidth, image.offsetHeight]
            : null;
        });
        assert.ok(box[1] > box[0]);
        if (shots) await view.snapshot('image', join(shots, 'window-viewer-image.png'));
      });

      await check('a JPEG 2000 picture in a PDF is drawn by the WebAssembly decoder', async () => {
        await view.evaluate(() => {
          [...document.querySelectorAll('.right-panel .shelf button')]
            .find((b) => b.textContent === '파일 넣기')
            .click();
          return true;
        });
        await view.waitFor('the personal question', () => {
          const asked = document.querySelector('[role="dialog"][aria-label="개인정보가 들어 있나요?"]');
          const no = [...(asked?.querySelectorAll('button') ?? [])].find((b) => b.textContent === '아니요');
          no?.click();
          return no !== undefined;
        });
        await waitFor(
          'the picture PDF stored',
          async () => (await core.call('file_list')).some((f) => f.name === jpxName),
          60000,
        );
        await view.waitFor('the picture PDF opened', openOnShelf, jpxName);
        await view.waitFor(
          'its tab',
          (name) => document.querySelector('[data-viewer] .viewer-tab.on .viewer-tab-name')?.textContent === name,
          jpxName,
        );
        await view.waitFor('page 1 drawn', drawn, null, 60000);
        const width = await view.evaluate(
          () => document.querySelector('[data-viewer] .pdf-page[data-page="1"]').offsetWidth,
        );
        // The picture's box: 400 points wide at (96, 200) from the bottom, its black middle half.
        const k = width / 595;
        const dark = await view.evaluate(darkPixels, {
          x: (96 + 120) * k,
          y: (842 - 200 - 280) * k,
          width: 160 * k,
          height: 160 * k,
        });
        assert.ok(dark > 100, `dark pixels of the JPEG 2000 picture: ${dark}`);
        if (shots) await view.snapshot('jpx', join(shots, 'window-viewer-jpx.png'));
      });

      await check('the page showed no error in the desktop window', async () => {
        assert.deepEqual(await view.problems(), []);
      });
    } finally {
      await view.close();
    }
  },
  { args: ['--trial'], env: (dir) => ({ MRD_DIALOG_ANSWERS: join(dir, 'dialog.json') }) },
);
