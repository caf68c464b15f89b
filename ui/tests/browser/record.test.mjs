// Browser test of the record panel: starts the real program headless with its page bridge on a
// fresh data folder, arranges a class, its students, the school's name and draft versions through
// the bridge's commands, and writes, restores, clears and copies section texts in Debian's
// Chromium the way a teacher does.
//
//   node record.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { clipboardDeniedContext, runBrowserTest, setSchoolSettings, sleep, waitFor, watch } from './harness.mjs';

async function arrange(core) {
  await setSchoolSettings(core, '가상고등학교');
  const student = (no, name) => core.call('student_save', { input: { name, schoolYear: 2026, grade: 2, ban: 3, no } });
  const students = [await student(1, '하윤'), await student(2, '가은'), await student(3, '다온')];
  const cls = await core.call('class_save', {
    input: {
      name: '2학년 3반',
      kind: 'homeroom',
      schoolYear: 2026,
      grade: 2,
      ban: 3,
      memberIds: students.map((s) => s.id),
    },
  });
  return { cls, byName: Object.fromEntries(students.map((s) => [s.name, s])) };
}

const behavior = '.record-section[data-section="behavior"]';
const field = `${behavior} textarea`;

async function openStudent(page, name) {
  await page.click(`.student-row:has(.student-name:text-is("${name}"))`);
  await page.waitForSelector(`.record-student:text-is("${name}")`);
  if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
  await page.waitForSelector(field);
}

const waitNotice = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 10000 });

