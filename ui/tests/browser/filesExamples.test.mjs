// Browser test of the example files: a class holding every student of the example class is offered
// "예시 자료 3개 넣기"; the three texts are added without an upload, name the class's students
// and cannot be saved to the PC (they have no original); an archive brought in through "가져오기…".
//
//   node filesExamples.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { requestLog, runBrowserTest, saveClass, screenshot, setSchoolSettings, waitFor, watch } from './harness.mjs';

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
    // The refused archive answers 400, which the console reports.
    const problems = await watch(page, [/status of 400/u]);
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

      answer = '';
      from = log.length;
      await page.click('.menu-top:has-text("파일")');
      await page.click('.menu-item:has(.menu-label:text-is("가져오기…"))');
      await waitFor('the prompt', () => asked.length === 3);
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

    await check('no console error, page error or policy violation', async () => {
      assert.deepEqual(await problems(), []);
    });
  },
  { env: (dir) => ({ MRD_DIALOG_ANSWERS: join(dir, 'dialog.json') }) },
);
