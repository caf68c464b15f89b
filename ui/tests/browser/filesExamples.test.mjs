// Browser test of the example files: a class holding every student of the example class is offered
// "예시 자료 3개 넣기"; the three texts are added without an upload, name the class's students
// and cannot be saved to the PC (they have no original).
//
//   node filesExamples.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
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

await runBrowserTest('filesExamples', async ({ core, tokens, launchChromium, check }) => {
  await setSchoolSettings(core, '가상고등학교');
  await saveClass(core, { name: '1학년 1반', grade: 1, ban: 1, students: NAMES.map((name, i) => [1, 1, i + 1, name]) });

  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = await watch(page);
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

  await check('no console error, page error or policy violation', async () => {
    assert.deepEqual(await problems(), []);
  });
});
