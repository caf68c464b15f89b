// Browser test of the conversations in the page: starts the real program headless on a fresh data
// folder, arranges a class, its students, memos, drafts and conversations of every kind through the
// bridge, and lists, filters, opens, renames, pins and deletes conversations, reads answers, draft
// cards and the class room in Debian's Chromium the way a teacher does.
//
//   node conversations.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  focusedInside,
  requestLog,
  runBrowserTest,
  saveClass,
  screenshot,
  setSchoolSettings,
  sleep,
  waitFor,
  watch,
} from './harness.mjs';

const chatId = (n) => `01HZ${'Z'.repeat(20)}${String(n).padStart(2, '0')}`;
let serial = 0;
const msg = (role, fields = {}) => ({
  id: `m${String(++serial).padStart(7, '0')}`,
  at: '2026-04-01T09:00:00.000Z',
  role,
  ...fields,
});

const ANSWER = [
  '<img src=x onerror=alert(1)>',
  '',
  '[누르면 안 됨](javascript:alert(2)) 그리고 ![그림](http://pic.example.com/a.png)',
  '',
  '| 항목 | 내용 |',
  '|---|---|',
  '| 발표 | 잘함 |',
  '',
  '**학생**이 [안전한 곳](https://safe.example.com/a) 과 [옛 주소](http://old.example.com/b) 를 봤어요.',
  '',
  '출처:',
  '- [하나](https://news.example.co.kr/one)',
  '- [다른 곳](https://other.example.org/x)',
].join('\n');
const SOURCES = [
  { title: '하나 기사', url: 'https://news.example.co.kr/one', snippet: '첫 번째 기사의 요약' },
  { title: '둘', url: 'https://www.second.example.com/two', snippet: '두 번째' },
  { title: '셋', url: 'https://third.example.net/', snippet: '세 번째' },
];

