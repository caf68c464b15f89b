// Browser test of the quick memo: the memo window's page and the main window's pop-up, in two
// pages of one Chromium context (so they share page storage as the desktop windows do), against
// the real program started headless on a fresh data folder. Classes and students are arranged
// through the bridge's commands; every saved note is read back with note_list.
//
//   node memo.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { requestLog, runBrowserTest, saveClass, screenshot, setSchoolSettings, waitFor, watch } from './harness.mjs';

const MEMO_COMMANDS = new Set(['class_list', 'student_list', 'note_save', 'memo_close']);

// The PC's local date, as the page writes it.
function today() {
  const now = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

async function arrange(core) {
  await setSchoolSettings(core, '가상고등학교');
  const homeroom = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: [
      [2, 3, 1, '김가람'],
      [2, 3, 2, '이나래'],
      [2, 3, 3, '박다온'],
      [2, 3, 4, '최하늘'],
      [2, 3, 5, '정하늘'],
    ],
  });
  const members = await saveClass(core, {
    name: '문학',
    kind: 'subject',
    subject: '문학',
    students: [
      [2, 1, 2, '한솔'],
      [2, 4, 2, '다인'],
    ],
  });
  const cls = homeroom.cls;
  const subject = members.cls;
  const byName = { ...homeroom.byName, ...members.byName };
  return { cls, subject, byName };
}

const status = (page) => page.locator('.memo-status').innerText();
const statusIs = (page, text) => waitFor(`the status "${text}"`, async () => (await status(page)) === text);
const choices = (page) => page.locator('.memo-choice').allInnerTexts();

