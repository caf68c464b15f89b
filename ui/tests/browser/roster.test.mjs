// Browser test of renaming a student in the roster against the real program started headless on a
// fresh data folder: one rename is one student_save with the revision the page showed, and nothing
// of the class is read again; a student renamed meanwhile by another caller of the bridge is not
// overwritten: the page shows the core's refusal and reads only that student again.
//
//   node roster.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { requestLog, runBrowserTest, saveClass, screenshot, setSchoolSettings, waitFor, watch } from './harness.mjs';

const REVISION_SENTENCE = '다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요.';
// What opening a class reads; none of it may follow a rename.
const CLASS_READS = [
  'student_list',
  'note_list',
  'draft_list',
  'material_list',
  'chat_list',
  'material_text',
  'chat_get',
  'class_list',
  'class_get',
];

const rosterNames = (page) => page.$$eval('.student-row .student-name', (names) => names.map((n) => n.textContent));

async function startRename(page, name, next) {
  await page.focus(`.student-row:has(.student-name:text-is("${name}"))`);
  await page.keyboard.press('F2');
  await page.fill('input[aria-label="학생 이름"]', next);
  await page.keyboard.press('Enter');
}

await runBrowserTest('roster', async ({ core, tokens, launchChromium, check }) => {
  await setSchoolSettings(core, '가상고등학교');
  const { byName } = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: [
      [2, 3, 1, '김가람'],
      [2, 3, 2, '이나래'],
      [2, 3, 3, '박다온'],
    ],
  });
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  // The refused save shows in the console as its failed request.
  const problems = await watch(page, [/status of 400.*\/invoke\/student_save/]);
  const requests = requestLog(page);
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await page.waitForSelector('.student-row .student-name:text-is("김가람")');

  await check('a rename is one student_save with the shown revision, and the class is not read again', async () => {
    const from = requests.length;
    await startRename(page, '김가람', '김가은');
    await page.waitForSelector('.student-row .student-name:text-is("김가은")');
    await page.waitForFunction(() => document.querySelector('.notice-text')?.textContent === '이름을 고쳤어요: 김가은');
    await waitFor('the answers of the rename', () => requests.slice(from).every((r) => r.status !== null));
    const after = requests.slice(from);
    const saves = after.filter((r) => r.name === 'student_save');
    assert.equal(saves.length, 1);
    assert.equal(saves[0].args.input.expectedRev, byName['김가람'].rev);
    assert.equal(saves[0].status, 200);
    assert.deepEqual(
      after.filter((r) => r.name === 'student_get' || CLASS_READS.includes(r.name)).map((r) => r.name),
      [],
    );
    assert.equal((await core.call('student_get', { id: byName['김가람'].id })).name, '김가은');
    assert.deepEqual(await rosterNames(page), ['김가은', '이나래', '박다온']);
  });

  await check('a student renamed from another window is not overwritten: the page shows the refusal', async () => {
    const shown = byName['이나래'];
    // Another caller of the bridge, as a second window of the main page would be (the memo
    // window's token may not change students).
    const current = await core.call('student_get', { id: shown.id });
    const { id, rev, schoolYear, grade, ban, no } = current;
    await core.call('student_save', {
      input: { id, expectedRev: rev, name: '이나린', schoolYear, grade, ban, no },
    });
    // The page still shows the name it read; the teacher renames from there.
    assert.deepEqual(await rosterNames(page), ['김가은', '이나래', '박다온']);
    const from = requests.length;
    await startRename(page, '이나래', '이나윤');
    await page.waitForSelector(`.name-field .error-text:text-is("${REVISION_SENTENCE}")`);
    await screenshot(page, 'roster-rename-refused');
    assert.equal((await core.call('student_get', { id: shown.id })).name, '이나린');
    await waitFor('the answers of the refused rename', () => requests.slice(from).every((r) => r.status !== null));
    const after = requests.slice(from).map((r) => [r.name, r.status]);
    assert.deepEqual(
      after.filter(([name]) => name === 'student_save' || name === 'student_get' || CLASS_READS.includes(name)),
      [
        ['student_save', 400],
        ['student_get', 200],
      ],
    );
    assert.equal(requests.slice(from)[0].args.input.expectedRev, shown.rev);
    // Leaving the field shows the name the other window saved.
    await page.keyboard.press('Escape');
    await page.waitForSelector('.student-row .student-name:text-is("이나린")');
    assert.deepEqual(await rosterNames(page), ['김가은', '이나린', '박다온']);
  });

  await check('no page error or policy violation', async () => {
    assert.deepEqual(await problems(), []);
  });
});
