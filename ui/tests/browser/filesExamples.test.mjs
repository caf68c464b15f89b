// Browser test of the example files: a class holding every student of the example class is offered
// "예시 자료 3개 넣기"; the three texts are added without an upload, name the class's students
// and cannot be saved to the PC (they have no original); an archive brought in through "가져오기…":
// the program's own, another program's (new, then changed) and that archive without its originals
// on a third program.
//
//   node filesExamples.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import JSZip from 'jszip';
import {
  requestLog,
  runBrowserTest,
  saveClass,
  screenshot,
  setSchoolSettings,
  startAnotherProgram,
  waitFor,
  watch,
} from './harness.mjs';

const shelf = '.right-panel .shelf';
const menu = '.ctx-menu';
const NAMES = [
  '김하린',
  '이도윤',
  '박서아',
  '최지호',
  '정예린',
  '강민준',
  '조수빈',
  '윤태오',
  '장나연',
  '임건우',
  '한소율',
  '오시현',
];

// A text file with its original, added through an upload as the shelf adds one.
async function addUploaded({ core, tokens }, classId, name, text, folder) {
  const bytes = Buffer.from(text);
  const token = await core.call('upload_begin');
  const sent = await fetch(`${core.base}/invoke/upload_chunk`, {
    method: 'POST',
    headers: {
      'content-type': 'application/octet-stream',
      'x-window-token': tokens.tokens.main,
      'x-token': token,
      'x-offset': '0',
    },
    body: bytes,
  });
  assert.ok(sent.ok, await sent.text());
  return core.call('material_add', {
    input: {
      classId,
      ...(folder ? { folder } : {}),
      name,
      kind: 'txt',
      size: bytes.length,
      pages: 0,
      status: 'ok',
      text,
    },
    upload: token,
    personal: true,
  });
}