async function arrange(core) {
  await setSchoolSettings(core, '가상고등학교');
  const { cls, byName } = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: [
      [2, 3, 1, '김가람'],
      [2, 3, 2, '이나래'],
      [2, 3, 3, '박다온'],
    ],
  });
  const kim = byName['김가람'];
  const other = await saveClass(core, {
    kind: 'subject',
    name: '화학 2-4',
    subject: '화학',
    students: [[2, 4, 1, '최하늘']],
  });
  const choi = other.byName['최하늘'];
  for (const [date, evidence] of [
    ['2026-03-10', '청소 시간에 먼저 나섬'],
    ['2026-03-20', '발표를 끝까지 해냄'],
    ['2026-04-02', '모둠에서 친구를 도움'],
  ]) {
    await core.call('note_save', {
      input: { studentId: kim.id, date, domain: '행동', activity: '', evidence, tags: ['메모'], sectionKeys: [] },
    });
  }
  await core.call('note_save', {
    input: {
      studentId: byName['이나래'].id,
      date: '2026-03-11',
      domain: '행동',
      activity: '',
      evidence: '질문을 자주 함',
      tags: ['메모'],
      sectionKeys: [],
    },
  });
  const versions = [];
  for (const text of ['가상고등학교에서 성실히 생활함.', '친구를 잘 도움.', '끝까지 해냄.']) {
    const draft = await core.call('draft_save', {
      input: { studentId: kim.id, sectionKey: 'behavior', text, source: 'ai', snapshot: true },
    });
    versions.push(draft.versions.at(-1));
  }
  const inUse = await core.call('draft_get', { key: { studentId: kim.id, sectionKey: 'behavior' } });
  await core.call('draft_restore_version', { input: { draftId: inUse.id, versionId: versions[0].id } });

  const save = async (target, messages, fields = {}, profile = {}) => {
    await core.call('chat_save', { input: { target, messages, profile, idk: 0 } });
    if (Object.keys(fields).length > 0) await core.call('chat_update', { input: { id: target.chatId, ...fields } });
    return target.chatId;
  };
  const general = (n) => ({ kind: 'general', chatId: chatId(n) });
  const student = (n) => ({ kind: 'student', studentId: kim.id, chatId: chatId(n) });
  const room = (n) => ({ kind: 'room', classId: cls.id, chatId: chatId(n) });
  await save(general(1), [msg('me', { text: '수업 아이디어 알려 줘' })], { title: '수업 아이디어' });
  const long = [];
  for (let i = 0; i < 30; i++) {
    long.push(msg('me', { text: `질문 ${i}` }));
    long.push(msg('ai', { say: `답 ${i}\n\n- 하나\n- 둘\n- 셋`, steps: ['찾음', '정리함', '씀'] }));
  }
  await save(general(8), long, { title: '긴 대화' });
  await save(student(2), [msg('me', { text: '진로 이야기' })], { title: '진로 상담' });
  await save(student(3), [msg('me', { text: '동아리 이야기' })], { title: '동아리 정리', pinned: true });
  await save(room(4), [msg('me', { text: '반 전체 첫 대화' })]);
  const answerMe = msg('me', { text: '공지 문장 봐 줘' });
  const answer = msg('ai', {
    say: ANSWER,
    sources: SOURCES,
    steps: ['웹에서 찾음'],
    took: 12400,
    via: 'Claude · Opus 4.1 · High',
    sent: '보낸 글 전체',
  });
  await save(general(5), [answerMe, answer, msg('me', { text: '고마워요' })], { title: '학부모 공지', pinned: true });
  await core.call('chat_rules_save', { input: { target: general(5), rules: ['존댓말로 쓰기', '세 줄 이내'] } });
  const otherChat = { kind: 'student', studentId: choi.id, classId: other.cls.id, chatId: chatId(9) };
  await save(otherChat, [msg('me', { text: '화학 실험 이야기' })], { title: '화학 실험' });
  await save(room(6), [
    msg('me', { text: '행특 한꺼번에 써 줘' }),
    msg('job', {
      job: {
        id: 'J12345678',
        sectionKey: 'behavior',
        studentIds: [kim.id, byName['이나래'].id],
        done: [kim.id],
        failed: [],
        need: [byName['박다온'].id],
        status: 'running',
        current: byName['이나래'].id,
      },
    }),
    msg('wrote', { items: [{ studentId: kim.id, sectionKey: 'behavior' }] }),
  ]);
  const question = msg('ai', {
    say: '조금 더 알려 주세요.',
    questions: [{ text: '어떤 모습이었나요?', options: ['먼저 나섬', '끝까지 해냄'], multi: true }],
    answered: true,
    answers: [{ picked: ['먼저 나섬'], own: '청소를 도움' }],
    // Offered unless written already: the behaviour section, ready by three memos too, has text.
    ready: ['autonomy', 'behavior'],
  });
  await save(
    student(7),
    [
      msg('me', { text: '행특 써 줘' }),
      msg('draft', { sectionKey: 'behavior', versionId: versions[0].id }),
      msg('draft', { sectionKey: 'behavior', versionId: versions[1].id }),
      msg('draft', { sectionKey: 'behavior', versionId: versions[2].id, sent: '초안 보낸 글' }),
      question,
      msg('me', { text: '청소를 도움' }),
      msg('note', { text: '반 전체 대화로 이어 감', link: room(6) }),
      msg('note', { text: '화학 반 대화로 이어 감', link: otherChat }),
    ],
    { title: '1학기 관찰' },
    { role: '학급 회장', club: '과학탐구반', career: '의사' },
  );
  return { cls, byName, kim, versions, answer };
}

const item = (title) => `.thread:has(.thread-title:text-is("${title}"))`;
const waitNotice = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 10000 });
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent.trim()));

// Presses Tab from where the focus is until it has been inside each container (at most `limit`
// presses) and answers the focus outline seen in each ("2px solid true": the 2 px accent
// outline). The composer draws its outline around the field, on itself.
async function tabThrough(page, containers, limit = 200) {
  const seen = {};
  for (let i = 0; i < limit && Object.keys(seen).length < containers.length; i++) {
    await page.keyboard.press('Tab');
    for (const container of containers) {
      if (container in seen) continue;
      if (container === '.composer') {
        seen[container] = await page.evaluate(() => {
          const box = document.querySelector('.composer');
          if (!box?.contains(document.activeElement)) return undefined;
          const probe = document.createElement('span');
          probe.style.color = 'var(--accent)';
          document.body.append(probe);
          const accent = getComputedStyle(probe).color;
          probe.remove();
          const style = getComputedStyle(box);
          return `${style.outlineWidth} ${style.outlineStyle} ${style.outlineColor === accent}`;
        });
        if (seen[container] === undefined) delete seen[container];
        continue;
      }
      const focused = await focusedInside(page, container);
      if (focused) seen[container] = focused.outline;
    }
  }
  return seen;
}

