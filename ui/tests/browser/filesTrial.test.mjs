// Browser test of the files shelf on the trial's seeded files: the tree in its order with the
// conversation folders, version labels, students named and the student of the view, the name order
// and the folders the teacher closed; files picked through the core's dialog (the desktop road:
// only `upload_range` reads, the size toast, the personal question and its answers); the phone
// caption; and a conversation deleted with its files moved to the shared folder.
//
//   node filesTrial.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import JSZip from 'jszip';
import { requestLog, runBrowserTest, screenshot, sleep, waitFor, watch } from './harness.mjs';

const personal = '[role="dialog"][aria-label="개인정보가 들어 있나요?"]';
const shelf = '.right-panel .shelf';
const MIB = 1024 * 1024;

const folderHeads = (page) =>
  page.$$eval(`${shelf} .shelf-tree > .folder > .folder-head`, (heads) =>
    heads.map((head) => [
      head.querySelector('.folder-label')?.textContent,
      head.querySelector('.folder-note')?.textContent ?? null,
    ]),
  );
const rowOf = (page, name) => page.locator(`.file-row:has(.file-name:text-is("${name}"))`);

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

async function answer(page, choice) {
  await page.waitForSelector(personal);
  await page.click(`${personal} button:text-is("${choice}")`);
  await page.waitForSelector(personal, { state: 'detached' });
}

async function dropText(page, selector, files) {
  await page.evaluate(
    ({ selector, files }) => {
      const transfer = new DataTransfer();
      for (const [name, text] of files) transfer.items.add(new File([text], name, { type: 'text/plain' }));
      const target = document.querySelector(selector);
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
    },
    { selector, files },
  );
}

const uploadsLeft = (dataDir) => {
  try {
    return readdirSync(join(dataDir, 'uploads'));
  } catch {
    return [];
  }
};

