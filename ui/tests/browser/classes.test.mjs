// Browser test of classes and rosters: starts the real program headless with its page bridge on
// a fresh data folder, then creates classes from pasted rosters in the page (the example class,
// a homeroom, subject classes with a name clash), replaces a roster and deletes a class, and
// checks the records through the bridge's commands.
//
//   node classes.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { runBrowserTest, screenshot, waitFor, watch } from './harness.mjs';

// Fifteen students as a teacher pastes them: list dots and commas, a number with a space inside,
// full-width digits, a spaced name, other columns, blank lines and two students of one name.
const messyPaste = readFileSync(new URL('../../../tests/fixtures/roster/messy-paste.txt', import.meta.url), 'utf8');

const picker = 'button[aria-label="반 고르기"]';
const rosterNames = (page) => page.$$eval('.student-row .student-name', (names) => names.map((n) => n.textContent));

async function waitForPicker(page, label) {
  await page.waitForFunction(
    ([selector, wanted]) => document.querySelector(`${selector} .picker-text`)?.textContent === wanted,
    [picker, label],
    { timeout: 15000 },
  );
}

async function pickClass(page, label) {
  await page.click(picker);
  await page.click(`[role="option"]:has(.picker-label:text-is("${label}"))`);
  await waitForPicker(page, label);
}

async function openClassStep(page) {
  await page.click(picker);
  await page.click('[role="option"]:has(.picker-label:text-is("＋ 반 만들기"))');
  await page.waitForSelector('.class-step');
}

async function fillRoster(page, text) {
  await page.fill('.class-step textarea', text);
}