await runBrowserTest('record', async ({ core, tokens, launchChromium, check }) => {
  const { byName } = await arrange(core);
  const draftOf = (name) => core.call('draft_get', { key: { studentId: byName[name].id, sectionKey: 'behavior' } });
  const saveVersion = (name, text, source) =>
    core.call('draft_save', {
      input: { studentId: byName[name].id, sectionKey: 'behavior', text, source, snapshot: true },
    });

  const browser = await launchChromium();
  // Without motion a notice's undo is clickable the moment it shows, however busy the machine.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: core.base });
  const page = await context.newPage();
  const problems = await watch(page);
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });

  await check('typing saves about a second after the last key; leaving adds exactly one version', async () => {
    await openStudent(page, '하윤');
    await page.locator(field).pressSequentially('수업 시간에 질문을 자주 함.', { delay: 20 });
    assert.notEqual(
      (await draftOf('하윤'))?.current,
      '수업 시간에 질문을 자주 함.',
      'saved before the second was over',
    );
    const saved = await waitFor('the autosave', async () => {
      const draft = await draftOf('하윤');
      return draft?.current === '수업 시간에 질문을 자주 함.' ? draft : null;
    });
    assert.equal(saved.versions.length, 0);
    await page.click('.record-title');
    await waitFor('the version on leaving', async () => (await draftOf('하윤'))?.versions.length === 1);

    await page.locator(field).press('End');
    await page.locator(field).pressSequentially('x');
    await page.locator(field).press('Backspace');
    await page.click('.record-title');
    await sleep(1600);
    const after = await draftOf('하윤');
    assert.equal(after.versions.length, 1);
    assert.equal(after.current, '수업 시간에 질문을 자주 함.');
  });

  await check('the gauge counts NEIS bytes and the school name is marked only where it stands alone', async () => {
    await page.fill(field, '가상고등학교에서 배움');
    assert.equal(await page.textContent(`${behavior} .gauge-text`), '31 / 900B');
    assert.equal(
      await page.textContent(`${behavior} .lint-line.err`),
      '학생부에 못 쓰는 표현 1곳: 「가상고등학교」(학교 식별)',
    );
    assert.equal(await page.textContent(`${behavior} mark.lint-err`), '가상고등학교');
    await page.fill(field, '신가상고등학교에서 배움');
    assert.equal(await page.$(`${behavior} .lint-line.err`), null);
    assert.equal(await page.$(`${behavior} mark`), null);
    await page.fill(field, '가'.repeat(300));
    assert.equal(await page.$(`${behavior} .gauge-text.over`), null);
    await page.fill(field, `${'가'.repeat(300)}a`);
    assert.equal(await page.textContent(`${behavior} .gauge-text.over`), '901 / 900B');
    await page.click('.record-title');
  });

  await check('dots number the AI drafts; a dot puts its draft in and the notice undoes it', async () => {
    await saveVersion('가은', '친구의 말을 끝까지 들음.', 'ai');
    await saveVersion('가은', '친구의 말을 끝까지 귀 기울여 들음.', 'manual');
    await saveVersion('가은', '모둠 활동에서 역할을 나눔.', 'ai');
    await saveVersion('가은', '친구의 말을 끝까지 귀 기울여 들음.', 'manual');
    await page.reload();
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await openStudent(page, '가은');
    await page.waitForSelector(`${behavior} .draft-dot`);
    assert.deepEqual(await page.$$eval(`${behavior} .draft-dot`, (dots) => dots.map((d) => d.textContent)), ['1', '2']);
    assert.equal(await page.textContent(`${behavior} .draft-label`), '초안 1에서 고침');
    await page.click(`${behavior} .draft-dot:text-is("2")`);
    await waitNotice(page, '생기부에 초안 2 넣었어요');
    assert.equal(await page.inputValue(field), '모둠 활동에서 역할을 나눔.');
    await page.click('.notice button:text-is("되돌리기")');
    await waitNotice(page, '되돌렸어요');
    assert.equal(await page.inputValue(field), '친구의 말을 끝까지 귀 기울여 들음.');
    assert.equal((await draftOf('가은')).current, '친구의 말을 끝까지 귀 기울여 들음.');
  });

  await check('비우기… asks, empties the section as a version, and its undo restores the text', async () => {
    await saveVersion('다온', '청소 구역을 끝까지 맡음.', 'manual');
    await page.reload();
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await openStudent(page, '다온');
    const before = (await draftOf('다온')).versions.length;
    await page.click(`${behavior} button:text-is("비우기…")`);
    const sheet = await page.waitForSelector('[role="dialog"][aria-label="「행동특성 및 종합의견」을 비울까요?"]');
    assert.equal(
      await sheet.$eval('p', (p) => p.textContent),
      '비운 글은 알림의 「되돌리기」로 바로 되살릴 수 있어요.',
    );
    await sheet.$eval('button.danger', (b) => b.click());
    await waitNotice(page, '「행동특성 및 종합의견」을 비웠어요');
    const cleared = await draftOf('다온');
    assert.equal(cleared.current, '');
    assert.equal(cleared.versions.length, before + 1);
    assert.equal(await page.inputValue(field), '');
    await page.click('.notice button:text-is("되돌리기")');
    await waitNotice(page, '이전 글로 되돌렸어요');
    assert.equal(await page.inputValue(field), '청소 구역을 끝까지 맡음.');
  });

  await check('나이스로 복사 puts the tidied text on the clipboard', async () => {
    await page.fill(field, '청소 구역을 끝까지 맡음.  \n봉사에도 나섬.\t\n\n');
    await page.click(`${behavior} button:text-is("나이스로 복사")`);
    await waitNotice(page, '행동특성 및 종합의견 글을 복사했어요. 나이스에 붙여 넣으세요.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '청소 구역을 끝까지 맡음.\n봉사에도 나섬.');
  });

  await check('with the clipboard denied the copy sheet shows the text', async () => {
    const denied = await clipboardDeniedContext(browser, core.base);
    const other = await denied.newPage();
    await other.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await other.waitForSelector('.work.ready', { timeout: 30000 });
    await openStudent(other, '다온');
    await other.click(`${behavior} button:text-is("나이스로 복사")`);
    const sheet = await other.waitForSelector('[role="dialog"][aria-label="복사가 막혀 있어요"]');
    assert.equal(await sheet.$eval('textarea', (t) => t.value), '청소 구역을 끝까지 맡음.\n봉사에도 나섬.');
    await denied.close();
  });

  await check('no page error or policy violation while writing', async () => {
    assert.deepEqual(await problems(), []);
  });
});
