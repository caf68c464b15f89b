// Files added through the shelf in the desktop window's own engine (WebKitGTK), on the trial
// year: the teacher picks a PDF (the trial's notice, and one whose Korean text comes only through
// the shipped character maps), a DOCX and an HWPX with "파일 넣기" (the core's file dialog answers
// from the test's file), answers the personal question, and each file is read by the page's own
// readers in that engine: its row shows no error, and the text stored with it is the file's.
//
//   node files.test.mjs <path of the mireudam program> <path of the web probe>
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import JSZip from 'jszip';
import { runBrowserTest, waitFor } from '../browser/harness.mjs';
import { koreanPdf } from '../support/pdfWriter.mjs';
import { openWebView } from './webView.mjs';

const probe = process.argv[3];
const shots = process.env.MRD_SCREENSHOT_DIR;

const zipOf = async (entries) => {
  const zip = new JSZip();
  for (const [name, text] of Object.entries(entries)) zip.file(name, text);
  return Buffer.from(await zip.generateAsync({ type: 'uint8array' }));
};

await runBrowserTest(
  'window-files',
  async ({ core, tokens, check, dir }) => {
    const notice = (await core.call('file_list')).find((f) => f.kind === 'pdf' && f.status === 'ok');
    assert.ok(notice, 'the trial holds a read PDF');
    const noticeBytes = Buffer.from(
      await (
        await fetch(`${core.base}/invoke/material_range`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
          body: JSON.stringify({ id: notice.id, offset: 0, length: notice.size }),
        })
      ).arrayBuffer(),
    );
    const files = [
      { name: '안내문 창.pdf', bytes: noticeBytes, text: await core.call('material_text', { id: notice.id }) },
      {
        name: '가정통신문 창.pdf',
        bytes: koreanPdf([['가정통신문 한글 본문입니다', '학부모님께 드리는 학교 소식과 상담 주간 안내']]),
        starts: '[1쪽]\n가정통신문 한글 본문입니다',
      },
      {
        name: '회의록 창.docx',
        bytes: await zipOf({
          'word/document.xml':
            '<w:body><w:p><w:r><w:t>학급 회의록</w:t></w:r></w:p><w:p><w:t>둘째 문단 ABC</w:t></w:p></w:body>',
        }),
        text: '학급 회의록\n둘째 문단 ABC\n',
      },
      {
        name: '동아리 계획 창.hwpx',
        bytes: await zipOf({
          'Contents/section0.xml':
            '<hp:p><hp:t>동아리 계획</hp:t></hp:p><hp:p><hp:t>첫<hp:tab width="4"/>줄</hp:t></hp:p>',
          'Contents/section1.xml': '<hp:p><hp:t>둘째 구역</hp:t></hp:p>',
        }),
        text: '동아리 계획\n첫\t줄\n\n둘째 구역\n',
      },
    ];
    for (const file of files) writeFileSync(join(dir, file.name), file.bytes);
    writeFileSync(join(dir, 'dialog.json'), JSON.stringify({ open: files.map((f) => join(dir, f.name)) }));

    const view = await openWebView(probe, `${core.base}/index.html#token=${tokens.tokens.main}&shell=desktop`);
    try {
      // The launch splash is gone too: while it fades, the page is drawn through it.
      await view.waitFor(
        'the workbench',
        () => document.querySelector('.work.ready') !== null && document.getElementById('boot') === null,
        null,
        120000,
      );
      await check('a PDF, a DOCX and an HWPX picked on the shelf are read in the desktop window', async () => {
        await view.waitFor('the shelf', () => {
          [...document.querySelectorAll('.right-tab')].find((tab) => tab.textContent === '보관함')?.click();
          return document.querySelector('.right-panel .shelf') !== null;
        });
        await view.evaluate(() => {
          const add = [...document.querySelectorAll('.right-panel .shelf button')].find(
            (button) => button.textContent === '파일 넣기',
          );
          add.click();
          return true;
        });
        const asked = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';
        await view.waitFor(
          'the personal question',
          (selector) => {
            const button = [...(document.querySelector(selector)?.querySelectorAll('button') ?? [])].find(
              (b) => b.textContent === '아니요',
            );
            button?.click();
            return button !== undefined;
          },
          asked,
        );
        const stored = await waitFor(
          'the four files stored',
          async () => {
            const listed = await core.call('file_list');
            const found = files.map((f) => listed.find((l) => l.name === f.name));
            return found.every(Boolean) ? found : null;
          },
          120000,
        );
        for (const [index, record] of stored.entries()) {
          const file = files[index];
          assert.equal(record.status, 'ok', `${file.name}: ${JSON.stringify(record)}`);
          const text = await core.call('material_text', { id: record.id });
          if (file.text !== undefined) assert.equal(text, file.text, file.name);
          else assert.ok(text.startsWith(file.starts), `${file.name}: ${JSON.stringify(text.slice(0, 80))}`);
        }
        // Each row on the shelf shows the file as read: no error or reading badge.
        const rows = await view.waitFor(
          'the rows on the shelf',
          (names) => {
            const found = names.map((name) =>
              [...document.querySelectorAll('.right-panel .file-row')].find(
                (row) => row.querySelector('.file-name')?.textContent === name,
              ),
            );
            if (!found.every(Boolean)) return null;
            return found.map((row) => ({
              reading: row.classList.contains('reading'),
              badges: [...row.querySelectorAll('.file-badge')].map((badge) => badge.textContent),
              meta: row.querySelector('.file-meta')?.textContent ?? '',
            }));
          },
          files.map((f) => f.name),
        );
        for (const [index, row] of rows.entries()) {
          assert.deepEqual([row.reading, row.badges], [false, []], `${files[index].name}: ${JSON.stringify(row)}`);
        }
        assert.match(rows[0].meta, /\d+쪽/u);
        if (shots) await view.snapshot('shelf', join(shots, 'window-files-shelf.png'));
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