// "가져오기…" through the path prompt on a page of its own: answers the core's answer and the notice.
async function importOn(context, base, token, path) {
  const page = await context.newPage();
  const problems = await watch(page);
  const log = requestLog(page);
  page.on('dialog', (dialog) => void dialog.accept(path));
  await page.goto(`${base}/index.html#token=${token}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  const answered = page.waitForResponse((response) => response.url().endsWith('/invoke/import_zip'), {
    timeout: 20000,
  });
  await page.click('.menu-top:has-text("파일")');
  await page.click('.menu-item:has(.menu-label:text-is("가져오기…"))');
  const answer = await (await answered).json();
  const notice = await page.waitForSelector('.notice .notice-text:text-matches("^가져왔어요: ")', { timeout: 20000 });
  const shown = await notice.innerText();
  assert.deepEqual(
    log.filter((e) => e.name === 'import_zip').map((e) => e.args.input),
    [{ path, mode: 'merge' }],
  );
  return { page, answer, shown, problems };
}

// The classes of the side panel's picker, with a screenshot while it is open.
const classLabels = async (page, shot) => {
  await page.click('button[aria-label="반 고르기"]');
  await page.waitForSelector('[role="option"] .picker-label');
  await screenshot(page, shot);
  const labels = await page.$$eval('[role="option"] .picker-label', (all) => all.map((l) => l.textContent));
  await page.keyboard.press('Escape');
  return labels;
};

await runBrowserTest(
  'filesExamples',
  async ({ core, tokens, launchChromium, check, dir }) => {
    await setSchoolSettings(core, '가상고등학교');
    await saveClass(core, {
      name: '1학년 1반',
      grade: 1,
      ban: 1,
      students: NAMES.map((name, i) => [1, 1, i + 1, name]),
    });

    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    // The two refused archives answer 400, which the console reports.
    const problems = await watch(page, [/status of 400/u, /status of 400/u]);
    const log = requestLog(page);
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await page.waitForSelector('.student-row');
    await page.click('.right-tab:text-is("보관함")');
    const button = page.locator(`${shelf} button:text-is("예시 자료 3개 넣기")`);

    await check('the example files are added as texts without an upload and name the students', async () => {
      await button.waitFor();
      await screenshot(page, 'files-examples-button');
      const from = log.length;
      await button.click();
      await page.waitForSelector('.notice .notice-text:text-is("예시 자료 3개를 넣었어요")', { timeout: 15000 });
      const adds = log.slice(from).filter((e) => e.name === 'material_add');
      assert.equal(adds.length, 3);
      for (const add of adds) {
        assert.equal(add.args.input.kind, 'txt');
        assert.equal(add.args.input.example, true);
        assert.equal(add.args.input.status, 'ok');
        assert.equal(add.args.upload, undefined);
        assert.equal(add.args.personal, undefined);
      }
      assert.equal(await page.getAttribute('.right-tab:text-is("보관함")', 'aria-selected'), 'true');
      await button.waitFor({ state: 'detached' });
      const metas = await page.$$eval(`${shelf} .file-row .file-meta`, (all) => all.map((m) => m.textContent));
      assert.equal(metas.length, 3);
      for (const meta of metas) assert.ok(Number(/학생 (\d+)명/u.exec(meta)?.[1] ?? 0) >= 4, meta);
      await screenshot(page, 'files-examples-added');
    });

    await check('an example file cannot be saved to the PC: it has no original', async () => {
      await page.click(`${shelf} .file-row >> nth=0`, { button: 'right' });
      await page.waitForSelector(menu);
      const item = page.locator(`${menu} .menu-item:has(.menu-label:text-is("PC에 저장…"))`);
      assert.equal(await item.getAttribute('aria-disabled'), 'true');
      assert.equal(await item.locator('.menu-reason').innerText(), '원본 없음');
      await page.keyboard.press('Escape');
      await waitFor('the menu closed', async () => (await page.locator(menu).count()) === 0);
    });

    await check('an archive is brought in through the path prompt; a file that is no archive is refused', async () => {
      const archive = join(dir, '내보낸 자료.zip');
      await core.call('export_zip', { input: { path: archive } });
      const classesBefore = (await core.call('class_list')).length;
      let answer = archive;
      const asked = [];
      page.on('dialog', (dialog) => {
        asked.push(dialog.message());
        void dialog.accept(answer);
      });
      let from = log.length;
      await page.click('.menu-top:has-text("파일")');
      await page.click('.menu-item:has(.menu-label:text-is("가져오기…"))');
      const notice = await page.waitForSelector('.notice .notice-text:text-matches("^가져왔어요: ")', {
        timeout: 20000,
      });
      assert.match(await notice.innerText(), /^가져왔어요: 새로 0 · 바뀜 0 · 그대로 \d+$/u);
      assert.deepEqual(asked, ['가져올 파일 경로']);
      assert.deepEqual(
        log
          .slice(from)
          .filter((e) => e.name === 'import_zip')
          .map((e) => e.args.input),
        [{ path: archive, mode: 'merge' }],
      );

      const text = join(dir, 'a.zip');
      writeFileSync(text, '압축 파일이 아니에요');
      answer = text;
      from = log.length;
      await page.click('.menu-top:has-text("파일")');
      await page.click('.menu-item:has(.menu-label:text-is("가져오기…"))');
      await waitFor(
        'the second import',
        () => log.slice(from).some((e) => e.name === 'import_zip' && e.status !== null),
        20000,
      );
      const refused = await waitFor('the refusal', async () => {
        const shown = await page.locator('.notice .notice-text').allInnerTexts();
        return shown.find((t) => !t.startsWith('가져왔어요'));
      });
      // The file opens but is no archive: the core's sentence for that.
      assert.equal(refused, '미르담에서 내보낸 파일이 아닙니다(export-manifest.json 없음).');
      assert.equal((await core.call('class_list')).length, classesBefore);

      // A path where no file is cannot be opened.
      answer = join(dir, '없는 자료.zip');
      await page.click('.menu-top:has-text("파일")');
      await page.click('.menu-item:has(.menu-label:text-is("가져오기…"))');
      await page.waitForSelector('.notice .notice-text:text-matches("^가져올 파일을 열 수 없습니다: ")', {
        timeout: 20000,
      });
      assert.equal((await core.call('class_list')).length, classesBefore);

      answer = '';
      from = log.length;
      await page.click('.menu-top:has-text("파일")');
      await page.click('.menu-item:has(.menu-label:text-is("가져오기…"))');
      await waitFor('the prompt', () => asked.length === 4);
      assert.equal(log.slice(from).filter((e) => e.name === 'import_zip').length, 0);
    });

    await check('inside the desktop shell the archive comes from the open dialog with the ZIP filter', async () => {
      const archive = join(dir, '내보낸 자료.zip');
      writeFileSync(join(dir, 'dialog.json'), JSON.stringify({ open: archive }));
      const desktop = await context.newPage();
      const seen = await watch(desktop);
      const desktopLog = requestLog(desktop);
      await desktop.goto(`${core.base}/index.html#token=${tokens.tokens.main}&shell=desktop`);
      await desktop.waitForSelector('.work.ready', { timeout: 30000 });
      await desktop.click('.menu-top:has-text("파일")');
      await desktop.click('.menu-item:has(.menu-label:text-is("가져오기…"))');
      const notice = await desktop.waitForSelector('.notice .notice-text:text-matches("^가져왔어요: ")', {
        timeout: 20000,
      });
      assert.match(await notice.innerText(), /^가져왔어요: 새로 0 · 바뀜 0 · 그대로 \d+$/u);
      const dialog = desktopLog.find((e) => e.name === 'plugin:dialog|open');
      assert.deepEqual(dialog.args.options.filters, [{ name: 'ZIP 압축 파일', extensions: ['zip'] }]);
      assert.deepEqual(
        desktopLog.filter((e) => e.name === 'import_zip').map((e) => e.args.input),
        [{ path: archive, mode: 'merge' }],
      );
      assert.deepEqual(await seen(), []);
      await desktop.close();
    });

    await check(
      'another program\u2019s archive comes in with its counts; without its originals it asks for them',
      async () => {
        const other = await startAnotherProgram(join(dir, 'a'));
        const third = await startAnotherProgram(join(dir, 'c'));
        try {
          await setSchoolSettings(other.core, '가상고등학교');
          const made = await saveClass(other.core, {
            name: '2학년 3반',
            ban: 3,
            students: [
              [2, 3, 1, '가상일'],
              [2, 3, 2, '가상이'],
            ],
          });
          await addUploaded(other, made.cls.id, '모둠 활동 기록.txt', '가상일은 모둠 발표를 맡았다.');
          await addUploaded(other, '', '과학실 안내.txt', '실험 설계 발표는 다음 주에 합니다.', {
            kind: 'shared',
          });
          await other.core.call('material_add', {
            input: {
              classId: made.cls.id,
              name: '메모.txt',
              kind: 'txt',
              size: 5,
              pages: 0,
              status: 'ok',
              text: '짧은 메모',
            },
          });
          const archive = join(dir, 'A에서 내보낸 자료.zip');
          await other.core.call('export_zip', { input: { path: archive } });
          const original = (await other.core.call('file_list')).filter((f) => (f.versions ?? []).length > 0).length;
          assert.equal(original, 2);

          const counted = ({ added, updated, unchanged }) =>
            `가져왔어요: 새로 ${added ?? 0} · 바뀜 ${updated ?? 0} · 그대로 ${unchanged ?? 0}`;
          const first = await importOn(context, core.base, tokens.tokens.main, archive);
          assert.ok(first.answer.added > 0, JSON.stringify(first.answer));
          assert.equal(first.answer.originalsMissing, undefined);
          assert.equal(first.shown, counted(first.answer));
          const labels = await classLabels(first.page, 'files-examples-imported');
          for (const name of ['1학년 1반', '2학년 3반'])
            assert.ok(
              labels.some((l) => l.startsWith(name)),
              labels.join(', '),
            );
          assert.deepEqual(await first.problems(), []);
          await first.page.close();

          const again = await importOn(context, core.base, tokens.tokens.main, archive);
          assert.equal(again.shown, `가져왔어요: 새로 0 · 바뀜 0 · 그대로 ${again.answer.unchanged}`);
          assert.ok(again.answer.unchanged >= first.answer.added, JSON.stringify(again.answer));
          await again.page.close();

          // A changed elsewhere: its class comes in as changed.
          await other.core.call('class_save', {
            input: { ...made.cls, name: '2학년 3반 (바뀜)', expectedRev: made.cls.rev },
          });
          const changedArchive = join(dir, 'A에서 다시 내보낸 자료.zip');
          await other.core.call('export_zip', { input: { path: changedArchive } });
          const changed = await importOn(context, core.base, tokens.tokens.main, changedArchive);
          assert.equal(changed.answer.added ?? 0, 0, JSON.stringify(changed.answer));
          assert.ok(changed.answer.updated >= 1, JSON.stringify(changed.answer));
          assert.equal(changed.shown, counted(changed.answer));
          await changed.page.close();

          // The same archive without the stored originals, on a third program.
          const zip = await JSZip.loadAsync(readFileSync(archive));
          const originals = Object.keys(zip.files).filter((name) => /^data\/materials\/.*\.v[^/]*$/u.test(name));
          assert.ok(originals.length >= original, Object.keys(zip.files).join(', '));
          for (const name of originals) zip.remove(name);
          const stripped = join(dir, '원본 없는 자료.zip');
          writeFileSync(stripped, await zip.generateAsync({ type: 'nodebuffer' }));
          await setSchoolSettings(third.core, '가상고등학교');
          await saveClass(third.core, { name: '3학년 1반', grade: 3, ban: 1, students: [[3, 1, 1, '가상삼']] });
          const missing = await importOn(context, third.core.base, third.tokens.tokens.main, stripped);
          assert.equal(missing.answer.originalsMissing, original, JSON.stringify(missing.answer));
          assert.equal(missing.shown, `${counted(missing.answer)} · 보관함 원본 ${original}개는 다시 넣어 주세요`);
          await screenshot(missing.page, 'files-examples-originals-missing');
          assert.deepEqual(await missing.problems(), []);
          await missing.page.close();
        } finally {
          await other.quit();
          await third.quit();
        }
      },
    );

    await check('no console error, page error or policy violation', async () => {
      assert.deepEqual(await problems(), []);
    });
  },
  { env: (dir) => ({ MRD_DIALOG_ANSWERS: join(dir, 'dialog.json') }) },
);