await runBrowserTest(
  'conversations',
  async ({ core, tokens, launchChromium, check, dir }) => {
    const { kim, byName } = await arrange(core);
    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: core.base });
    const page = await context.newPage();
    const problems = await watch(page);
    const requests = requestLog(page);
    let dialogs = 0;
    page.on('dialog', (dialog) => {
      dialogs++;
      void dialog.dismiss();
    });
    // What the log's readying draws out of sight: the log put into its host, as it was drawn.
    await page.addInitScript(() => {
      window.readiedLogs = [];
      new MutationObserver((records) => {
        for (const record of records) {
          if (!record.target.classList?.contains('log-warmup')) continue;
          for (const node of record.addedNodes) {
            window.readiedLogs.push({
              bubble: node.querySelector('.msg-me .bubble-me')?.textContent ?? null,
              table: node.querySelector('.msg-ai .answer-table th')?.textContent ?? null,
              source: node.querySelector('.msg-ai a[href="https://example.org/"]') !== null,
            });
          }
        }
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await page.click(`.student-row:has(.student-name:text-is("김가람"))`);
    await page.waitForSelector('.draft-card');

    await check('the log is drawn once out of sight to get it ready, and nothing of it stays', async () => {
      await page.waitForFunction(() => window.readiedLogs.length > 0);
      await page.waitForTimeout(300);
      const drawn = await page.evaluate(() => window.readiedLogs);
      assert.equal(drawn.length, 1);
      assert.match(drawn[0].bubble ?? '', /^오늘 수업에서/u);
      assert.equal(drawn[0].table, '왼쪽');
      assert.equal(drawn[0].source, true);
      assert.equal(await page.locator('.log-warmup').count(), 0);
    });

    await check('the side panel groups pinned, student and general conversations with their titles', async () => {
      const groups = await page.$$eval('.side .thread-group', (els) =>
        els.map((el) => [
          el.getAttribute('aria-label'),
          [...el.querySelectorAll('.thread-title')].map((t) => t.textContent),
        ]),
      );
      assert.deepEqual(groups, [
        ['고정', ['학부모 공지', '동아리 정리']],
        ['반 전체', ['행특 한꺼번에 써 줘', '반 전체 첫 대화']],
        ['일반 대화', ['긴 대화', '수업 아이디어']],
      ]);
      assert.deepEqual(await texts(page, '.under-student .thread-title'), ['1학기 관찰', '진로 상담']);
      assert.match(await page.textContent('.roster-title'), /^학생 3$/u);
      assert.match(await page.textContent(`${item('수업 아이디어')} .thread-time`), /^\d\d:\d\d$/u);
      await screenshot(page, 'conversations-side-panel');
    });

    await check('the list filters by kind, section and query, and "모두 보기" clears them', async () => {
      await page.click('.tabs .tab:text-is("학생")');
      assert.deepEqual((await texts(page, '.side .thread-title')).sort(), ['1학기 관찰', '동아리 정리', '진로 상담']);
      await page.click('.tabs .tab:text-is("전체")');
      await page.fill('input[aria-label="대화 찾기"]', '상담 김가람');
      assert.deepEqual(await texts(page, '.side .thread-title'), ['진로 상담']);
      await page.fill('input[aria-label="대화 찾기"]', '김가람 진로');
      await page.waitForSelector('.found-none:has-text("맞는 대화가 없어요")');
      await page.click('.found-none button:text-is("모두 보기")');
      assert.equal(await page.inputValue('input[aria-label="대화 찾기"]'), '');
      await page.waitForSelector('.thread-group[aria-label="고정"]');
    });

    await check('F2 renames in place, refusing a shown title, and the thread menu pins', async () => {
      await page.focus(item('수업 아이디어'));
      await page.keyboard.press('F2');
      const field = page.locator('input[aria-label="대화 이름"]');
      await field.fill('진로  상담');
      await field.press('Enter');
      await page.waitForSelector('.name-field .error-text:text-is("같은 이름이 이미 있어요.")');
      await field.fill('활동 아이디어');
      await field.press('Enter');
      await page.waitForSelector(item('활동 아이디어'));
      assert.ok(requests.some((r) => r.name === 'chat_update' && r.args?.input?.title === '활동 아이디어'));
      await page.click(item('활동 아이디어'), { button: 'right' });
      await page.click('.ctx-menu [role^="menuitem"]:has-text("맨 위에 고정")');
      await page.waitForSelector(`.thread-group[aria-label="고정"] ${item('활동 아이디어')}`);
      await page.click(item('활동 아이디어'), { button: 'right' });
      await page.click('.ctx-menu [role^="menuitem"]:has-text("고정 풀기")');
      await page.waitForSelector(`.thread-group[aria-label="일반 대화"] ${item('활동 아이디어')}`);
    });

    await check('the student view shows memos, the head from the profile and the draft cards', async () => {
      await page.click(`.student-row:has(.student-name:text-is("김가람"))`);
      await page.waitForSelector('.memo-strip');
      assert.equal(await page.textContent('.memo-strip > button'), '학기 중 메모 3개');
      assert.deepEqual(await texts(page, '.memo-strip li'), [
        '3/10 청소 시간에 먼저 나섬',
        '3/20 발표를 끝까지 해냄',
        '4/2 모둠에서 친구를 도움',
      ]);
      assert.equal(
        await page.textContent('.chat-head .head-line'),
        '1학기 관찰 · 1번 · 학급 회장 · 과학탐구반 · 진로 관심: 의사 · 학기 중 메모 3개',
      );
      await waitFor('three draft cards', async () => (await page.locator('.draft-card').count()) === 3);
      assert.match(await page.textContent('.draft-card.live .card-head'), /초안 1 · 생기부에 들어감/u);
      assert.match(await page.textContent('.draft-card.live .card-gauge'), /\/ 900B/u);
      assert.equal(
        await page.textContent('.draft-card.live .lint-line.err'),
        '학생부에 못 쓰는 표현 1곳: 「가상고등학교」(학교 식별)',
      );
      assert.equal(await page.locator('.draft-card.live mark.lint-err').count(), 1);
      assert.deepEqual(await texts(page, '.questions .chip[aria-pressed="true"]'), ['먼저 나섬']);
      await page.waitForSelector('.own-answer:text-is("직접 적음: 청소를 도움")');
      assert.deepEqual(await texts(page, '.ready-row > *'), [
        '쓸 수 있어요',
        '자율·자치활동 초안 쓰기',
        '조금 더 묻기',
      ]);
      await screenshot(page, 'conversations-student-view');
    });

    await check(
      'list items, pills, card buttons and the composer take the focus by Tab with the accent outline',
      async () => {
        await page.focus('input[aria-label="대화 찾기"]');
        const seen = await tabThrough(page, ['.side .thread-list', '.filter-pills', '.draft-card.live', '.composer']);
        assert.deepEqual(seen, {
          '.side .thread-list': '2px solid true',
          '.filter-pills': '2px solid true',
          '.draft-card.live': '2px solid true',
          '.composer': '2px solid true',
        });
      },
    );

    await check('with draft 2 in use draft 1 folds, opens, and "되돌리기" puts draft 1 back', async () => {
      await page.click('.draft-card.earlier:has(.card-number:text-is("초안 2")) button:text-is("이걸로 넣기")');
      await waitNotice(page, '생기부에 초안 2 넣었어요');
      await page.waitForSelector('.fold-button:text-is("초안 1 접힘 ▸")');
      assert.equal(await page.locator('.draft-card').count(), 2);
      assert.match(await page.textContent('.draft-card.live .card-head'), /초안 2 · 생기부에 들어감/u);
      await page.click('.fold-button');
      await page.waitForSelector('.fold-button:text-is("초안 1 접기 ▾")');
      assert.equal(await page.locator('.draft-card').count(), 3);
      await page.click('.notice:not(.leaving) button:text-is("되돌리기")');
      await waitFor('draft 1 back in the record', async () => {
        const draft = await core.call('draft_get', { key: { studentId: kim.id, sectionKey: 'behavior' } });
        return draft.current === '가상고등학교에서 성실히 생활함.';
      });
      await page.waitForSelector('.draft-card.live .card-head button:text-is("초안 1 · 생기부에 들어감")');
    });

    await check('the card head\'s "초안 1" opens the record panel at the section, which flashes', async () => {
      await page.click('.draft-card.live .card-head button:text-is("초안 1 · 생기부에 들어감")');
      await page.waitForSelector('.record-section.open.flash[data-section="behavior"]');
      await page.waitForSelector('.record-section.flash', { state: 'detached', timeout: 5000 });
    });

    await check('the filter pills keep questions with their answers, and files keep nothing', async () => {
      await page.click('.filter-pills .pill:text-is("질문")');
      assert.equal(await page.locator('.chat-log .msg-ai').count(), 1);
      assert.deepEqual(await texts(page, '.chat-log .bubble-me'), ['청소를 도움']);
      await page.click('.filter-pills .pill:text-is("파일")');
      await page.waitForSelector('.chat-log .nothing:text-is("해당하는 대화가 없어요")');
      await page.click('.filter-pills .pill:text-is("전체")');
    });

    await check('the edit card saves the cleaned text as a new version', async () => {
      await page.click('.draft-card.live button:text-is("고치기")');
      await page.fill('.edit-card textarea', '“안녕\n하세요”');
      await page.click('.edit-card button:text-is("저장")');
      await waitNotice(page, '고친 글을 저장했어요');
      const draft = await core.call('draft_get', { key: { studentId: kim.id, sectionKey: 'behavior' } });
      assert.equal(draft.current, '안녕 하세요.');
    });

    await check('an earlier card puts its draft in', async () => {
      await page.click('.draft-card.earlier:has(.card-number:text-is("초안 3")) button:text-is("이걸로 넣기")');
      await waitNotice(page, '생기부에 초안 3 넣었어요');
      const draft = await core.call('draft_get', { key: { studentId: kim.id, sectionKey: 'behavior' } });
      assert.equal(draft.current, '끝까지 해냄.');
    });

    await check('an answer renders safely with its sources, its peek and its links', async () => {
      await page.click(item('학부모 공지'));
      await page.waitForSelector('.answer-text');
      const answer = page.locator('.answer-text').first();
      assert.match(await answer.textContent(), /<img src=x onerror=alert\(1\)>/u);
      assert.equal(await answer.locator('img').count(), 0);
      assert.match(await answer.textContent(), /누르면 안 됨/u);
      assert.equal(await answer.locator('a[href^="javascript"]').count(), 0);
      assert.equal(await answer.locator('a[href="http://pic.example.com/a.png"]').textContent(), '그림');
      assert.equal(await answer.locator('.answer-table table').count(), 1);
      assert.equal(await answer.locator('strong').first().textContent(), '학생');
      assert.doesNotMatch(await answer.textContent(), /출처:/u);
      assert.match(await answer.textContent(), /출처\s*다른 곳/u);
      assert.equal(await answer.locator('a[href="https://news.example.co.kr/one"]').count(), 0);
      assert.equal(await page.locator('.answer-sources .source-link').count(), 3);
      await page.hover('.answer-sources .source-link >> nth=0');
      await page.waitForSelector('.source-peek .peek-host:text-is("news.example.co.kr")');
      assert.equal(await page.textContent('.source-peek .site-badge'), 'E');
      await screenshot(page, 'conversations-answer-peek');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.source-peek', { state: 'detached' });
      await page.click('.answer-text a[href="https://safe.example.com/a"]');
      await waitFor('the opened address', () => {
        try {
          return readFileSync(join(dir, 'opened.txt'), 'utf8').includes('https://safe.example.com/a');
        } catch {
          return false;
        }
      });
      await page.click('.answer-text a[href="http://old.example.com/b"]');
      await waitNotice(page, '주소를 복사했어요. 브라우저에 붙여 넣으세요.');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'http://old.example.com/b');
      assert.equal(dialogs, 0);
      await page.waitForSelector('.answer-foot .took:text-is("12초")');
    });

    await check('the teacher bubble menu puts the text into the composer', async () => {
      await page.click('.bubble-me:text-is("공지 문장 봐 줘")', { button: 'right' });
      await page.click('.ctx-menu [role^="menuitem"]:has-text("고쳐서 다시 보내기")');
      assert.equal(await page.inputValue('.composer-field'), '공지 문장 봐 줘');
      await page.fill('.composer-field', '');
      await page.click('.answer-text >> nth=0', { button: 'right' });
      const items = await texts(page, '.ctx-menu [role^="menuitem"]');
      assert.ok(items.some((t) => t.includes('이걸로 넣기') && t.includes('생기부 글을 쓴 답에서만 넣을 수 있어요.')));
      await page.keyboard.press('Escape');
    });

    await check('cutting an exchange removes the teacher message and its answer', async () => {
      await page.click('.answer-text >> nth=0', { button: 'right' });
      await page.click('.ctx-menu [role^="menuitem"]:has-text("대화에서 지우기")');
      await page.click('.sheet-layer button:text-is("지우기")');
      await page.waitForSelector('.answer-text', { state: 'detached' });
      const stored = await core.call('chat_get', { target: { kind: 'general', chatId: chatId(5) } });
      assert.deepEqual(
        stored.messages.map((m) => m.text ?? m.role),
        ['고마워요'],
      );
    });

    await check('the chat menu starts a general conversation', async () => {
      await page.click('.chat-log', { button: 'right', position: { x: 4, y: 4 } });
      assert.deepEqual(await texts(page, '.ctx-menu [role^="menuitem"]'), ['새 대화']);
      await page.click('.ctx-menu [role^="menuitem"]:has-text("새 대화")');
      await page.waitForSelector('.start-title:text-is("무엇을 할까요?")');
    });

    await check('the rules card shows the rules one per line and saves the lines', async () => {
      await page.click(item('학부모 공지'), { button: 'right' });
      await page.click('.ctx-menu [role^="menuitem"]:has-text("작성 기준")');
      const save = page.locator('.rules-card button:text-is("저장")');
      assert.equal(await page.inputValue('.rules-card textarea'), '존댓말로 쓰기\n세 줄 이내');
      assert.equal(await save.isDisabled(), true);
      await page.fill('.rules-card textarea', '문장 끝은 ~함\n동아리 이야기는 빼기');
      await save.click();
      await waitNotice(page, '작성 기준을 저장했어요');
      const memory = await core.call('chat_memory', { target: { kind: 'general', chatId: chatId(5) } });
      assert.deepEqual(memory.rules, ['문장 끝은 ~함', '동아리 이야기는 빼기']);
    });

    await check('the room view shows its introduction, head, job and written cards, and the status panel', async () => {
      await page.click('.room-button');
      await page.waitForSelector('.job-card');
      assert.match(
        await page.textContent('.chat-log .msg-ai .answer-text'),
        /^반 전체에 한 번에 시킬 일을 적어 주세요/u,
      );
      assert.equal(
        await page.textContent('.chat-head .head-line'),
        '행특 한꺼번에 써 줘 · 2학년 3반 · 3명 · 자료 0개 · 이름은 학생07처럼 번호로 바꿔 보내요',
      );
      assert.match(
        await page.textContent('.job-card'),
        /행동특성 및 종합의견 초안 · 2명.*1 \/ 2.*김가람.*기록이 없어 건너뜀: 박다온.*멈춤/su,
      );
      assert.match(await page.textContent('.wrote-card'), /김가람 · 행동특성 및 종합의견.*\/ 900B/su);
      const rows = await texts(page, '.status-row');
      assert.equal(rows[0], '행동특성 및 종합의견글 1 · 쓸 수 있음 1');
      await page.waitForSelector('.status-need:has-text("행동특성 및 종합의견 기록이 없는 학생 1명")');
      await page.waitForSelector('.status-files:has-text("반 자료 0개")');
      await screenshot(page, 'conversations-room');
      await page.click('.status-need .chip:text-is("박다온")');
      await page.waitForSelector('.chat-head .head-name:text-is("박다온")');
    });

    await check('a note opens the conversation it links to, and "다음 학생" moves on', async () => {
      await page.click(`.student-row:has(.student-name:text-is("김가람"))`);
      await page.click('.msg-note:has-text("반 전체 대화로 이어 감") button:text-is("열기")');
      await page.waitForSelector('.chat-head .head-name:text-is("반 전체")');
      await page.waitForSelector('.job-card');
      await page.click(`.student-row:has(.student-name:text-is("김가람"))`);
      await page.click('.chat-head button:text-is("다음 학생")');
      await page.waitForSelector('.chat-head .head-name:text-is("이나래")');
    });

    await check('a fresh student conversation shows the start screen with its starters', async () => {
      await page.click(`.student-row:has(.student-name:text-is("이나래"))`);
      await page.waitForSelector('.start-title:text-is("무엇을 쓸까요?")');
      const placeholder = await page.getAttribute('.composer-field', 'placeholder');
      assert.equal(placeholder, '자유롭게 적거나 파일을 붙이세요. 예: 상담 기록 보고 행동특성 및 종합의견 써 줘');
      await screenshot(page, 'conversations-start');
      await page.click('.starter:text-is("이 학생 이야기부터 물어봐 줘")');
      await page.waitForSelector('.msg-ai:has-text("3/11에 「질문을 자주 함」라고 적어 두셨네요.")');
      await page.waitForSelector('.question-text:text-is("그때 이나래가 보인 모습에 가까운 것은?")');
      assert.equal(await page.locator('.questions .chip').count(), 6);
      // One memo makes no section ready, and the class has no files.
      assert.deepEqual(await texts(page, '.suggestions > *'), ['반 자료 넣기', '진로 쓸 거리 물어봐 줘']);
      await page.focus('input[aria-label="대화 찾기"]');
      assert.deepEqual(await tabThrough(page, ['.questions .chips']), { '.questions .chips': '2px solid true' });
      // Saved, the conversation joins the list under the student's row.
      await page.waitForSelector('.under-student .thread.current');
    });

    await check('deleting the open student conversation leaves a start screen', async () => {
      const key = await page.$eval('.under-student .thread.current', (el) => el.dataset.chatId);
      await page.click('.under-student .thread.current', { button: 'right' });
      await page.click('.ctx-menu [role^="menuitem"]:has-text("삭제")');
      await page.waitForSelector('.sheet-layer h2:text-matches("「.+」 대화를 지울까요\\?")');
      await page.click('.sheet-layer button:text-is("지우기")');
      await page.waitForSelector('.start-title');
      assert.ok(
        requests.some((r) => r.name === 'chat_delete' && r.args?.input?.id === key && r.args.input.files === 'delete'),
      );
    });

    await check(
      'the composer grows to 160 px, its placeholder shortens on a narrow window, Ctrl+N starts a general one',
      async () => {
        await page.fill('.composer-field', '한 줄\n'.repeat(20));
        const height = await page.$eval('.composer-field', (el) => el.getBoundingClientRect().height);
        assert.ok(height <= 161 && height >= 150, `height ${height}`);
        await page.fill('.composer-field', '');
        await page.setViewportSize({ width: 800, height: 800 });
        await waitFor('a shorter placeholder', async () => {
          const text = await page.getAttribute('.composer-field', 'placeholder');
          return text !== '자유롭게 적거나 파일을 붙이세요. 예: 상담 기록 보고 행동특성 및 종합의견 써 줘'
            ? text
            : null;
        });
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.click('.chat-head');
        await page.keyboard.press('Control+n');
        await page.waitForSelector('.start-title:text-is("무엇을 할까요?")');
        await page.click('.starter:text-is("긴 글을 세 줄로 요약해 줘")');
        assert.equal(await page.inputValue('.composer-field'), '아래 글을 세 줄로 요약해 줘.\n');
        await waitFor('the focused composer', () =>
          page.evaluate(() => document.activeElement?.classList.contains('composer-field')),
        );
      },
    );

    await check('the model button opens the model menu by keyboard, and picks are saved', async () => {
      const button = page.locator('.composer .model-button');
      assert.equal(await button.textContent(), 'Claude · 자동');
      await button.focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.model-menu .model-menu-head:has-text("Claude")');
      await waitFor('the focused menu', () =>
        page.evaluate(() => document.activeElement?.classList.contains('model-menu')),
      );
      // The built-in list of Claude's models, grouped by family.
      assert.deepEqual(await texts(page, '.model-menu .menu-label'), ['자동', 'Opus', 'Sonnet', 'Haiku 5.5']);
      assert.equal(await page.textContent('.model-menu .menu-reason'), '하는 일에 맞춰 알아서 골라요');
      const menu = await page.locator('.model-menu').boundingBox();
      const at = await button.boundingBox();
      assert.ok(Math.abs(menu.y + menu.height + 8 - at.y) < 1.5, `menu bottom ${menu.y + menu.height}, button ${at.y}`);
      assert.ok(Math.abs(menu.x + menu.width - (at.x + at.width)) < 1.5);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowRight');
      await page.waitForSelector('.model-side .menu-item.kbd .menu-label:text-is("Opus 5.5")');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await waitNotice(page, '모델: Opus 5');
      await page.waitForSelector('.model-menu', { state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('model-button')), true);
      let settings = await core.call('settings_get');
      assert.deepEqual(settings.workbench.picks['claude-cli'], { model: 'claude-opus-5', images: true });
      await page.waitForSelector('.composer .model-button:text-is("Claude · Opus 5 · Medium")');

      const openByMouse = async () => {
        await button.click();
        await waitFor('the focused menu', () =>
          page.evaluate(() => document.activeElement?.classList.contains('model-menu')),
        );
      };
      await openByMouse();
      await page.hover('.model-menu .menu-item:has(.menu-label:text-is("생각 깊이"))');
      await page.waitForSelector('.model-side .menu-label:text-is("High")');
      await screenshot(page, 'conversations-model-menu');
      await page.click('.model-side .menu-item:has(.menu-label:text-is("High"))');
      await waitNotice(page, '생각 깊이: High');
      settings = await core.call('settings_get');
      assert.equal(settings.workbench.picks['claude-cli'].effort, 'high');

      await openByMouse();
      await page.keyboard.press('Escape');
      await page.waitForSelector('.model-menu', { state: 'detached' });
      await openByMouse();
      await page.click('.chat-head');
      await page.waitForSelector('.model-menu', { state: 'detached' });
    });

    await check('the log follows new content within 140 px of the bottom and stops when scrolled up', async () => {
      await page.click(item('긴 대화'));
      await page.waitForSelector('.bubble-me:text-is("질문 29")');
      const gap = () => page.$eval('.chat-log', (el) => el.scrollHeight - el.scrollTop - el.clientHeight);
      await waitFor('the bottom', async () => (await gap()) < 2);
      await page.click('.msg-ai:last-child .answer-foot button:text-is("한 일 3가지")');
      await waitFor('following the grown answer', async () => (await gap()) < 2);
      await page.$eval('.chat-log', (el) => el.scrollBy(0, -400));
      const steps = page.locator('.answer-foot button:text-is("한 일 3가지")');
      const visible = await steps.evaluateAll((buttons, from) => {
        const log = document.querySelector('.chat-log').getBoundingClientRect();
        return buttons.findIndex((b) => {
          const r = b.getBoundingClientRect();
          return r.top > log.top && r.bottom < log.bottom && r.top > from;
        });
      }, 0);
      // Messages scrolled into view for the first time are laid out then, and the browser keeps
      // what is shown in place by moving scrollTop: what the teacher looks at is the clicked
      // button's place in the log, not the scroll offset.
      const place = () => steps.nth(visible).evaluate((b) => b.getBoundingClientRect().top);
      // That layout lands a few frames after the scroll, later on a loaded machine: the place
      // before the click is read once it holds still.
      let before = await place();
      await waitFor('the scrolled log to settle', async () => {
        await sleep(150);
        const now = await place();
        const still = now === before;
        before = now;
        return still;
      });
      await steps.nth(visible).click();
      await sleep(300);
      assert.ok((await gap()) > 140, `followed: ${await gap()} px from the bottom`);
      const moved = Math.abs((await place()) - before);
      assert.ok(moved < 100, `the clicked answer moved by ${moved} px`);
    });

    await check('a long conversation holds its end and takes in earlier messages above, in place', async () => {
      await page.click(item('활동 아이디어'));
      await page.click(item('긴 대화'));
      await page.waitForSelector('.bubble-me:text-is("질문 29")');
      const firstAsked = () =>
        page.$eval('.log-content', (content) => content.querySelector('.bubble-me')?.textContent);
      const held = await firstAsked();
      assert.notEqual(held, '질문 0');
      // The top of the held message, read in the same task as the scroll (before its event).
      const topOf = (text, scroll) =>
        page.$eval(
          '.chat-log',
          (log, [text, scroll]) => {
            if (scroll) log.scrollTo(0, 0);
            const bubble = [...log.querySelectorAll('.bubble-me')].find((b) => b.textContent === text);
            return bubble ? bubble.getBoundingClientRect().top : null;
          },
          [text, scroll],
        );
      const before = await topOf(held, true);
      await waitFor('earlier messages above', async () => (await firstAsked()) !== held);
      const after = await topOf(held, false);
      assert.ok(Math.abs(after - before) < 2, `the message at the top moved from ${before} to ${after}`);
      assert.ok((await page.$eval('.chat-log', (log) => log.scrollTop)) > 0);
      await waitFor('the first message', async () => {
        await page.$eval('.chat-log', (log) => log.scrollTo(0, 0));
        await sleep(50);
        return (await firstAsked()) === '질문 0';
      });
    });

    await check('a note opens the conversation it links to in another class', async () => {
      await page.click(`.student-row:has(.student-name:text-is("김가람"))`);
      await page.click('.msg-note:has-text("화학 반 대화로 이어 감") button:text-is("열기")');
      await page.waitForSelector('.chat-head .head-name:text-is("최하늘")');
      await page.waitForSelector('.bubble-me:text-is("화학 실험 이야기")');
      await page.waitForSelector('.student-row:has(.student-name:text-is("최하늘"))');
    });

    await check('no page error or content-policy violation', async () => {
      assert.deepEqual(await problems(), []);
      void byName;
    });
  },
  { env: (dir) => ({ MRD_OPENED_URLS: join(dir, 'opened.txt') }) },
);