await runBrowserTest('classes', async ({ core, tokens, launchChromium, check }) => {
  const settings = await core.call('settings_get');
  const year = settings.profile.schoolYear;
  // A provider the start does not count as connected: the page then leaves the guide for the
  // first class it creates itself.
  await core.call('settings_set', { next: { ...settings, ai: { ...settings.ai, defaultProvider: 'clipboard' } } });
  // One club with one known student, so the page opens a class and the picker is there.
  const known = await core.call('student_save', {
    input: { name: '김하늘', schoolYear: year, grade: 2, ban: 1, no: 7 },
  });
  await core.call('class_save', {
    input: { name: '독서부', kind: 'club', schoolYear: year, grade: 2, memberIds: [known.id] },
  });
  const classByName = async (name) => (await core.call('class_list')).find((c) => c.name === name);
  const membersOf = async (cls) => core.call('student_list', { query: { classId: cls.id } });

  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = await watch(page);
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await waitForPicker(page, '독서부');
  // The clipboard is not one of the chat connections, so the start asks for one: set aside.
  await page.waitForSelector('.ai-step');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.ai-step', { state: 'detached' });

  await check('a teacher who picked copy and paste sees it named so in the pill and the composer', async () => {
    assert.equal(await page.textContent('.ai-pill-label'), '복사·붙이기');
    const button = page.locator('.composer .model-button');
    if ((await button.count()) > 0) assert.equal(await button.textContent(), '복사·붙이기');
  });

  await check('the example class creates 12 students and 16 notes, and the guide is marked shown', async () => {
    assert.equal((await core.call('settings_get')).workbench?.guided ?? false, false);
    await openClassStep(page);
    await page.fill('.class-step input', '1학년 1반');
    await page.click('button:text-is("예시 반으로 해 보기 (가상 학생 12명)")');
    await waitForPicker(page, '1학년 1반');
    await page.waitForSelector('.class-step', { state: 'detached' });
    const cls = await classByName('1학년 1반');
    assert.deepEqual([cls.kind, cls.grade, cls.ban], ['homeroom', 1, 1]);
    assert.equal((await membersOf(cls)).length, 12);
    assert.equal((await core.call('note_list', { query: { classId: cls.id } })).length, 16);
    assert.equal((await rosterNames(page)).length, 12);
    // The conversation profiles wait for the chat commands of this core. The guide is marked
    // once the class is open, so it may land a moment after the step closes.
    await waitFor('the guide marked shown', async () => (await core.call('settings_get')).workbench.guided === true);
    await page.click('.guide-sheet button:text-is("시작하기")');
    await page.waitForSelector('.guide-sheet', { state: 'detached' });
  });

  await check('a homeroom from two pasted "번호⇥이름" lines gets grade 2, class 3 and opens', async () => {
    await openClassStep(page);
    await page.click('.class-step button.chip:text-is("담임 반")');
    assert.equal(await page.inputValue('.class-step input'), '2학년 3반');
    const year = (await core.call('settings_get')).profile?.schoolYear ?? new Date().getFullYear();
    await page.fill('.class-step input', `${year}학년도 4학년 3반`);
    assert.equal(await page.textContent('.class-read'), '4학년은 없어요. 학년은 1학년부터 3학년까지예요.');
    await page.fill('.class-step input', '2학년 3반');
    assert.equal(await page.textContent('.class-read'), `${year}학년도 2학년 3반으로 만들어요.`);
    await fillRoster(page, '1\t가나\n2\t다라');
    await page.click('.class-step button.primary:text-is("붙인 명단으로 시작")');
    await waitForPicker(page, '2학년 3반');
    const cls = await classByName('2학년 3반');
    assert.deepEqual([cls.grade, cls.ban], [2, 3]);
    assert.deepEqual(
      (await membersOf(cls)).map((s) => [s.grade, s.ban, s.no, s.name]),
      [
        [2, 3, 1, '가나'],
        [2, 3, 2, '다라'],
      ],
    );
    assert.deepEqual(await rosterNames(page), ['가나', '다라']);
  });

  await check('an unnamed subject class of 문학 with rows of 2-3 and 2-1 is named "문학 · 2-1, 2-3"', async () => {
    await openClassStep(page);
    assert.equal(await page.getAttribute('.class-step button.chip:text-is("교과 반")', 'aria-pressed'), 'true');
    await page.fill('.class-step input[placeholder="예: 문학, 공통국어1, 물리학Ⅰ"]', '문학');
    await fillRoster(page, '2\t3\t1\t가나\n2\t1\t5\t마바');
    await page.click('.class-step button.primary:text-is("교과 반 만들기")');
    await waitForPicker(page, '문학 · 2-1, 2-3');
    const cls = await classByName('문학 · 2-1, 2-3');
    assert.deepEqual([cls.kind, cls.subject, cls.grade], ['subject', '문학', 2]);
    assert.equal((await membersOf(cls)).length, 2);
  });

  await check('a clashing subject row is asked about, skipped on request, and renames nobody', async () => {
    await openClassStep(page);
    await page.fill('.class-step input[placeholder="예: 문학, 공통국어1, 물리학Ⅰ"]', '화학');
    await fillRoster(page, '2\t1\t7\t김하나\n2\t1\t8\t이서준');
    await page.click('.class-step button.primary:text-is("교과 반 만들기")');
    const box = await page.waitForSelector('.class-step .roster-box');
    assert.deepEqual(await box.$$eval('li', (items) => items.map((i) => i.textContent)), [
      '2-1 7 김하늘 → 명단엔 김하나',
    ]);
    assert.equal(await classByName('화학 · 2-1'), undefined);
    await page.click('button:text-is("이 줄은 다른 학생이에요(건너뛰기)")');
    await waitForPicker(page, '화학 · 2-1');
    const cls = await classByName('화학 · 2-1');
    assert.deepEqual(
      (await membersOf(cls)).map((s) => s.name),
      ['이서준'],
    );
    const all = await core.call('student_list');
    assert.equal(all.find((s) => s.id === known.id).name, '김하늘');
    assert.equal(
      all.some((s) => s.name === '김하나'),
      false,
    );
  });

  await check(
    '"이 명단으로 바꾸기" asks about the two leaving students; "빼고 바꾸기" takes them out of the class only',
    async () => {
      await pickClass(page, '2학년 3반');
      await page.click('.side-foot button:text-is("설정")');
      const sheet = await page.waitForSelector('[role="dialog"][aria-label="설정"]');
      await sheet.$eval('section[aria-label="학생 명단"] textarea', (area) => area.focus());
      await page.keyboard.insertText('3\t사아');
      await page.click('button:text-is("이 명단으로 바꾸기")');
      const box = await page.waitForSelector('section[aria-label="학생 명단"] .roster-box');
      assert.match(
        await box.textContent(),
        /이 명단으로 바꾸면 2명이 이 반에서 빠져요\. 학생과 그 기록은 지우지 않아요\./,
      );
      assert.deepEqual(await box.$$eval('li', (items) => items.map((i) => i.textContent)), ['1 가나', '2 다라']);
      const cls = await classByName('2학년 3반');
      assert.equal((await membersOf(cls)).length, 2);
      await page.click('button:text-is("빼고 바꾸기")');
      await page.waitForFunction(() =>
        document.querySelector('.notice-text')?.textContent?.startsWith('명단을 바꿨어요'),
      );
      assert.equal(await page.textContent('.notice-text'), '명단을 바꿨어요 · 1명 (반에서 뺀 학생 2명)');
      assert.deepEqual(
        (await membersOf(cls)).map((s) => s.name),
        ['사아'],
      );
      const names = (await core.call('student_list')).map((s) => s.name);
      assert.ok(names.includes('가나') && names.includes('다라'));
      await page.click('[role="dialog"][aria-label="설정"] .sheet-head button:text-is("닫기")');
    },
  );

  await check('deleting a class makes a backup first, names it, and takes the class out of the picker', async () => {
    await pickClass(page, '화학 · 2-1');
    const before = (await core.call('backup_list')).length;
    await page.click('.side-foot button:text-is("설정")');
    await page.click('button:text-is("이 반 지우기")');
    await page.waitForSelector('text=「화학 · 2-1」 반을 지울까요?');
    await page.click('[role="alertdialog"] button:text-is("지우기")');
    await page.waitForFunction(() => document.querySelector('.notice-text')?.textContent?.includes('반을 지웠어요'));
    const notice = await page.textContent('.notice-text');
    const backups = await core.call('backup_list');
    assert.equal(backups.length, before + 1);
    assert.equal(
      notice,
      `「화학 · 2-1」 반을 지웠어요. 그 반의 기록·글·대화는 백업(${backups[0].fileName})에 남아 있어요.`,
    );
    assert.equal(await classByName('화학 · 2-1'), undefined);
    await waitForPicker(page, '1학년 1반');
    await page.click(picker);
    const labels = await page.$$eval('[role="option"] .picker-label', (items) => items.map((i) => i.textContent));
    assert.equal(labels.includes('화학 · 2-1'), false);
    await page.keyboard.press('Escape');
  });

  await check('F2 renames a student in the roster and the open class in the picker', async () => {
    await waitForPicker(page, '1학년 1반');
    await page.focus('.student-row:has(.student-name:text-is("김하린"))');
    await page.keyboard.press('F2');
    await page.fill('input[aria-label="학생 이름"]', '김하란');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.student-row .student-name:text-is("김하란")');
    // The notice follows the roster's reload, so it can show a moment after the new name.
    await page.waitForFunction(() => document.querySelector('.notice-text')?.textContent?.startsWith('이름을'));
    assert.equal(await page.textContent('.notice-text'), '이름을 고쳤어요: 김하란');
    const cls = await classByName('1학년 1반');
    assert.ok((await membersOf(cls)).some((s) => s.name === '김하란'));

    await page.focus(picker);
    await page.keyboard.press('F2');
    await page.fill('input[aria-label="반 이름"]', '2학년 3반');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('.name-field .error-text'), '같은 이름이 이미 있어요.');
    await page.fill('input[aria-label="반 이름"]', '1학년 1반 예시');
    await page.keyboard.press('Enter');
    await waitForPicker(page, '1학년 1반 예시');
    assert.equal((await core.call('class_get', { id: cls.id })).name, '1학년 1반 예시');
  });

  await check(
    "the class list stays open while the page scrolls elsewhere, and a teacher's wheel closes it",
    async () => {
      await page.click(picker);
      const list = page.locator('[role="listbox"]');
      await list.waitFor();
      // The page scrolling an element away from the button, as the log does when new content comes.
      await page.evaluate(() => {
        const away = document.createElement('div');
        away.style.cssText = 'position:fixed;right:0;bottom:0;width:80px;height:40px;overflow:auto';
        const tall = document.createElement('div');
        tall.style.height = '400px';
        away.append(tall);
        document.body.append(away);
        away.scrollTop = 200;
        return new Promise((resolve) =>
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(away.remove()))),
        );
      });
      assert.equal(await list.isVisible(), true);
      await page.mouse.move(640, 400);
      await page.mouse.wheel(0, 120);
      await list.waitFor({ state: 'detached' });
    },
  );

  await check('a messy paste shows what it read and what not, is refused whole, and loses no student', async () => {
    await openClassStep(page);
    await page.click('.class-step button.chip:text-is("담임 반")');
    await page.fill('.class-step input', '2학년 5반');
    const bad = '전학 간 학생 김누리';
    await fillRoster(page, messyPaste + bad);
    const badLine = messyPaste.split('\n').length;
    const preview = page.locator('.class-step .roster-preview');
    await preview.waitFor();
    assert.deepEqual(await preview.locator('p.fine').allTextContents(), [
      '학생 15명을 읽었어요.',
      '이름이 같은 학생이 있어요: 김도윤 2명 (번호로 구별해요)',
    ]);
    const unread = `${badLine}번째 줄 「${bad}」: 번호가 없습니다: ${bad}`;
    assert.deepEqual(await preview.locator('li').allTextContents(), [unread]);
    await screenshot(page, 'classes-messy-roster-preview');
    await page.click('.class-step button.primary:text-is("붙인 명단으로 시작")');
    await page.waitForSelector('.class-step p.error-text');
    assert.equal(
      await page.textContent('.class-step p.error-text'),
      `명단에서 읽지 못한 줄이 있어요. 고친 뒤 다시 눌러 주세요. ${unread}`,
    );
    assert.equal(await classByName('2학년 5반'), undefined);

    await fillRoster(page, messyPaste);
    await page.click('.class-step button.primary:text-is("붙인 명단으로 시작")');
    await waitForPicker(page, '2학년 5반');
    const members = await membersOf(await classByName('2학년 5반'));
    assert.deepEqual(
      members.map((s) => s.no).sort((a, b) => a - b),
      [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15],
    );
    const names = members.map((s) => s.name);
    assert.equal(names.filter((n) => n === '김도윤').length, 2);
    for (const name of ['강지우', '윤지아', '문가온', '정예린', '송주아', '서하람', '박태민']) {
      assert.ok(names.includes(name), name);
    }

    // 「명단에 더하기」 quotes the line it could not read.
    await page.click('.side-foot button:text-is("설정")');
    const sheet = await page.waitForSelector('[role="dialog"][aria-label="설정"]');
    await sheet.$eval('section[aria-label="학생 명단"] textarea', (area) => area.focus());
    await page.keyboard.insertText('16. 박새롬\n\n김누리 전학');
    await page.click('button:text-is("명단에 더하기")');
    const error = page.locator('section[aria-label="학생 명단"] .error-text');
    await error.waitFor();
    assert.equal(
      await error.textContent(),
      '명단에서 읽지 못한 줄이 있어요. 고친 뒤 다시 눌러 주세요. 3번째 줄 「김누리 전학」: 번호가 없습니다: 김누리',
    );
    await page.click('[role="dialog"][aria-label="설정"] .sheet-head button:text-is("닫기")');
  });

  await check('no page error or policy violation', async () => {
    assert.deepEqual(await problems(), []);
  });
});
