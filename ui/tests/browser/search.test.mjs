// Browser test of searching and replacing across a class, on the trial data and classes the test
// makes: the folded search over drafts, notes, shelf files and conversations (spaces and line
// breaks ignored, 3 hits per document, 150 in all), the text loads it makes and keeps (eight at
// most at once, none again for unchanged data), going to each kind of hit, the sheet's keys, and
// the replace sheet: its places and ticks, saves one after another as new versions over the
// revision read, the refusals of texts changed elsewhere, and its undo.
//
//   node search.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { requestLog, runBrowserTest, saveClass, screenshot, sleep, waitFor, watch } from './harness.mjs';

const searchSheet = '[role="dialog"][aria-label="자료에서 찾기"]';
const searchField = `${searchSheet} input[aria-label="찾을 낱말"]`;
const replaceSheet = '[role="dialog"][aria-label="바꾸기"]';
const shelf = '.right-panel .shelf';
const chatId = (n) => `01HZSEARCH${'Q'.repeat(14)}${String(n).padStart(2, '0')}`;

let serial = 0;
const msg = (role, fields = {}) => ({
  id: `m${String(++serial).padStart(7, '0')}`,
  at: '2026-04-01T09:00:00.000Z',
  role,
  ...fields,
});

// The most requests of the given names under way at once, from now on.
function inFlight(page, names) {
  const state = { now: 0, most: 0 };
  const mine = new Set();
  page.on('request', (request) => {
    const name = decodeURIComponent(new URL(request.url()).pathname.replace(/^\/invoke\//u, ''));
    if (!names.includes(name)) return;
    mine.add(request);
    state.now += 1;
    state.most = Math.max(state.most, state.now);
  });
  const done = (request) => {
    if (!mine.delete(request)) return;
    state.now -= 1;
  };
  page.on('requestfinished', done);
  page.on('requestfailed', done);
  return state;
}

async function pickClass(page, label) {
  const picker = 'button[aria-label="반 고르기"]';
  await page.click(picker);
  await page.click(`[role="option"]:has(.picker-label:has-text("${label}"))`);
  await page.waitForFunction(
    ([selector, wanted]) => document.querySelector(`${selector} .picker-text`)?.textContent?.startsWith(wanted),
    [picker, label],
    { timeout: 15000 },
  );
  await page.waitForSelector('.work.ready');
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

async function openSearch(page) {
  await page.keyboard.press('Control+f');
  await page.waitForSelector(searchField);
}

// Types the query and waits until the count line settles on a number of places (or none).
async function search(page, query) {
  await page.fill(searchField, query);
  await page.waitForFunction(
    (selector) => /^(\d+곳|찾은 곳이 없어요\.)$/u.test(document.querySelector(selector)?.textContent ?? ''),
    `${searchSheet} .search-count`,
    { timeout: 30000 },
  );
  await sleep(250);
  return page.$$eval(`${searchSheet} .search-hit`, (hits) =>
    hits.map((hit) => ({
      source: hit.querySelector('.hit-source')?.textContent ?? '',
      mark: hit.querySelector('mark')?.textContent ?? '',
    })),
  );
}

async function closeSearch(page) {
  await page.keyboard.press('Escape');
  await page.waitForSelector(searchSheet, { state: 'detached' });
}

const waitNotice = (page, text) => page.waitForSelector(`.notice:has-text("${text}")`, { timeout: 20000 });
const textOf = async (core, studentId, sectionKey, classId) =>
  (await core.call('draft_get', { key: { studentId, sectionKey, classId } }))?.current ?? null;
const versionsOf = async (core, studentId, sectionKey, classId) =>
  (await core.call('draft_get', { key: { studentId, sectionKey, classId } }))?.versions?.length ?? 0;

// Closes a sheet a failed check left open, so the next check starts on the page.
async function settle(page) {
  for (let i = 0; i < 3 && (await page.locator('.sheet-layer').count()) > 0; i++) {
    await page.keyboard.press('Escape');
    await sleep(100);
  }
}

await runBrowserTest(
  'search',
  async ({ core, tokens, launchChromium, check }) => {
    const classes = await core.call('class_list');
    const home = classes.find((c) => c.kind === 'homeroom');
    const homeStudents = (await core.call('student_list', { query: { classId: home.id } })).sort((a, b) => a.no - b.no);
    const [first, second] = homeStudents;
    await core.call('draft_save', {
      input: {
        studentId: first.id,
        sectionKey: 'autonomy',
        text: '수학\n탐구 시간에 질문을 이어 감.',
        source: 'manual',
        snapshot: true,
      },
    });
    await core.call('draft_save', {
      input: {
        studentId: second.id,
        sectionKey: 'autonomy',
        text: '수학탐구 발표를 맡음.',
        source: 'manual',
        snapshot: true,
      },
    });
    await core.call('note_save', {
      input: {
        studentId: second.id,
        date: '2026-04-02',
        domain: '행동',
        activity: '노을빛관찰',
        evidence: '창밖을 보며 기록함',
        tags: ['관찰'],
        sectionKeys: [],
      },
    });
    // A general conversation of 80 messages; the one to find lies far back.
    const long = [];
    for (let i = 0; i < 40; i++) {
      long.push(msg('me', { text: i === 3 ? '보라색연필 이야기를 해 줘' : `질문 ${i}` }));
      long.push(msg('ai', { say: `답 ${i}` }));
    }
    const target = { kind: 'general', chatId: chatId(1) };
    await core.call('chat_save', { input: { target, messages: long, profile: {}, idk: 0 } });
    await core.call('chat_update', { input: { id: target.chatId, title: '긴 대화' } });
    const foundId = long[6].id;

    // A class whose 60 drafts all name the word.
    const wide = await saveClass(core, {
      kind: 'club',
      name: '찾기 동아리',
      students: Array.from({ length: 15 }, (_, i) => [2, 1, 40 + i, `찾기${String.fromCharCode(0xac00 + i * 28)}`]),
    });
    for (const student of wide.students) {
      for (const sectionKey of ['behavior', 'autonomy', 'career', 'club']) {
        await core.call('draft_save', {
          input: {
            studentId: student.id,
            sectionKey,
            ...(sectionKey === 'club' ? { classId: wide.cls.id } : {}),
            text: '수학 탐구 '.repeat(4),
            source: 'manual',
            snapshot: true,
          },
        });
      }
    }
    // The replace class: A with two places, B and C with one each, C also one in another section.
    const rc = await saveClass(core, {
      kind: 'club',
      name: '바꾸기 동아리',
      students: [
        [2, 1, 71, '가나래'],
        [2, 1, 72, '나다솜'],
        [2, 1, 73, '다라온'],
      ],
    });
    const [A, B, C] = ['가나래', '나다솜', '다라온'].map((n) => rc.byName[n]);
    const texts = {
      [A.id]: '열심히 참여하고 열심히 정리함.',
      [B.id]: '열심히 발표함.',
      [C.id]: '늘 열심히 함.',
    };
    for (const [studentId, text] of Object.entries(texts)) {
      await core.call('draft_save', {
        input: { studentId, sectionKey: 'career', text, source: 'manual', snapshot: true },
      });
    }
    await core.call('draft_save', {
      input: {
        studentId: C.id,
        sectionKey: 'club',
        classId: rc.cls.id,
        text: '열심히 활동함.',
        source: 'manual',
        snapshot: true,
      },
    });

    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
    const page = await context.newPage();
    // The four saves the core refuses on purpose below show in the console as failed requests.
    const problems = await watch(
      page,
      Array.from({ length: 4 }, () => /status of 400.*invoke\/draft_save/u),
    );
    const log = requestLog(page);
    const loads = inFlight(page, ['material_text', 'chat_get']);
    const saves = inFlight(page, ['draft_save']);
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });

    const files = await core.call('file_list');
    const club = files.find((f) => f.name === '수학탐구부 활동 계획서.hwpx');

    await check('the search finds across spaces and line breaks, 3 hits a file and 150 in all', async () => {
      await settle(page);
      await page.click('.right-tab:text-is("보관함")');
      await page.waitForSelector(shelf);
      const added = log.length;
      await dropText(page, `${shelf} [data-drop-folder="shared"] > .folder-head`, [
        ['탐구 메모.txt', '수학탐구 '.repeat(10)],
      ]);
      await page.click('[role="dialog"][aria-label="개인정보가 들어 있나요?"] button:text-is("아니요")');
      await waitFor(
        'the file added',
        () => log.slice(added).some((e) => e.name === 'material_add' && e.status === 200),
        30000,
      );
      assert.ok(club, 'the trial keeps the club plan');

      const start = log.length;
      loads.most = 0;
      await openSearch(page);
      const hits = await search(page, '수학 탐구');
      const sources = hits.map((h) => h.source);
      assert.ok(sources.includes('보관함 · 수학탐구부 활동 계획서.hwpx'), sources.join('\n'));
      assert.ok(sources.includes(`${first.name} · 자율·자치활동`), sources.join('\n'));
      assert.ok(sources.includes(`${second.name} · 자율·자치활동`), sources.join('\n'));
      assert.equal(sources.filter((s) => s === '보관함 · 탐구 메모.txt').length, 3);
      assert.ok(hits.some((h) => h.mark === '수학 탐구'));
      assert.ok(hits.some((h) => h.mark === '수학 탐구' || h.mark === '수학탐구'));

      // The loads of this first opening.
      const before = log.slice(0, start);
      const readBefore = new Set(before.filter((e) => e.name === 'material_text').map((e) => e.args?.id));
      const loadedChats = new Set(before.filter((e) => e.name === 'chat_get').map((e) => e.args?.target?.chatId));
      const mine = log.slice(start);
      const textIds = mine.filter((e) => e.name === 'material_text').map((e) => e.args?.id);
      const dropped = (await core.call('file_list')).find((f) => f.name === '탐구 메모.txt');
      const readable = files.filter((f) => f.status === 'ok' || (f.textLength ?? 0) > 0).map((f) => f.id);
      const expected = readable.filter((id) => !readBefore.has(id) && id !== dropped.id);
      assert.deepEqual([...textIds].sort(), [...new Set(expected)].sort());
      const unreadable = new Set(files.filter((f) => f.status === 'error' || f.status === 'empty').map((f) => f.id));
      assert.ok(!textIds.some((id) => unreadable.has(id) && !readable.includes(id)));
      assert.ok(loads.most <= 8, `at most eight at once, saw ${loads.most}`);
      const chats = await core.call('chat_list', { classId: home.id });
      const chatIds = mine.filter((e) => e.name === 'chat_get').map((e) => e.args?.target?.chatId);
      assert.equal(new Set(chatIds).size, chatIds.length);
      assert.deepEqual(
        [...chatIds].sort(),
        chats
          .map((c) => c.target.chatId)
          .filter((id) => !loadedChats.has(id))
          .sort(),
      );
      await closeSearch(page);

      const again = log.length;
      await openSearch(page);
      await search(page, '수학 탐구');
      await sleep(300);
      assert.deepEqual(
        log
          .slice(again)
          .filter((e) => e.name === 'material_text' || e.name === 'chat_get')
          .map((e) => e.name),
        [],
      );
      await closeSearch(page);

      await pickClass(page, '찾기 동아리');
      await openSearch(page);
      const many = await search(page, '수학 탐구');
      assert.equal(many.length, 150);
      assert.equal(await page.locator(`${searchSheet} .search-count`).innerText(), '150곳');
      await screenshot(page, 'search-150');
      await closeSearch(page);
    });

    await check('a restored file version is loaded again, alone', async () => {
      await settle(page);
      await core.call('file_restore', { input: { id: club.id, n: 1 } });
      // Another class reads the shelf again; the club plan is not one of its own texts.
      const subject = classes.find((c) => c.kind === 'subject');
      await pickClass(page, subject.name);
      const start = log.length;
      await openSearch(page);
      await search(page, '수학 탐구');
      const reread = log
        .slice(start)
        .filter((e) => e.name === 'material_text')
        .map((e) => e.args?.id);
      assert.deepEqual(reread, [club.id]);
      await closeSearch(page);
      await pickClass(page, home.name);
    });

    await check('a draft hit opens its section, a note hit the facts, a file hit the shelf', async () => {
      await settle(page);
      await openSearch(page);
      let hits = await search(page, '질문을이어감');
      assert.deepEqual(
        hits.map((h) => h.source),
        [`${first.name} · 자율·자치활동`],
      );
      await page.click(`${searchSheet} .search-hit`);
      await page.waitForSelector(searchSheet, { state: 'detached' });
      await page.waitForSelector('.record-section.open[data-section="autonomy"]');
      assert.equal(await page.locator('.chat-head .head-name').innerText(), first.name);

      const owner = second;
      await openSearch(page);
      hits = await search(page, '노을빛 관찰');
      const at = hits.findIndex((h) => h.source === `${owner.name} · 기록`);
      assert.ok(at >= 0, hits.map((h) => h.source).join('\n'));
      await page.locator(`${searchSheet} .search-hit`).nth(at).click();
      await page.waitForSelector('.record-facts .facts-head[aria-expanded="true"]');
      assert.equal(await page.locator('.chat-head .head-name').innerText(), owner.name);
      assert.equal(await page.locator('.right-tab[aria-selected="true"]').innerText(), '학교생활기록부');

      await openSearch(page);
      hits = await search(page, '수학 탐구');
      await page
        .locator(`${searchSheet} .search-hit:has(.hit-source:text-is("보관함 · 수학탐구부 활동 계획서.hwpx"))`)
        .first()
        .click();
      await page.waitForSelector('.right-tab[aria-selected="true"]:text-is("보관함")');
      await page.waitForSelector(shelf);
      // The read-text sheet opens on the stored text with the words found marked.
      await page.waitForSelector('.read-text-sheet .chip[aria-pressed="true"]:text-is("원래 내용")');
      const marked = await page.locator('.read-text-sheet .read-text-body mark').allTextContents();
      assert.ok(marked.length > 0 && marked.every((m) => m.replace(/\s/gu, '') === '수학탐구'), marked.join('|'));
      await screenshot(page, 'search-file-hit');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.read-text-sheet', { state: 'detached' });
    });

    await check('a message hit far back shows all messages and marks the message in view', async () => {
      await settle(page);
      await page.click(`button.thread[data-chat-id="${target.chatId}"]`);
      await page.waitForSelector('.filter-pills');
      await page.click('.filter-pills .pill:text-is("파일")');
      await page.waitForSelector('.filter-pills .pill[aria-pressed="true"]:text-is("파일")');
      await openSearch(page);
      const hits = await search(page, '보라색 연필');
      assert.deepEqual(
        hits.map((h) => h.source),
        ['대화 · 긴 대화'],
      );
      await page.click(`${searchSheet} .search-hit`);
      const bubble = page.locator(`.chat-log [data-msg-id="${foundId}"]`);
      await bubble.waitFor();
      await page.waitForFunction(
        (id) => {
          const element = document.querySelector(`.chat-log [data-msg-id="${id}"]`);
          const log = element?.closest('.chat-log');
          if (!element || !log) return false;
          const box = element.getBoundingClientRect();
          const frame = log.getBoundingClientRect();
          return box.top >= frame.top && box.bottom <= frame.bottom && element.classList.contains('found');
        },
        foundId,
        { timeout: 5000 },
      );
      assert.equal(await page.locator('.filter-pills .pill[aria-pressed="true"]').innerText(), '전체');
      await screenshot(page, 'search-message-found');
      await sleep(2300);
      assert.equal(await bubble.evaluate((el) => el.classList.contains('found')), false);
    });

    await check('keys: Enter at once, the arrows, Escape, composition, and the student openers', async () => {
      await settle(page);
      await page.click('.student-row:has(.student-name:text-is("' + first.name + '"))');
      await openSearch(page);
      await page.fill(searchField, '보라색연필');
      await page.keyboard.press('Enter');
      await page.waitForSelector(searchSheet, { state: 'detached' });
      await page.locator(`.chat-log [data-msg-id="${foundId}"]`).waitFor();

      await openSearch(page);
      await search(page, '수학 탐구');
      await page.keyboard.press('ArrowDown');
      assert.ok(await page.evaluate(() => document.activeElement?.classList.contains('search-hit')));
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '찾을 낱말');
      await page.keyboard.press('Escape');
      await page.waitForSelector(searchSheet, { state: 'detached' });

      await openSearch(page);
      await search(page, '수학 탐구');
      await page.evaluate((selector) => {
        const field = document.querySelector(selector);
        field.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
        field.dispatchEvent(
          new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }),
        );
        field.dispatchEvent(
          new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, bubbles: true, cancelable: true }),
        );
      }, searchField);
      await sleep(300);
      assert.equal(await page.locator(searchSheet).count(), 1);
      await page.evaluate((selector) => {
        document
          .querySelector(selector)
          .dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '' }));
      }, searchField);
      await closeSearch(page);

      await page.click('.student-row:has(.student-name:text-is("' + second.name + '"))', { button: 'right' });
      await page.click('[role="menuitem"]:has-text("자료에서 찾기")');
      await page.waitForSelector(searchField);
      assert.equal(await page.inputValue(searchField), second.name);
      await closeSearch(page);
      await page.keyboard.press('Control+f');
      await page.waitForSelector(searchField);
      assert.equal(await page.inputValue(searchField), '');
      await closeSearch(page);

      await page.click('.student-row:has(.student-name:text-is("' + first.name + '"))');
      await page.click('.chat-head button:text-is("자료에서 찾기")');
      await page.waitForSelector(searchField);
      assert.equal(await page.inputValue(searchField), first.name);
      await closeSearch(page);
    });

    const openReplace = async () => {
      await page.keyboard.press('Control+h');
      await page.waitForSelector(replaceSheet);
    };
    const fillReplace = async (find, replacement) => {
      await page.fill(`${replaceSheet} label:has-text("찾을 말") input`, find);
      await page.fill(`${replaceSheet} label:has-text("바꿀 말") input`, replacement);
    };
    const replaceCount = () => page.locator(`${replaceSheet} .replace-count`).innerText();
    const replaceButton = () => page.locator(`${replaceSheet} .sheet-actions button:text-is("바꾸기")`);

    await check('a replace saves the chosen places one text after another as new versions', async () => {
      await settle(page);
      await pickClass(page, '바꾸기 동아리');
      // B's record text stands open, so the teacher can edit it right after the replace.
      await page.click(`.student-row:has(.student-name:text-is("${B.name}"))`);
      await page.click('.right-tab:text-is("학교생활기록부")');
      const section = '.record-section[data-section="career"]';
      await page.waitForSelector(section);
      if ((await page.locator(`${section}.open`).count()) === 0) await page.click(`${section} .section-row`);
      await page.waitForSelector(`${section} textarea`);
      const revs = {};
      const versions = {};
      for (const s of [A, B, C]) {
        revs[s.id] = (await core.call('draft_get', { key: { studentId: s.id, sectionKey: 'career' } })).rev;
        versions[s.id] = await versionsOf(core, s.id, 'career');
      }
      await openReplace();
      await page.click(`${replaceSheet} button[aria-label="항목"]`);
      await page.click('[role="option"]:has-text("진로활동")');
      await fillReplace('열심히', '성실하게');
      await page.waitForFunction(
        (s) => document.querySelector(s)?.textContent === '4곳 찾음 · 4곳 바꿈',
        `${replaceSheet} .replace-count`,
      );
      const rows = page.locator(`${replaceSheet} .replace-hit`);
      assert.equal(await rows.nth(1).locator('.hit-source').innerText(), `${A.name} · 진로활동`);
      await rows.nth(1).locator('input[type="checkbox"]').uncheck();
      assert.equal(await replaceCount(), '4곳 찾음 · 3곳 바꿈');
      assert.equal(await rows.nth(0).locator('del').innerText(), '열심히');
      assert.equal(await rows.nth(0).locator('ins').innerText(), '성실하게');
      await screenshot(page, 'replace-sheet');
      const start = log.length;
      saves.most = 0;
      await replaceButton().click();
      await waitNotice(page, '3곳을 바꿨어요 (학생 3명)');
      await screenshot(page, 'replace-done');
      const sent = log.slice(start).filter((e) => e.name === 'draft_save');
      assert.equal(sent.length, 3);
      assert.equal(saves.most, 1);
      for (const entry of sent) {
        assert.equal(entry.args.input.snapshot, true);
        assert.equal(entry.args.input.source, 'manual');
        assert.equal(entry.args.input.expectedRev, revs[entry.args.input.studentId]);
      }
      assert.equal(await textOf(core, A.id, 'career'), '성실하게 참여하고 열심히 정리함.');
      assert.equal(await textOf(core, B.id, 'career'), '성실하게 발표함.');
      assert.equal(await textOf(core, C.id, 'career'), '늘 성실하게 함.');
      assert.equal(await textOf(core, C.id, 'club', rc.cls.id), '열심히 활동함.');
      for (const s of [A, B, C]) assert.equal(await versionsOf(core, s.id, 'career'), versions[s.id] + 1);
    });

    await check('undo sets back the texts not edited since, each as a new version', async () => {
      await settle(page);
      const section = '.record-section[data-section="career"]';
      await page.waitForFunction(
        (selector) => document.querySelector(selector)?.value === '성실하게 발표함.',
        `${section} textarea`,
      );
      await page.locator(`${section} textarea`).fill('성실하게 발표함. 선생님이 고침.');
      await page.click('.notice button:text-is("되돌리기")');
      await waitNotice(page, '2개 항목을 되돌렸어요 (그사이 고친 글은 그대로 뒀어요)');
      assert.equal(await textOf(core, A.id, 'career'), texts[A.id]);
      assert.equal(await textOf(core, C.id, 'career'), texts[C.id]);
      assert.equal(await textOf(core, B.id, 'career'), '성실하게 발표함. 선생님이 고침.');

      const versions = { a: await versionsOf(core, A.id, 'career'), c: await versionsOf(core, C.id, 'career') };
      await openReplace();
      await fillReplace('열심히', '꾸준히');
      await page.waitForFunction(
        (s) => document.querySelector(s)?.textContent === '4곳 찾음 · 4곳 바꿈',
        `${replaceSheet} .replace-count`,
      );
      await replaceButton().click();
      await waitNotice(page, '4곳을 바꿨어요 (학생 2명)');
      await page.click('.notice button:text-is("되돌리기")');
      await waitNotice(page, '바꾸기 전으로 되돌렸어요');
      assert.equal(await textOf(core, A.id, 'career'), texts[A.id]);
      assert.equal(await textOf(core, C.id, 'career'), texts[C.id]);
      assert.equal(await textOf(core, C.id, 'club', rc.cls.id), '열심히 활동함.');
      assert.equal(await versionsOf(core, A.id, 'career'), versions.a + 2);
      assert.equal(await versionsOf(core, C.id, 'career'), versions.c + 2);
    });

    await check('saves refused for texts changed elsewhere are counted and leave those texts alone', async () => {
      await settle(page);
      await openReplace();
      await page.click(`${replaceSheet} button[aria-label="항목"]`);
      await page.click('[role="option"]:has-text("진로활동")');
      await fillReplace('함.', '했음.');
      await page.waitForFunction(
        (s) => document.querySelector(s)?.textContent === '3곳 찾음 · 3곳 바꿈',
        `${replaceSheet} .replace-count`,
      );
      await core.call('draft_save', {
        input: {
          studentId: B.id,
          sectionKey: 'career',
          text: '다른 창에서 고친 글.',
          source: 'manual',
          snapshot: true,
        },
      });
      await replaceButton().click();
      await waitNotice(page, '2곳을 바꿨어요 (학생 2명) · 1개 항목은 저장하지 못했어요');
      assert.equal(await textOf(core, B.id, 'career'), '다른 창에서 고친 글.');
      assert.equal(await textOf(core, A.id, 'career'), '열심히 참여하고 열심히 정리했음.');

      await openReplace();
      await page.click(`${replaceSheet} button[aria-label="항목"]`);
      await page.click('[role="option"]:has-text("진로활동")');
      await fillReplace('.', '!');
      await page.waitForFunction(
        (s) => document.querySelector(s)?.textContent === '3곳 찾음 · 3곳 바꿈',
        `${replaceSheet} .replace-count`,
      );
      for (const s of [A, B, C]) {
        await core.call('draft_save', {
          input: {
            studentId: s.id,
            sectionKey: 'career',
            text: `${s.name}의 새 글.`,
            source: 'manual',
            snapshot: true,
          },
        });
      }
      await replaceButton().click();
      await waitNotice(page, '바꾼 글을 저장하지 못했어요 (3개 항목)');
      for (const s of [A, B, C]) assert.equal(await textOf(core, s.id, 'career'), `${s.name}의 새 글.`);
    });

    await check('replace sheet states: equal texts, nothing chosen, the scope and the section', async () => {
      await settle(page);
      await page.click(`.student-row:has(.student-name:text-is("${C.name}"))`);
      await openReplace();
      await fillReplace('열심히', '열심히');
      assert.equal(await replaceCount(), '찾을 말과 바꿀 말이 같아요.');
      assert.ok(await replaceButton().isDisabled());
      await fillReplace('글', '말');
      await page.waitForFunction(
        (s) => document.querySelector(s)?.textContent === '3곳 찾음 · 3곳 바꿈',
        `${replaceSheet} .replace-count`,
      );
      await page.click(`${replaceSheet} button:text-is("모두 빼기")`);
      assert.equal(await replaceCount(), '3곳 찾음 · 0곳 바꿈');
      assert.ok(await replaceButton().isDisabled());
      await page.click(`${replaceSheet} button:text-is("모두 고르기")`);
      assert.equal(await replaceCount(), '3곳 찾음 · 3곳 바꿈');
      await page.click(`${replaceSheet} [role="radio"]:text-is("${C.name} 학생만")`);
      assert.deepEqual(
        await page.$$eval(`${replaceSheet} .replace-hit .hit-source`, (n) => n.map((x) => x.textContent)),
        [`${C.name} · 진로활동`],
      );
      await fillReplace('열심히', '꾸준히');
      await page.click(`${replaceSheet} button[aria-label="항목"]`);
      await page.click('[role="option"]:has-text("동아리활동")');
      assert.deepEqual(
        await page.$$eval(`${replaceSheet} .replace-hit .hit-source`, (n) => n.map((x) => x.textContent)),
        [`${C.name} · 동아리활동`],
      );
      await page.click(`${replaceSheet} .sheet-actions button:text-is("그만두기")`);
      await page.waitForSelector(replaceSheet, { state: 'detached' });

      await page.click('button[aria-label="대상 고르기"]');
      await page.click('[role="option"]:has-text("반 전체")');
      await page.waitForSelector('.chat-head .head-name:text-is("반 전체")');
      await openReplace();
      const only = page.locator(`${replaceSheet} [role="radio"]:text-is("이 학생만")`);
      assert.ok(await only.isDisabled());
      assert.equal(
        await page.locator(`${replaceSheet} .replace-scope .hint`).innerText(),
        '학생 대화에서 고를 수 있어요.',
      );
      await screenshot(page, 'replace-room');
      const card = await page.locator(replaceSheet).boundingBox();
      await page.mouse.click(card.x - 30, card.y + 30);
      await page.waitForSelector(replaceSheet, { state: 'detached' });
    });

    await check('no console error, page error or content-policy violation', async () => {
      await settle(page);
      assert.deepEqual(await problems(), []);
    });
  },
  { args: ['--trial'] },
);