await runBrowserTest(
  'files-trial',
  async ({ core, tokens, launchChromium, check, dir }) => {
    const answers = join(dir, 'dialog.json');
    const info = await core.call('app_info');
    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    // The range reads refused on purpose below show in the console as failed requests.
    const problems = await watch(page, [/status of 400/u, /status of 400/u, /status of 400/u]);
    const log = requestLog(page);
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}&shell=desktop`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await page.click('.right-tab:text-is("보관함")');
    await page.waitForSelector(shelf);

    await check('the trial shelf shows its folders in order with the conversation folders', async () => {
      assert.deepEqual((await folderHeads(page)).slice(0, 2), [
        ['공용', '6'],
        ['2학년 2반', (await folderHeads(page))[1][1]],
      ]);
      const labels = (await folderHeads(page)).map(([label]) => label);
      assert.deepEqual(labels, ['공용', '2학년 2반', '일반 대화', '미적분Ⅰ', '수학탐구부']);
      const general = (await folderHeads(page))[2];
      assert.equal(general[1], '대화 1');
      const current = page.locator(`${shelf} .folder.home .folder.depth-1:has(.folder-note:text-is("이 대화"))`);
      await current.waitFor();
      assert.equal(await current.locator('.folder-tag').innerText(), '대화');
      assert.equal(
        await page.locator(`${shelf} .shelf-foot`).innerText(),
        '이 대화가 보는 파일: 이 대화 폴더 + 2학년 2반 + 공용',
      );
      await page.click(`${shelf} .folder-head:has(.folder-label:text-is("일반 대화"))`);
      await page.click(`${shelf} .folder.depth-1 > .folder-head:has(.folder-label:text-is("상담 안내문 줄이기"))`);
      await rowOf(page, '학부모 상담 안내문.pdf').waitFor();
      await page.click(`${shelf} [data-drop-folder="shared"] > .folder-head`);
      const letter = page.locator(`${shelf} .file-meta:has-text("첫 번째 고친 파일 · 회신 날짜 고침")`);
      await letter.first().waitFor();
      await screenshot(page, 'files-trial-tree');
    });

    await check('a counselling log names the class\u2019s students and the student of the view', async () => {
      const row = rowOf(page, '2학기 상담 기록.txt');
      await row.waitFor();
      const meta = await row.locator('.file-meta').innerText();
      const count = Number(/학생 (\d+)명/u.exec(meta)?.[1] ?? 0);
      assert.ok(count > 0, meta);
      const first = await page.locator('.student-row .student-name').first().innerText();
      assert.equal(first, '강시율');
      await page.click('.student-row:has(.student-name:text-is("강시율"))');
      await page.click('.right-tab:text-is("보관함")');
      await row.locator('.file-meta:text-matches("강시율 \\\\d+곳")').waitFor();
      assert.ok(await row.evaluate((el) => el.classList.contains('named')));
    });

    await check('names sort by value, and a folder the teacher closed stays closed', async () => {
      await dropText(page, `${shelf} [data-drop-folder="shared"] > .folder-head`, [
        ['자료 10.txt', '열'],
        ['자료 2.txt', '둘'],
      ]);
      await answer(page, '아니요');
      await page.locator(`${shelf} [data-drop-folder="shared"] .file-name:text-is("자료 2.txt")`).waitFor();
      const order = () =>
        page.$$eval(`${shelf} [data-drop-folder="shared"] .file-name`, (names) =>
          names.map((n) => n.textContent).filter((n) => n.startsWith('자료 ')),
        );
      assert.deepEqual(await order(), ['자료 10.txt', '자료 2.txt']);
      await page.click(`${shelf} button[title="차례 바꾸기"]`);
      assert.equal(await page.locator(`${shelf} button[title="차례 바꾸기"]`).innerText(), '이름 순');
      assert.deepEqual(await order(), ['자료 2.txt', '자료 10.txt']);
      assert.ok((await rowOf(page, '자료 2.txt').locator('.file-meta').innerText()).endsWith('가리지 않음'));
      await page.click(`${shelf} [data-drop-folder="shared"] > .folder-head`);
      await page.locator(`${shelf} [data-drop-folder="shared"] .file-row`).first().waitFor({ state: 'detached' });
      await pickClass(page, '미적분Ⅰ');
      await pickClass(page, '2학년 2반');
      await page.click('.right-tab:text-is("보관함")');
      assert.equal(await page.locator(`${shelf} [data-drop-folder="shared"]`).getAttribute('aria-expanded'), 'false');
    });

    const notice = await core
      .call('file_list')
      .then((files) => files.find((f) => f.name.endsWith('.pdf') && f.kind === 'pdf'));
    await check('picked files are read through upload_range only, with the size toast past 20 MiB', async () => {
      const pdfBytes = Buffer.from(
        await (
          await fetch(`${core.base}/invoke/material_range`, {
            method: 'POST',
            headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
            body: JSON.stringify({ id: notice.id, offset: 0, length: notice.size }),
          })
        ).arrayBuffer(),
      );
      const pdfPath = join(dir, '안내문 사본.pdf');
      writeFileSync(pdfPath, pdfBytes);
      const sized = async (size) => {
        const z = new JSZip();
        z.file('word/document.xml', '<w:body><w:p><w:t>큰 문서의 본문</w:t></w:p></w:body>');
        const base = await z.generateAsync({ type: 'uint8array', compression: 'STORE' });
        const pad = new JSZip();
        pad.file('word/document.xml', '<w:body><w:p><w:t>큰 문서의 본문</w:t></w:p></w:body>');
        pad.file('padding.bin', Buffer.alloc(size - base.length - 150, 0x20), { compression: 'STORE' });
        // A DOCX padded to an exact size: a stored padding entry, then the rest as the archive's
        // comment (its length is the last field of the end record).
        let bytes = Buffer.from(await pad.generateAsync({ type: 'uint8array', compression: 'STORE' }));
        const fill = size - bytes.length;
        assert.ok(fill >= 0, `padding over by ${-fill}`);
        const tail = bytes.length - 22;
        bytes.writeUInt16LE(fill, tail + 20);
        bytes = Buffer.concat([bytes, Buffer.alloc(fill, 0x20)]);
        return bytes;
      };
      const docx = await sized(20 * MIB + 1);
      assert.equal(docx.length, 20 * MIB + 1);
      const docxPath = join(dir, '큰 문서.docx');
      writeFileSync(docxPath, docx);
      writeFileSync(answers, JSON.stringify({ open: [pdfPath, docxPath] }));
      const start = log.length;
      await page.click(`${shelf} button:text-is("파일 넣기")`);
      await page.waitForSelector(`${personal} .personal-names:text-is("「안내문 사본.pdf」 외 1개")`);
      await answer(page, '아니요');
      await page.waitForSelector('.notice:has-text("큰 파일이에요(20MB). 내보내기 파일이 그만큼 커져요.")');
      await waitFor(
        'both added',
        () => log.slice(start).filter((e) => e.name === 'material_add' && e.status === 200).length === 2,
        60000,
      );
      const mine = log.slice(start);
      assert.ok(mine.some((e) => e.name === 'files_pick'));
      assert.equal(mine.filter((e) => e.name === 'upload_chunk').length, 0);
      const docxRanges = mine
        .filter((e) => e.name === 'upload_range' && e.args.length > 1000000)
        .map((e) => e.args.length);
      assert.deepEqual(docxRanges, [16 * MIB, 4 * MIB + 1]);
      const files = await core.call('file_list');
      const copy = files.find((f) => f.name === '안내문 사본.pdf');
      const big = files.find((f) => f.name === '큰 문서.docx');
      assert.equal(copy.status, 'ok');
      assert.equal(copy.pages, notice.pages);
      assert.equal(
        await core.call('material_text', { id: copy.id }),
        await core.call('material_text', { id: notice.id }),
      );
      assert.equal(await core.call('material_text', { id: big.id }), '큰 문서의 본문\n');
      assert.deepEqual(uploadsLeft(info.dataDir), []);

      const exact = await sized(20 * MIB);
      const exactPath = join(dir, '딱 맞는 문서.docx');
      writeFileSync(exactPath, exact);
      writeFileSync(answers, JSON.stringify({ open: exactPath }));
      await page.waitForSelector('.notice', { state: 'detached', timeout: 10000 });
      await page.click(`${shelf} button:text-is("파일 넣기")`);
      await answer(page, '아니요');
      await waitFor(
        'the exact file added',
        async () => (await core.call('file_list')).some((f) => f.name === '딱 맞는 문서.docx'),
        60000,
      );
      await sleep(300);
      assert.equal(await page.locator('.notice:has-text("큰 파일이에요")').count(), 0);
    });

    await check('the personal question: Escape adds nothing, "예" masks, "아니요" does not', async () => {
      const a = join(dir, '이름표.txt');
      const b = join(dir, '메모.txt');
      writeFileSync(a, '이름: 도하솔\n성명: 강시율');
      writeFileSync(b, '그냥 메모');
      writeFileSync(answers, JSON.stringify({ open: [a, b] }));
      const before = (await core.call('file_list')).length;
      let start = log.length;
      await page.click(`${shelf} button:text-is("파일 넣기")`);
      await page.waitForSelector(personal);
      assert.equal(await page.locator(`${personal} .personal-explain`).innerText(), '아니요: 가리지 않고 보내요.');
      await page.keyboard.press('Escape');
      await page.waitForSelector(personal, { state: 'detached' });
      await waitFor(
        'two discards',
        () => log.slice(start).filter((e) => e.name === 'upload_discard' && e.status !== null).length === 2,
      );
      assert.equal(log.slice(start).filter((e) => e.name === 'material_add').length, 0);
      assert.equal((await core.call('file_list')).length, before);
      assert.deepEqual(uploadsLeft(info.dataDir), []);

      start = log.length;
      await page.click(`${shelf} button:text-is("파일 넣기")`);
      await answer(page, '예');
      await waitFor(
        'both stored',
        () => log.slice(start).filter((e) => e.name === 'material_add' && e.status === 200).length === 2,
        30000,
      );
      const files = await core.call('file_list');
      assert.equal(files.find((f) => f.name === '이름표.txt').personal, true);
      assert.equal(files.find((f) => f.name === '메모.txt').personal, true);
      await rowOf(page, '이름표.txt').locator('.file-meta:has-text("명단에 없는 이름 1개")').waitFor();
      await screenshot(page, 'files-trial-personal');
    });

    await check('at phone width the caption opens the same shelf as "반 자료"', async () => {
      await page.setViewportSize({ width: 700, height: 800 });
      const caption = page.locator('.shelf-caption');
      await caption.waitFor();
      assert.match(await caption.innerText(), /^보관함 \d+$/u);
      await caption.click();
      await page.waitForSelector('[role="dialog"][aria-label="반 자료"] .shelf-tree');
      await screenshot(page, 'files-trial-phone');
      await page.keyboard.press('Escape');
      await page.click('[role="dialog"][aria-label="반 자료"] button:text-is("닫기")').catch(() => undefined);
      await page.setViewportSize({ width: 1280, height: 800 });
    });

    await check('deleting a conversation can move its file to the shared folder', async () => {
      await page.click('.side button:text-is("일반")').catch(() => undefined);
      const thread = page.locator('.thread:has-text("상담 안내문 줄이기")').first();
      await thread.click({ button: 'right' });
      await page.click('.ctx-menu [role^="menuitem"]:has-text("삭제")');
      await page.waitForSelector('.sheet-layer :text("이 대화 폴더의 파일 1개")');
      await page.waitForSelector('.sheet-layer button:text-is("파일도 지우기")');
      await screenshot(page, 'files-trial-delete');
      // The choice's wording as the conversation dialog writes it ("{folder}로").
      await page.click('.sheet-layer button:text-is("파일은 공용로 옮기고 지우기")');
      await waitFor('the conversation deleted', () => log.some((e) => e.name === 'chat_delete' && e.status === 200));
      const sent = log.find((e) => e.name === 'chat_delete');
      assert.equal(sent.args.input.files, 'move');
      const moved = (await core.call('file_list')).find((f) => f.name === '학부모 상담 안내문.pdf');
      assert.deepEqual(moved.folder, { kind: 'shared' });
      await page.click('.right-tab:text-is("보관함")').catch(() => undefined);
      const shared = page.locator(`${shelf} [data-drop-folder="shared"]`);
      if ((await shared.getAttribute('aria-expanded')) === 'false') await shared.locator('> .folder-head').click();
      assert.ok(
        await page.locator(`${shelf} [data-drop-folder="shared"] .file-name:text-is("학부모 상담 안내문.pdf")`).count(),
      );
    });

    await check('a PDF whose bytes cannot be read from the core is stored with the core\u2019s sentence', async () => {
      const path = join(dir, '못 읽는 안내문.pdf');
      writeFileSync(
        path,
        Buffer.from(
          await (
            await fetch(`${core.base}/invoke/material_range`, {
              method: 'POST',
              headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
              body: JSON.stringify({ id: notice.id, offset: 0, length: notice.size }),
            })
          ).arrayBuffer(),
        ),
      );
      writeFileSync(answers, JSON.stringify({ open: path }));
      const refusal = '올린 파일을 읽지 못했어요.';
      await page.route('**/invoke/upload_range', (route) =>
        route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(refusal) }),
      );
      await page.click(`${shelf} button:text-is("파일 넣기")`);
      await answer(page, '아니요');
      const stored = await waitFor(
        'the unreadable PDF stored',
        async () => (await core.call('file_list')).find((f) => f.name === '못 읽는 안내문.pdf'),
        30000,
      );
      await page.unroute('**/invoke/upload_range');
      assert.equal(stored.status, 'error');
      assert.equal(stored.note, refusal);
    });

    await check('no console error, page error or policy violation', async () => {
      assert.deepEqual(await problems(), []);
    });
  },
  { args: ['--trial'], env: (dir) => ({ MRD_DIALOG_ANSWERS: join(dir, 'dialog.json') }) },
);
