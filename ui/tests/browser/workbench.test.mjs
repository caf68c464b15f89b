// Browser test of the workbench page: starts the real program headless with its page bridge on
// a fresh data folder, arranges classes and students through the bridge's commands, and drives
// Debian's Chromium through the page.
//
//   node workbench.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { runBrowserTest, setSchoolSettings, watch } from './harness.mjs';

async function arrange(core) {
  const student = (grade, ban, no, name) =>
    core.call('student_save', { input: { name, schoolYear: 2026, grade, ban, no } });
  const roomA = [
    await student(2, 3, 1, '하윤'),
    await student(2, 3, 2, '가은'),
    await student(2, 3, 3, '다온'),
    await student(2, 3, 4, '나래'),
  ];
  const roomB = [await student(2, 4, 1, '라희'), await student(2, 4, 2, '마루')];
  const save = (input) => core.call('class_save', { input: { schoolYear: 2026, grade: 2, ...input } });
  // Saved subject first: the class list itself puts the class without a number first.
  const subject = await save({ name: '문학', kind: 'subject', subject: '문학', memberIds: [roomB[0].id, roomA[1].id] });
  const classA = await save({ name: '2학년 3반', kind: 'homeroom', ban: 3, memberIds: roomA.map((s) => s.id) });
  const classB = await save({ name: '2학년 4반', kind: 'homeroom', ban: 4, memberIds: roomB.map((s) => s.id) });
  return { roomA, roomB, subject, classA, classB };
}

const pickerEntries = (page) =>
  page.$$eval('[role="listbox"] [role="option"]', (options) =>
    options.map(
      (o) => `${o.querySelector('.picker-label')?.textContent}|${o.querySelector('.picker-tag')?.textContent ?? ''}`,
    ),
  );
const rosterNames = (page) => page.$$eval('.student-row .student-name', (names) => names.map((n) => n.textContent));
const rosterNumbers = (page) => page.$$eval('.student-row .student-no', (nos) => nos.map((n) => n.textContent));
const currentName = (page) => page.$eval('.student-row.current .student-name', (n) => n.textContent);
const ready = (page) => page.waitForSelector('.work.ready', { timeout: 30000 });

async function pickClass(page, label) {
  await page.click('button[aria-label="반 고르기"]');
  await page.click(`[role="option"]:has(.picker-label:text-is("${label}"))`);
  await page.waitForFunction(
    (wanted) => document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent === wanted,
    label,
  );
}

await runBrowserTest('workbench', async ({ core, tokens, launchChromium, check }) => {
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = await watch(page);
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await ready(page);

  await check('the first run, with no class yet, opens the AI step and it cannot be dismissed', async () => {
    await page.waitForSelector('.ai-step');
    await page.keyboard.press('Escape');
    assert.notEqual(await page.$('.ai-step'), null);
  });

  const records = await arrange(core);
  await setSchoolSettings(core, '');
  await page.reload();
  await ready(page);

  await check('the picker lists homeroom classes first with their kind tags', async () => {
    await page.click('button[aria-label="반 고르기"]');
    assert.deepEqual(await pickerEntries(page), [
      '2학년 3반|담임 반',
      '2학년 4반|담임 반',
      '문학 · 2-3, 2-4|교과 반',
      '＋ 반 만들기|',
    ]);
    await page.keyboard.press('Escape');
    assert.equal(await page.$('[role="listbox"]'), null);
  });

  await check('a class opens with its students in number order; 이름 순 sorts by Korean collation', async () => {
    assert.deepEqual(await rosterNames(page), ['하윤', '가은', '다온', '나래']);
    assert.deepEqual(await rosterNumbers(page), ['1', '2', '3', '4']);
    await page.click('button:text-is("이름 순")');
    assert.deepEqual(await rosterNames(page), ['가은', '나래', '다온', '하윤']);
    await page.click('button:text-is("번호 순")');
    assert.deepEqual(await rosterNames(page), ['하윤', '가은', '다온', '나래']);
  });

  await check('a subject class row shows "{grade}-{ban} {no}"', async () => {
    await pickClass(page, '문학 · 2-3, 2-4');
    assert.deepEqual(await rosterNumbers(page), ['2-3 2', '2-4 1']);
    assert.deepEqual(await rosterNames(page), ['가은', '라희']);
  });

  await check('the selected student comes back after a reload', async () => {
    await pickClass(page, '2학년 3반');
    await page.click('.student-row:has(.student-name:text-is("다온"))');
    assert.equal(await currentName(page), '다온');
    await page.reload();
    await ready(page);
    assert.equal(await page.textContent('button[aria-label="반 고르기"] .picker-text'), '2학년 3반');
    assert.equal(await currentName(page), '다온');
  });

  await check('after the class is deleted, a reload opens the first homeroom class without an error', async () => {
    await core.call('class_delete', { id: records.classA.id });
    await page.reload();
    await ready(page);
    assert.equal(await page.textContent('button[aria-label="반 고르기"] .picker-text'), '2학년 4반');
    assert.deepEqual(await rosterNames(page), ['라희', '마루']);
    assert.equal(await page.$('.notice.err'), null);
    assert.equal(await page.$('[role="alertdialog"]'), null);
  });

  await check('at 1100 px the right panel is a drawer with its tab, at 1101 px a column', async () => {
    const layout = () =>
      page.evaluate(() => ({
        panel: getComputedStyle(document.querySelector('.right-panel')).position,
        tab: getComputedStyle(document.querySelector('.panel-tab')).display,
      }));
    await page.setViewportSize({ width: 1100, height: 800 });
    assert.deepEqual(await layout(), { panel: 'fixed', tab: 'block' });
    await page.click('.panel-tab');
    assert.equal(await page.getAttribute('.panel-tab', 'title'), '학교생활기록부 닫기');
    assert.ok(await page.$('.right-panel.open'));
    await page.setViewportSize({ width: 1101, height: 800 });
    assert.deepEqual(await layout(), { panel: 'static', tab: 'none' });
    await page.waitForFunction(() => !document.querySelector('.right-panel.open'));
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  await check('the splash leaves once the page started', async () => {
    await page.goto(`${core.base}/index.html?splash`);
    await ready(page);
    await page.waitForFunction(() => !document.getElementById('boot'), null, { timeout: 10000 });
  });

  await check('no policy violation or page error during boot, class switching and selection', async () => {
    assert.deepEqual(await problems(), []);
    // The watch itself sees a refused inline script.
    await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inline = 1';
      document.head.append(script);
    });
    await page.waitForFunction(() => (window.__violations ?? []).length > 0);
    assert.equal(await page.evaluate(() => window.__inline), undefined);
  });

  await check('an invalid token shows the boot error sheet; 다시 시도 reloads', async () => {
    const other = await browser.newContext();
    const refused = await other.newPage();
    await refused.goto(`${core.base}/index.html#token=00ff`);
    const sheet = await refused.waitForSelector('[role="alertdialog"][aria-label="시작하지 못했어요"]');
    assert.equal(await sheet.$eval('h2', (h) => h.textContent), '시작하지 못했어요');
    assert.equal(
      await sheet.$eval('.boot-error-message', (p) => p.textContent),
      '창을 확인하지 못했어요. 미르담을 다시 열어 주세요.',
    );
    await Promise.all([refused.waitForEvent('load'), refused.click('button:text-is("다시 시도")')]);
    await refused.waitForSelector('[role="alertdialog"]');
    await other.close();
  });
});