await runBrowserTest('memo', async ({ core, tokens, launchChromium, check }) => {
  const browser = await launchChromium();
  // Without motion a notice's undo is clickable the moment it shows, however busy the machine.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
  const memo = await context.newPage();
  await memo.setViewportSize({ width: 560, height: 130 });
  // The save for a student deleted meanwhile is refused on purpose (one failed request).
  const memoProblems = await watch(memo, [/status of 4\d\d.*\/invoke\/note_save/]);
  const memoRequests = requestLog(memo);
  // A fresh start of the memo page (the token stays in its session storage after the first).
  const openMemoPage = async () => {
    if (memo.url().startsWith(core.base)) await memo.reload();
    else await memo.goto(`${core.base}/index.html?window=memo#token=${tokens.tokens.memo}`);
    await memo.waitForSelector('.memo-input');
  };
  const input = memo.locator('.memo-input');
  const notesOf = (student) => core.call('note_list', { query: { studentId: student.id } });
  const sent = (name) => memoRequests.filter((r) => r.name === name);

  await check('with no class only the no-class status shows and Enter sends nothing', async () => {
    await openMemoPage();
    await statusIs(memo, '반이 아직 없어요. 미르담에서 반을 먼저 만들어 주세요.');
    assert.equal(await input.getAttribute('placeholder'), '이름이나 번호 + 한 줄. 예: 가람 발표에서 반례를 제시함');
    assert.equal(await memo.locator('#boot').count(), 0, 'the memo page drew the splash');
    await screenshot(memo, 'memo-window-no-class');
    const before = memoRequests.length;
    await input.fill('2 발표함');
    await input.press('Enter');
    assert.equal(await status(memo), '반이 아직 없어요. 미르담에서 반을 먼저 만들어 주세요.');
    // Escape closes the window with a request of its own; whatever Enter had sent would come
    // before it.
    await input.press('Escape');
    await waitFor('memo_close', () => sent('memo_close').length > 0);
    assert.deepEqual(
      memoRequests.slice(before).map((r) => [r.name, r.args]),
      [['memo_close', { saved: null }]],
    );
  });

  const { cls, subject, byName } = await arrange(core);
  const main = await context.newPage();
  const mainProblems = await watch(main);
  const mainRequests = requestLog(main);
  await main.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await main.waitForSelector('.work.ready', { timeout: 30000 });
  await main.click('.student-row:has(.student-name:text-is("이나래"))');
  await main.waitForSelector('.record-student:text-is("이나래")');
  await main.click('.facts-head');

  await check('one number saves one memo note, tells the main window and shows there at once', async () => {
    await openMemoPage();
    await statusIs(memo, '2학년 3반 · 담임 반에 저장 · Enter 저장 · Esc 닫기');
    assert.equal(await input.getAttribute('placeholder'), '2학년 3반 · 담임 반에 저장 · 이름이나 번호 + 한 줄');
    assert.equal(await memo.evaluate(() => document.activeElement?.className), 'memo-input');
    await input.fill('2 발표에서 반례를 제시함');
    await input.press('Enter');
    await statusIs(memo, '이나래에게 저장했어요 · 2학년 3반 · 담임 반');
    assert.equal(await input.inputValue(), '');
    await screenshot(memo, 'memo-window-saved');
    const notes = await notesOf(byName['이나래']);
    assert.equal(notes.length, 1);
    assert.deepEqual(
      {
        date: notes[0].date,
        activity: notes[0].activity,
        evidence: notes[0].evidence,
        tags: notes[0].tags,
        domain: notes[0].domain,
        sectionKeys: notes[0].sectionKeys,
      },
      {
        date: today(),
        activity: '메모',
        evidence: '2 발표에서 반례를 제시함',
        tags: ['메모'],
        domain: '행동',
        sectionKeys: ['behavior'],
      },
    );
    const closes = sent('memo_close');
    assert.deepEqual(closes.at(-1).args, { saved: { classId: cls.id, studentIds: [byName['이나래'].id] } });
    const [, month, day] = today().split('-').map(Number);
    await main.waitForSelector(
      `.fact-row:has(.fact-head:text-is("메모 ${month}/${day}")) .fact-text:text-is("2 발표에서 반례를 제시함")`,
    );
  });

  await check('a shared given name opens a choice that a digit answers', async () => {
    await input.fill('가람, 하늘 모둠 발표를 이끎');
    await input.press('Enter');
    await statusIs(memo, '누구인가요? 숫자키 1·2로 고르세요.');
    assert.deepEqual(await choices(memo), ['1 최하늘 (4번)', '2 정하늘 (5번)']);
    await screenshot(memo, 'memo-window-choice');
    const before = sent('note_save').length;
    await input.press('2');
    await waitFor('the saved status', async () => (await status(memo)).startsWith('김가람, 정하늘에게 저장했어요 · '));
    assert.deepEqual(
      sent('note_save')
        .slice(before)
        .map((r) => r.args.input.studentId),
      [byName['김가람'].id, byName['정하늘'].id],
    );
    assert.equal((await notesOf(byName['정하늘']))[0].evidence, '가람, 하늘 모둠 발표를 이끎');

    await input.fill('하늘 발표');
    await input.press('Enter');
    await statusIs(memo, '누구인가요? 숫자키 1·2로 고르세요.');
    await input.press('End');
    await input.press('a');
    assert.equal(await memo.locator('.memo-choice').count(), 0);
    await statusIs(memo, '2학년 3반 · 담임 반에 저장 · Enter 저장 · Esc 닫기');
    await input.press('1');
    assert.equal(await input.inputValue(), '하늘 발표a1');
  });

  await check('the class picker lists every class and a subject class saves under its subject', async () => {
    await input.fill('');
    await memo.click('.picker[aria-label="저장할 반"]');
    const labels = await memo.locator('[role="option"] .picker-label').allInnerTexts();
    assert.deepEqual(labels.sort(), ['2학년 3반 · 담임 반', '문학 · 교과 반']);
    await memo.click('[role="option"]:has(.picker-label:text-is("문학 · 교과 반"))');
    await statusIs(memo, '문학 · 교과 반에 저장 · Enter 저장 · Esc 닫기');
    await input.fill('2 토론에서 근거를 들어 반박함');
    await input.press('Enter');
    assert.deepEqual(await choices(memo), ['1 한솔 (2-1 2번)', '2 다인 (2-4 2번)']);
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await memo.route('**/invoke/note_save', async (route) => {
      await held;
      await route.continue();
    });
    await input.press('1');
    await waitFor('the picker disabled while saving', () =>
      memo.locator('.picker[aria-label="저장할 반"]').isDisabled(),
    );
    assert.equal(await input.getAttribute('readonly'), '');
    release();
    await statusIs(memo, '한솔에게 저장했어요 · 문학 · 교과 반');
    await memo.unroute('**/invoke/note_save');
    const [note] = await notesOf(byName['한솔']);
    assert.deepEqual([note.classId, note.domain, note.sectionKeys], [subject.id, '문학', [`subject:${subject.id}`]]);
  });

  await check('Escape clears the line and closes without telling the main window', async () => {
    await openMemoPage();
    await input.fill('닫을 메모');
    const mainBefore = mainRequests.length;
    await input.press('Escape');
    await waitFor('memo_close', () => sent('memo_close').at(-1)?.status === 200);
    assert.deepEqual(sent('memo_close').at(-1).args, { saved: null });
    assert.equal(await input.inputValue(), '');
    // A later close that did save tells the main window, which reloads that student's notes: a
    // reload the first close had caused would come before it.
    const student = byName['이나래'].id;
    const told = await fetch(`${core.base}/invoke/memo_close`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.memo },
      body: JSON.stringify({ saved: { classId: cls.id, studentIds: [student] } }),
    });
    assert.equal(told.status, 200);
    const reloads = () => mainRequests.slice(mainBefore).filter((r) => r.name === 'note_list');
    await waitFor('the main window told of the later save', () => reloads().length > 0);
    assert.deepEqual(
      reloads().map((r) => JSON.stringify(r.args).includes(student)),
      [true],
    );
  });

  await check('a student deleted after loading stops the save after the first note and keeps the line', async () => {
    await core.call('student_delete', { id: byName['박다온'].id });
    const closesBefore = sent('memo_close').length;
    await input.fill('가람, 다온 청소를 도움');
    await input.press('Enter');
    await statusIs(memo, '학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.');
    assert.equal(await input.inputValue(), '가람, 다온 청소를 도움');
    assert.equal(sent('memo_close').length, closesBefore);
    const gaNotes = await notesOf(byName['김가람']);
    assert.ok(gaNotes.some((n) => n.evidence === '가람, 다온 청소를 도움'));
  });

  // The memo window's failed save above answers 4xx on purpose: it is the only request of the
  // memo page that may fail.
  await check('the memo page calls only its four commands and they succeed', async () => {
    const names = new Set(memoRequests.map((r) => r.name));
    for (const name of names) assert.ok(MEMO_COMMANDS.has(name), `the memo page called ${name}`);
    const failed = memoRequests.filter((r) => r.status !== 200);
    assert.deepEqual(
      failed.map((r) => [r.name, r.args?.input?.studentId]),
      [['note_save', byName['박다온'].id]],
    );
  });

  const popup = main.locator('[role="dialog"][aria-label="3초 메모"]');
  const popupInput = popup.locator('.memo-input');
  await check('the side panel link opens the pop-up, which saves two notes and undoes them', async () => {
    await main.click('.memo-link');
    await popup.waitFor();
    assert.equal(await main.evaluate(() => document.activeElement?.className), 'memo-input');
    assert.equal(await popup.locator('.memo-status').innerText(), 'Enter 저장 · Esc 닫기 · 단축키 Ctrl+Alt+M');
    await popupInput.fill('김가람, 이나래 수업 중 질문을 많이 함');
    await screenshot(main, 'memo-popup');
    const saveCount = mainRequests.filter((r) => r.name === 'note_save').length;
    await popupInput.press('Enter');
    await main.waitForSelector('.notice .notice-text:text-is("김가람, 이나래에게 저장했어요")');
    await main.waitForSelector('.fact-text:text-is("김가람, 이나래 수업 중 질문을 많이 함")');
    // The notice and its undo stay 4.2 s: the click comes first, the checks of what was saved after.
    await main.click('.notice button:text-is("되돌리기")');
    assert.equal(await popup.count(), 0);
    const saves = mainRequests.filter((r) => r.name === 'note_save').slice(saveCount);
    await waitFor('both saves answered', async () => saves.every((r) => r.status !== null));
    assert.deepEqual(
      saves.map((r) => [r.args.input.studentId, r.status]),
      [
        [byName['김가람'].id, 200],
        [byName['이나래'].id, 200],
      ],
    );
    const has = async (student) =>
      (await notesOf(student)).some((n) => n.evidence === '김가람, 이나래 수업 중 질문을 많이 함');
    await waitFor('both notes deleted', async () => !(await has(byName['김가람'])) && !(await has(byName['이나래'])));
    await main.waitForSelector('.fact-text:text-is("김가람, 이나래 수업 중 질문을 많이 함")', { state: 'detached' });
  });

  await check('the memo shortcut typed in the page opens the pop-up; Escape closes and empties it', async () => {
    await main.locator('.record-title').click();
    await main.keyboard.press('Control+Alt+KeyM');
    await popup.waitFor();
    await popupInput.fill('아무개 발표함');
    await popupInput.press('Enter');
    await waitFor(
      'the nobody status',
      async () =>
        (await popup.locator('.memo-status').innerText()) === '학생을 찾지 못했어요. 이름이나 번호로 시작해 주세요.',
    );
    assert.equal(await popup.count(), 1);
    await popupInput.press('Escape');
    assert.equal(await popup.count(), 0);
    await main.keyboard.press('Control+Alt+KeyM');
    await popup.waitFor();
    assert.equal(await popupInput.inputValue(), '');
    await popupInput.press('Escape');

    const settings = await core.call('settings_get');
    await core.call('settings_set', {
      next: { ...settings, workbench: { ...settings.workbench, memoShortcut: 'Ctrl+Alt+K' } },
    });
    await main.reload();
    await main.waitForSelector('.work.ready', { timeout: 30000 });
    await main.keyboard.press('Control+Alt+KeyM');
    // The key is handled at once and the pop-up drawn with the next frame: two frames later it
    // would be there.
    await main.evaluate(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
    );
    assert.equal(await popup.count(), 0, 'the old shortcut still opens the pop-up');
    await main.keyboard.press('Control+Alt+KeyK');
    await popup.waitFor();
    assert.equal(await popup.locator('.memo-status').innerText(), 'Enter 저장 · Esc 닫기 · 단축키 Ctrl+Alt+K');
    await popupInput.press('Escape');
  });

  await check('neither page reports a page error or a content-policy violation', async () => {
    assert.deepEqual([...(await memoProblems()), ...(await mainProblems())], []);
  });
});
