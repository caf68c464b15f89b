// Browser test of the page's AI exchanges: starts the real program headless (inside a private
// D-Bus session with a real keyring) on a fresh data folder with the OpenAI-compatible provider at
// the fake AI server program, arranges a homeroom with memos and notes and a subject class through
// the bridge, and talks with the AI in Debian's Chromium the way a teacher does: interviewer turns
// with their trail, answer chips and "잘 모르겠어요", drafting from a request and from the draft
// card and the record panel, a failed turn sent again, stopping, answers that arrive after another
// class was opened, and the roads without agent tools (this core has no chat_agent). The fake's
// interviewer answers, drafting answers and memory folds each come in their own order; no roster,
// teacher or school name may reach its recorded bodies.
//
//   node ai-exchanges.test.mjs <path of the mireudam program> <path of fake_ai_server>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  requestLog,
  runBrowserTest,
  saveClass,
  screenshot,
  setSchoolSettings,
  startFakeAi,
  waitFor,
  watch,
  wordsIn,
} from './harness.mjs';

const fakeProgram = process.argv[3];
const SCHOOL = '가상고등학교';
const TEACHER = '김선생';
const ROSTER = ['김가람', '이나래', '박하늘', '최다온', '정우진'];
const OTHER_ROSTER = ['한도윤'];
const SECRET_WORDS = [
  ...ROSTER,
  ...OTHER_ROSTER,
  ...[...ROSTER, ...OTHER_ROSTER].map((name) => name.slice(1)),
  TEACHER,
  SCHOOL,
];

const leaks = (text) => wordsIn(text, SECRET_WORDS);

// An answer in the markers of the request it answers (the fake puts in the request's nonce).
const sealed = (body) => `<<<MRD:BEGIN:@NONCE@>>>\n${JSON.stringify(body)}\n<<<MRD:END:@NONCE@>>>`;
const turn = (body, delayMs = 0) => ({ text: sealed(body), ...(delayMs ? { delayMs } : {}) });
const draft = (text, delayMs = 0) => turn({ text, thread: '질문으로 배우는 학생', short: '', ask: [] }, delayMs);
// Held until the core stops the request.
const HELD = 120000;

const FIRST = '수업 시간에 질문을 자주 해요';
const Q1 = '어떤 질문을 주로 하나요?';
const Q1_OPTIONS = [
  '개념을 확인하는 질문',
  '다른 풀이를 묻는 질문',
  '실생활과 잇는 질문',
  '친구의 발표에 대한 질문',
  '선생님께 따로 하는 질문',
  '수업 뒤에 하는 질문',
];
const Q2 = '질문한 뒤에는 어떻게 하나요?';
const Q3 = '언제부터 그랬나요?';
const OWN = '발표 뒤에도 질문함';
const SCENE = '수업 시간에 궁금한 점을 그냥 넘기지 않고 끝까지 질문함.';
const SERVER_TROUBLE = 'AI 서버와 통신하지 못했습니다. 잠시 뒤 다시 시도하세요.';
const SUBJECT_ANSWER =
  '「과목별 세부능력 및 특기사항」은 교과 반에서 써요. 교과 반을 만들면 그 반의 학생마다 이 칸 하나를 같은 방식으로 써요.';
const GENERAL_NEEDS_AGENT =
  '이 AI로는 일반 대화를 할 수 없어요. 설정에서 Claude·ChatGPT 구독이나 도구를 쓰는 무료 키 모델을 골라 주세요.';
const DRAFTS = {
  new: '수업 시간에 궁금한 점을 그냥 넘기지 않고 질문하며 개념을 끝까지 확인하는 태도를 보임.',
  shorter: '수업 중 질문으로 개념을 끝까지 확인함.',
  again: '궁금한 점을 질문으로 풀어 가며 배우는 태도가 돋보임.',
  edit: '질문을 통해 개념을 스스로 확인하며 배움을 넓혀 가는 모습이 꾸준함.',
  panel: '발표 전에 자료를 여러 번 고쳐 쓰며 꼼꼼하게 준비하는 자세가 돋보임.',
};

// The interviewer answers in the order the test asks for them.
const TURNS = [
  // 1: the first message; held a little so that the trail shows. Four questions (the fourth is
  // never shown), the first with eight options of which "모르겠어요" goes and six stay.
  turn(
    {
      say: '학생A가 수업 시간에 질문을 자주 한다니 반가워요. 몇 가지만 더 여쭤볼게요.',
      questions: [
        {
          text: Q1,
          options: [...Q1_OPTIONS.slice(0, 4), '모르겠어요', ...Q1_OPTIONS.slice(4), '책 밖의 질문'],
          multi: true,
        },
        { text: Q2, options: ['답을 스스로 찾아봄', '친구와 나눔'], multi: false },
        { text: Q3, options: ['1학기 초', '2학기'], multi: false },
        { text: '네 번째 질문', options: ['가'], multi: false },
      ],
      captured: [{ section: 'behavior', scene: '수업 중 질문', detail: SCENE }],
      ready: ['behavior'],
    },
    3500,
  ),
  // 2-5: the chips and "잘 모르겠어요".
  turn({ say: '고마워요. 하나만 더요.', questions: [{ text: '그 모습을 본 수업은?', options: ['수학', '과학'] }] }),
  turn({
    say: '괜찮아요.',
    questions: [{ text: '친구들은 어떻게 반응했나요?', options: ['따라 질문함', '고마워함'] }],
  }),
  turn({
    say: '알겠어요. 다른 걸 여쭤볼게요.',
    questions: [{ text: '발표는 어땠나요?', options: ['자신 있게 함', '떨었지만 끝까지 함'] }],
  }),
  turn({ say: '좋아요. 이제 충분해요.' }),
  // 6-7: a failure, then the same message again.
  { status: 500, body: '{"error":{"message":"upstream trouble"}}' },
  turn({ say: '다시 받은 답이에요.' }),
  // 8: stopped with Escape.
  turn({ say: '멈춘 뒤에 온 답' }, HELD),
  // 9: the record panel's question, held while the panel's buttons are looked at.
  turn(
    { say: '행동특성에 쓸 장면을 여쭤볼게요.', questions: [{ text: '발표 준비는 어땠나요?', options: ['꼼꼼함'] }] },
    4000,
  ),
  // 10: arrives after another class was opened.
  turn({ say: '체육 시간 이야기 고마워요.' }, 5000),
  // 11: the general conversation continued as the student's.
  turn({ say: '이어서 여쭤볼게요.' }),
];
const DRAFT_ANSWERS = [
  draft(DRAFTS.new),
  draft(DRAFTS.shorter),
  draft(DRAFTS.again),
  draft(DRAFTS.edit),
  draft(DRAFTS.panel),
  draft('멈춘 뒤에 온 글이라 남지 않아요.', HELD),
];

const startFake = (dir) =>
  startFakeAi(fakeProgram, dir, {
    persona: 'openai',
    generate: TURNS,
    generateIf: [
      // The drafting requests' answer format, and the memory fold's blocks.
      { contains: '이 글의 줄기 한 줄', answers: DRAFT_ANSWERS },
      { contains: '[작성 기준을 찾을 대화]', answers: [turn({ summary: '', rules: [] })] },
    ],
    models: [{ body: JSON.stringify({ data: [{ id: 'free/model:free', name: 'Free model' }] }) }],
    key: [{ body: JSON.stringify({ data: { label: 'test', limit: null, usage: 0, is_free_tier: true } }) }],
  });

async function arrange(core, port) {
  await setSchoolSettings(core, SCHOOL);
  const settings = await core.call('settings_get');
  await core.call('settings_set', {
    next: {
      ...settings,
      profile: { ...settings.profile, teacherName: TEACHER },
      ai: {
        ...settings.ai,
        defaultProvider: 'openai-compat',
        openaiCompatBaseUrl: `http://127.0.0.1:${port}/v1`,
        scope: 'draft_allowed',
      },
    },
  });
  await core.call('ai_set_secret', { providerId: 'openai-compat', key: 'sk-test-key' }).catch((error) => {
    if (!/not found/.test(String(error))) throw error;
  });
  const home = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: ROSTER.map((name, index) => [2, 3, index + 1, name]),
  });
  const chem = await saveClass(core, {
    kind: 'subject',
    name: '화학 2-4',
    subject: '화학',
    students: [[2, 4, 1, OTHER_ROSTER[0]]],
  });
  const { byName } = home;
  const note = (name, date, evidence, memo) =>
    core.call('note_save', {
      input: {
        studentId: byName[name].id,
        date,
        domain: '행동',
        activity: '',
        evidence,
        tags: memo ? ['메모'] : [],
        sectionKeys: memo ? [] : ['behavior'],
      },
    });
  // Three memos of 김가람 that name a classmate, her given name and the school.
  await note('김가람', '2026-03-10', '과학 실험에서 이나래와 역할을 나누고 순서를 정함.', true);
  await note('김가람', '2026-03-24', '가람이가 모둠 토의를 끝까지 정리해 발표함.', true);
  await note('김가람', '2026-04-07', `${SCHOOL} 과학실 청소를 맡아 끝까지 함.`, true);
  await note('박하늘', '2026-04-03', '발표 전에 자료를 세 번 고쳐 쓰며 준비함.');
  await note('박하늘', '2026-04-17', '모둠 과제에서 자료 조사를 맡아 마감 전에 끝냄.');
  await note('최다온', '2026-04-05', '쉬는 시간에 친구의 숙제를 함께 풀어 줌.');
  return { home, chem, byName };
}

const composer = '.composer-field';
const sendButton = '.composer .btn.send';
const behavior = '.record-section[data-section="behavior"]';
const answers = '.chat-log .msg-ai:not(.pending)';
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent.trim()));

async function send(page, text) {
  await page.fill(composer, text);
  await page.press(composer, 'Enter');
}

async function openStudent(page, name) {
  await page.click(`.student-row:has(.student-name:text-is("${name}"))`);
  await page.waitForSelector(`.chat-head .head-name:text-is("${name}")`);
}

async function pickClass(page, label) {
  await page.click('button[aria-label="반 고르기"]');
  await page.click(`[role="option"]:has(.picker-label:text-is("${label}"))`);
  await page.waitForFunction(
    (wanted) => document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent === wanted,
    label,
  );
}

// The conversation's last message when it is a note: its text and buttons.
const lastMessage = (page) =>
  page.$$eval('.chat-log .msg', (messages) => {
    const last = messages.at(-1);
    if (!last?.classList.contains('msg-note')) return null;
    return {
      note: last.querySelector('span')?.textContent ?? '',
      buttons: [...last.querySelectorAll('button')].map((b) => b.textContent),
    };
  });

// The state of "도구 → 멈추기": true when it can run.
async function stopItemEnabled(page) {
  await page.click('.menu-top:has-text("도구")');
  const item = page.locator('.menu-popup .menu-item:has(.menu-label:text-is("멈추기"))');
  await item.waitFor();
  const enabled = (await item.getAttribute('aria-disabled')) === null;
  await page.keyboard.press('Escape');
  await page.waitForSelector('.menu-popup', { state: 'detached' });
  return enabled;
}

// Escape with the focus on the page body.
async function escapeOnBody(page) {
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Escape');
}

await runBrowserTest(
  'ai-exchanges',
  async ({ core, tokens, launchChromium, check, dir }) => {
    assert.ok(fakeProgram, 'usage: node ai-exchanges.test.mjs <mireudam> <fake_ai_server>');
    const fake = await startFake(dir);
    try {
      const { home, chem, byName } = await arrange(core, fake.port);
      const kim = byName['김가람'];
      const browser = await launchChromium();
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      // Each failed command shows in the console as a failed request: the core's missing agent
      // (once per page life, then the page knows), the turn that failed, the stopped turn and
      // drafting run.
      const problems = await watch(page, [
        /status of 400.*\/invoke\/chat_agent/,
        /status of 400.*\/invoke\/chat_agent/,
        /status of 400.*\/invoke\/chat_agent/,
        /status of 400.*\/invoke\/chat_agent/,
        /status of 400.*\/invoke\/chat_turn/,
        /status of 400.*\/invoke\/chat_turn/,
        /status of 400.*\/invoke\/draft_write/,
      ]);
      const requests = requestLog(page);
      const named = (name) => requests.filter((entry) => entry.name === name);
      // Every notice text the page shows, in order, whatever its life.
      await page.addInitScript(() => {
        window.__notices = [];
        new MutationObserver(() => {
          for (const element of document.querySelectorAll('.notice-text')) {
            if (element.dataset.seen) continue;
            element.dataset.seen = '1';
            window.__notices.push(element.textContent);
          }
        }).observe(document, { subtree: true, childList: true, characterData: true });
      });
      const notices = () => page.evaluate(() => window.__notices ?? []);
      const interviews = () =>
        fake
          .bodies()
          .filter((entry) => entry.route === 'generate')
          .filter(
            (entry) => !entry.body.includes('이 글의 줄기 한 줄') && !entry.body.includes('[작성 기준을 찾을 대화]'),
          );

      await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
      await page.waitForSelector('.work.ready', { timeout: 30000 });
      const homeLabel = await page.textContent('button[aria-label="반 고르기"] .picker-text');

      let kimTarget = null;
      let localAnswerEnd = null;
      await check(
        'a message goes out at once, the trail shows while the AI works, then the cleaned answer',
        async () => {
          await openStudent(page, '김가람');
          await page.waitForSelector('.start-title:text-is("무엇을 쓸까요?")');
          await send(page, FIRST);
          await page.waitForSelector(`.bubble-me:text-is("${FIRST}")`, { timeout: 1500 });
          // The core has no agent tools: the page falls back to an interviewer turn.
          await waitFor('the interviewer turn', () => named('chat_turn')[0]);
          assert.equal(named('chat_agent')[0].status, 400);
          const sent = named('chat_turn')[0].args.input;
          assert.equal(sent.teacherMessage, `교사가 직접 한 말: ${FIRST}`);
          kimTarget = sent.target;
          assert.equal(kimTarget.studentId, kim.id);
          const pending = '.chat-log .msg-ai.pending';
          const trail = await waitFor('trail lines', async () => {
            const lines = await texts(page, `${pending} .trail-line.done`).catch(() => []);
            return lines.some((line) => /^이름 \d+곳 가림$/u.test(line)) ? lines : null;
          });
          assert.equal(trail[0], '기록 3건 읽음');
          assert.match(await page.getAttribute(`${pending} .ai-ring`, 'aria-label'), /^AI · 무료 키 · /u);
          await screenshot(page, 'ai-exchanges-trail');

          const answer = page.locator(answers).last();
          await answer.locator('.answer-text').waitFor({ timeout: 20000 });
          const say = await answer.locator('.answer-text').textContent();
          // The AI wrote 학생A; the page shows the student's name with the particle that fits it.
          assert.match(
            say.trim(),
            /^(김가람|가람)이 수업 시간에 질문을 자주 한다니 반가워요\. 몇 가지만 더 여쭤볼게요\.$/u,
          );
          assert.deepEqual(await texts(page, `${answers} .question-text`), [Q1, Q2, Q3]);
          const chips = await answer.locator('.question').first().locator('.chip').allTextContents();
          assert.deepEqual(chips, [...Q1_OPTIONS, '잘 모르겠어요']);
          const steps = await answer.locator('.answer-foot button:text-matches("^한 일 \\\\d+가지$")').textContent();
          assert.ok(Number(steps.match(/\d+/u)[0]) >= 2, steps);
          // The answer was held 3.5 s.
          const took = await answer.locator('.answer-foot .took').textContent();
          assert.ok(Number(took.match(/^(\d+)초$/u)?.[1]) >= 3, took);
          const via = await answer.locator('.answer-foot .via').textContent();
          assert.match(via, /^무료 키 · \S/u);
          assert.notEqual(via, '무료 키 · 자동');
          // The scene the AI captured became a note: the record panel counts it at once.
          if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
          await page.waitForSelector(`${behavior} .section-empty:text-is("아직 글이 없어요. 대화에서 찾은 기록 4개.")`);
          const turnAt = requests.indexOf(named('chat_turn')[0]);
          assert.ok(requests.slice(turnAt).some((entry) => entry.name === 'note_list'));
          await waitFor('the memory fold', () =>
            requests.slice(turnAt).find((entry) => entry.name === 'chat_compact' && entry.status === 200),
          );
          assert.deepEqual(
            named('chat_compact').map((entry) => entry.args.target),
            [kimTarget],
          );
          await screenshot(page, 'ai-exchanges-answer');
        },
      );

      const idk = async () => (await core.call('chat_get', { target: kimTarget })).idk;
      const lastQuestions = () => page.locator(`${answers}:has(.questions)`).last();
      const answerWith = async (option) => {
        const before = named('chat_turn').length;
        await lastQuestions().locator(`.chip:text-is("${option}")`).click();
        await lastQuestions().locator('.question-send button:text-is("보내기")').click();
        await waitFor('the turn answered', () => named('chat_turn')[before]?.status === 200);
        await page.waitForSelector(sendButton + ':text-is("보내기")');
        return named('chat_turn')[before].args.input.teacherMessage;
      };
      await check('picked chips and an own answer go out composed; "잘 모르겠어요" alone counts', async () => {
        const question = lastQuestions().locator('.question').first();
        await question.locator(`.chip:text-is("${Q1_OPTIONS[0]}")`).click();
        await question.locator(`.chip:text-is("${Q1_OPTIONS[1]}")`).click();
        await question.locator('input[aria-label="직접 적기"]').fill(OWN);
        await lastQuestions().locator('.question-send button:text-is("보내기")').click();
        const shown = [Q1_OPTIONS[0], Q1_OPTIONS[1], OWN].join(', ');
        await page.waitForSelector(`.bubble-me:text-is("${shown}")`);
        await waitFor('the second turn', () => named('chat_turn')[1]?.status === 200);
        assert.equal(
          named('chat_turn')[1].args.input.teacherMessage,
          `질문: ${Q1}\n답: ${shown}\n질문: ${Q2}\n답: (건너뜀)\n질문: ${Q3}\n답: (건너뜀)`,
        );
        // The answered question keeps its picks, and its chips no longer take a click.
        const first = page.locator(`${answers}:has(.question-text:text-is("${Q1}"))`);
        assert.deepEqual(await texts(page, `${answers} .chip[aria-pressed="true"]`), [Q1_OPTIONS[0], Q1_OPTIONS[1]]);
        assert.equal(await first.locator('.chip').first().isDisabled(), true);
        await lastQuestions().locator('.question-text:text-is("그 모습을 본 수업은?")').waitFor();
        assert.equal(await idk(), 0);

        assert.equal(await answerWith('잘 모르겠어요'), '질문: 그 모습을 본 수업은?\n답: 잘 모르겠어요');
        assert.equal(await idk(), 1);
        await answerWith('잘 모르겠어요');
        assert.equal(await idk(), 2);
        assert.equal(await answerWith('자신 있게 함'), '질문: 발표는 어땠나요?\n답: 자신 있게 함');
        assert.equal(await idk(), 0);
        await screenshot(page, 'ai-exchanges-chips');
      });

      const drafts = () => named('draft_write');
      const drafted = async (count) => {
        await waitFor('the drafting', () => drafts()[count - 1]?.status === 200, 20000);
        await page.waitForSelector(sendButton + ':text-is("보내기")');
        return drafts()[count - 1].args.input;
      };
      const liveText = () => page.textContent('.draft-card.live .card-text');
      await check(
        'a request to write drafts through draft_write; the card redrafts; 세특 stays in the page',
        async () => {
          await send(page, '행특 1500바이트로 써 줘');
          const first = await drafted(1);
          assert.deepEqual(first, {
            studentId: kim.id,
            sectionKey: 'behavior',
            mode: 'new',
            targetBytes: 1500,
            chatId: kimTarget.chatId,
          });
          await waitFor('the live card', async () => (await liveText().catch(() => '')) === DRAFTS.new);
          if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
          await waitFor('the record panel', async () => (await page.inputValue(`${behavior} textarea`)) === DRAFTS.new);
          await screenshot(page, 'ai-exchanges-draft');

          await page.click('.draft-card.live button:text-is("더 짧게")');
          await page.waitForSelector('.bubble-me:text-is("더 짧게")');
          assert.equal((await drafted(2)).mode, 'shorter');
          await waitFor('the shorter text', async () => (await liveText()) === DRAFTS.shorter);
          await page.click('.draft-card.live button:text-is("다시")');
          await page.waitForSelector('.bubble-me:text-is("다시 써 줘")');
          assert.equal((await drafted(3)).mode, 'again');
          await waitFor('the text again', async () => (await liveText()) === DRAFTS.again);

          await send(page, '행특 1500바이트로 써 줘');
          const edit = await drafted(4);
          assert.deepEqual([edit.mode, edit.instruction, edit.targetBytes], ['edit', '행특 1500바이트로 써 줘', 1500]);
          await waitFor('the edited text', async () => (await page.inputValue(`${behavior} textarea`)) === DRAFTS.edit);

          const asked = interviews().length;
          const commands = requests.length;
          await send(page, '세특 써 줘');
          const local = page.locator(`${answers}:has(.answer-text:has-text("${SUBJECT_ANSWER}"))`);
          await local.waitFor();
          // The page's own answer, saved with the message.
          await waitFor('the saved answer', async () => {
            const stored = (await core.call('chat_get', { target: kimTarget })).messages.slice(-2);
            return (
              JSON.stringify(stored.map((m) => [m.role, m.text ?? m.say, m.local ?? false])) ===
              JSON.stringify([
                ['me', '세특 써 줘', false],
                ['ai', SUBJECT_ANSWER, true],
              ])
            );
          });
          // Nothing of this message goes to the AI: the next check's message is the first that
          // does, and holds the requests since here to that.
          localAnswerEnd = { commands, asked };
          await local.locator('button:text-is("교과 반 만들기")').click();
          await page.waitForSelector('.class-step');
          await page.keyboard.press('Escape');
          await page.waitForSelector('.class-step', { state: 'detached' });
        },
      );

      const failure = `.msg-note:has(span:text-is("${SERVER_TROUBLE}"))`;
      await check(
        'a failed turn keeps the message with the error and "다시 보내기", which sends it once more',
        async () => {
          const message = '발표 때 목소리가 커졌어요';
          const before = named('chat_turn').length;
          await send(page, message);
          await page.waitForSelector(failure, { timeout: 20000 });
          assert.equal(named('chat_turn')[before].status, 400);
          if (localAnswerEnd) {
            const asked = requests
              .slice(localAnswerEnd.commands)
              .filter((entry) => /^(chat_turn|chat_agent|draft_write)$/u.test(entry.name))
              .map((entry) => [entry.name, entry.args.input?.teacherMessage]);
            assert.deepEqual(asked, [['chat_turn', `교사가 직접 한 말: ${message}`]], 'the page answered alone');
            assert.ok(
              interviews()
                .slice(localAnswerEnd.asked)
                .every((entry) => entry.body.includes(message)),
              'an AI request before this message',
            );
          }
          assert.deepEqual((await texts(page, '.bubble-me')).slice(-1), [message]);
          await screenshot(page, 'ai-exchanges-failure');
          await page.click(`${failure} button:text-is("다시 보내기")`);
          await page.waitForSelector(`${answers} .answer-text:has-text("다시 받은 답이에요.")`);
          assert.equal(await page.$(failure), null);
          const sent = named('chat_turn')
            .slice(before)
            .map((entry) => entry.args.input.teacherMessage);
          assert.deepEqual(sent, [`교사가 직접 한 말: ${message}`, `교사가 직접 한 말: ${message}`]);
          assert.equal((await texts(page, '.bubble-me')).filter((text) => text === message).length, 1);

          await page.reload();
          await page.waitForSelector('.work.ready', { timeout: 30000 });
          await openStudent(page, '김가람');
          await page.waitForSelector(`${answers} .answer-text:has-text("다시 받은 답이에요.")`);
          assert.equal((await texts(page, '.bubble-me')).filter((text) => text === message).length, 1);
          const stored = await core.call('chat_get', { target: kimTarget });
          assert.equal(stored.messages.filter((m) => m.role === 'me' && m.text === message).length, 1);
          assert.equal(stored.messages.filter((m) => m.text === SERVER_TROUBLE).length, 0);
        },
      );

      await check(
        'Escape stops a held turn: "멈췄어요." and no notice; the send button and 멈추기 follow',
        async () => {
          assert.equal(await stopItemEnabled(page), false);
          assert.equal(await page.textContent(sendButton), '보내기');
          const before = named('chat_turn').length;
          const seen = (await notices()).length;
          await send(page, '점심시간에 도서부 일을 도와요');
          await waitFor('the held turn', () => named('chat_turn')[before]);
          await page.waitForSelector(`${sendButton}:text-is("멈추기")`);
          assert.equal(await page.getAttribute(sendButton, 'title'), '멈추기 (Esc)');
          assert.equal(await stopItemEnabled(page), true);
          await screenshot(page, 'ai-exchanges-busy');
          await escapeOnBody(page);
          await waitFor('the stop note', async () => (await lastMessage(page))?.note === '멈췄어요.');
          const cancel = named('chat_cancel');
          assert.equal(cancel.length, 1);
          assert.equal(cancel[0].args.targetKey, `student:${kim.id}#${kimTarget.chatId}`);
          assert.equal(named('chat_turn')[before].status, 400);
          assert.deepEqual(await lastMessage(page), { note: '멈췄어요.', buttons: [] });
          await page.waitForSelector(`${sendButton}:text-is("보내기")`);
          assert.equal(await stopItemEnabled(page), false);
          // The stop note stored is the last thing the page does of a stopped turn.
          await waitFor('the stored stop note', async () => {
            const stored = await core.call('chat_get', { target: kimTarget });
            return stored.messages.at(-1)?.text === '멈췄어요.';
          });
          assert.deepEqual((await notices()).slice(seen), []);
        },
      );

      await check('the record panel asks about a section and drafts, closing the narrow panel, idle only', async () => {
        await page.setViewportSize({ width: 1000, height: 800 });
        await openStudent(page, '박하늘');
        const openPanel = async () => {
          await page.click('.panel-tab');
          await page.waitForSelector('.right-panel.open');
          if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
        };
        const ask = page.locator(`${behavior} button:text-is("이 영역 질문 받기")`);
        const write = page.locator(`${behavior} button:text-is("초안 쓰기")`);
        await openPanel();
        assert.deepEqual([await ask.isEnabled(), await write.isEnabled()], [true, true]);
        const before = named('chat_turn').length;
        await ask.click();
        await page.waitForSelector('.right-panel.open', { state: 'detached', timeout: 2000 });
        await page.waitForSelector('.bubble-me:text-is("행동특성 및 종합의견 쓸 거리를 물어봐 주세요.")');
        await waitFor('the question turn', () => named('chat_turn')[before]);
        assert.equal(
          named('chat_turn')[before].args.input.teacherMessage,
          '교사가 직접 한 말: 행동특성 및 종합의견에 쓸 거리를 물어봐 주세요.',
        );
        await openPanel();
        assert.deepEqual([await ask.isDisabled(), await write.isDisabled()], [true, true]);
        await screenshot(page, 'ai-exchanges-panel-busy');
        await page.keyboard.press('Escape');
        await page.waitForSelector('.right-panel.open', { state: 'detached' });
        await page.waitForSelector(`${answers} .answer-text:has-text("행동특성에 쓸 장면을 여쭤볼게요.")`, {
          timeout: 20000,
        });
        await openPanel();
        await write.click();
        await page.waitForSelector('.right-panel.open', { state: 'detached', timeout: 2000 });
        const input = await drafted(5);
        assert.deepEqual(
          [input.studentId, input.sectionKey, input.mode, input.targetBytes],
          [byName['박하늘'].id, 'behavior', 'new', undefined],
        );
        await waitFor('the panel draft', async () => (await liveText().catch(() => '')) === DRAFTS.panel);
        await page.setViewportSize({ width: 1280, height: 800 });
      });

      await check('an answer after another class opened is kept and announced; a stopped draft is not', async () => {
        await openStudent(page, '김가람');
        const message = '체육 시간에 넘어진 친구를 부축했어요';
        const before = named('chat_turn').length;
        const seen = (await notices()).length;
        await send(page, message);
        await waitFor('the turn', () => named('chat_turn')[before]);
        await pickClass(page, '화학 2-4');
        const notice = page.locator('.notice:not(.leaving):has(.notice-text:text-is("김가람 · 답 도착"))');
        await notice.waitFor({ timeout: 15000 });
        assert.deepEqual((await notices()).slice(seen), ['김가람 · 답 도착']);
        await screenshot(page, 'ai-exchanges-arrived');
        await notice.locator('button:text-is("열기")').click();
        await page.waitForFunction(
          (wanted) => document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent === wanted,
          homeLabel,
        );
        await page.waitForSelector('.chat-head .head-name:text-is("김가람")');
        await page.waitForSelector(`${answers} .answer-text:has-text("체육 시간 이야기 고마워요.")`);
        assert.equal((await texts(page, '.bubble-me')).filter((text) => text === message).length, 1);

        // A drafting run stopped while another class is open (the core's stop comes then).
        await send(page, '행특 다시 써 줘');
        const run = await waitFor('the held drafting', () => drafts()[5]);
        assert.equal(run.args.input.mode, 'again');
        // While it runs, the conversation shows it as a draft card of its section that can stop it.
        const pendingCard = page.locator('.draft-card.pending');
        await pendingCard.locator('.card-label:text-is("행동특성 및 종합의견")').waitFor();
        assert.equal(await pendingCard.locator('button:text-is("멈추기")').isEnabled(), true);
        await pickClass(page, '화학 2-4');
        const stopSeen = (await notices()).length;
        await core.call('chat_cancel', { targetKey: `student:${kim.id}#${kimTarget.chatId}` });
        await waitFor('the stopped drafting', () => run.status === 400);
        // The stop note stored is the last thing the page does of the stopped run; no notice
        // came before it.
        await waitFor('the stored stop note', async () => {
          const stored = await core.call('chat_get', { target: kimTarget });
          return stored.messages.at(-1)?.text === '멈췄어요.';
        });
        assert.deepEqual((await notices()).slice(stopSeen), []);
        await pickClass(page, homeLabel);
        await openStudent(page, '김가람');
        await waitFor('the stop note', async () => (await lastMessage(page))?.note === '멈췄어요.');
        const stored = await core.call('chat_get', { target: kimTarget });
        assert.deepEqual(stored.messages.at(-1).text, '멈췄어요.');
        assert.equal(stored.messages.at(-1).retry, undefined);
        void chem;
      });

      await check('without agent tools: the room starter, a general message, and one named student', async () => {
        await page.click('.room-button');
        await page.click('.starter:text-is("기록이 부족한 학생 알려 줘")');
        const asked =
          '행동특성 및 종합의견 기록이 없거나 적은 학생을 알려 주고, 어떤 기록이 더 있으면 좋을지 짧게 정리해 줘.';
        await page.waitForSelector(`.bubble-me:text-is("${asked}")`);
        await page.waitForSelector(`${answers} .answer-text`);
        const room = await waitFor('the saved room conversation', () =>
          named('chat_save').find((entry) => entry.args.input.target.kind === 'room' && entry.status === 200),
        );
        const roomChat = await core.call('chat_get', { target: room.args.input.target });
        assert.equal(
          roomChat.messages.at(-1).say,
          '(지금 AI로는 반 전체 대화방의 도구를 쓸 수 없어요) 반 전체 대화방은 AI가 자료를 읽고 칸에 써 넣는 도구를 써야 움직여요. 지금 반 상황만 정리해 드릴게요.\n' +
            '- 행동특성 및 종합의견 글이 있는 학생: 김가람, 박하늘\n' +
            '- 바로 쓸 수 있는 학생: 최다온\n' +
            '- 기록이 하나도 없는 학생 2명: 이나래, 정우진\n' +
            '위의 「반 전체 초안 한 번에」로 기록이 있는 학생 글을 차례로 쓸 수 있어요.',
        );
        await screenshot(page, 'ai-exchanges-room');

        await page.click('.chat-head');
        await page.keyboard.press('Control+n');
        await page.waitForSelector('.start-title:text-is("무엇을 할까요?")');
        const title = '학부모 상담 주간 안내 문장 다듬어 줘';
        await send(page, title);
        await page.waitForSelector(`.msg-note span:text-is("${GENERAL_NEEDS_AGENT}")`);
        const general = named('chat_agent').at(-1).args.input.target;
        assert.equal(general.kind, 'general');

        // The conversation is in the side list under its title before the teacher goes on.
        await page.waitForSelector(`.side .thread-title:text-is("${title}")`);
        const turns = named('chat_turn').length;
        const continued = '김가람 행특에 넣을 만한 장면 물어봐 줘';
        await send(page, continued);
        await page.waitForSelector('.chat-head .head-name:text-is("김가람")');
        await waitFor('the turn in the student conversation', () => named('chat_turn')[turns]?.status === 200);
        const there = named('chat_turn')[turns].args.input;
        assert.equal(there.target.studentId, kim.id);
        assert.notEqual(there.target.chatId, kimTarget.chatId);
        await page.waitForSelector(`.msg-note span:text-is("일반 대화 ‘${title}’에서 이어 옴")`);
        await page.waitForSelector(`.bubble-me:text-is("${continued}")`);
        const left = await core.call('chat_get', { target: general });
        assert.equal(left.messages.at(-1).text, '김가람 학생 대화로 이어 감');
        await screenshot(page, 'ai-exchanges-continued');

        await page.click('.chat-head');
        await page.keyboard.press('Control+n');
        await page.waitForSelector('.start-title:text-is("무엇을 할까요?")');
        const agents = named('chat_agent').length;
        await send(page, '김가람과 이나래 행특 비교해 줘');
        await page.waitForSelector(`.msg-note span:text-is("${GENERAL_NEEDS_AGENT}")`);
        assert.equal(named('chat_agent').length, agents + 1);
        assert.equal(named('chat_agent').at(-1).args.input.target.kind, 'general');
        assert.equal(await page.$('.msg-note span:text-matches("학생 대화로 이어 감$")'), null);
        assert.equal(named('chat_turn').length, turns + 1);
      });

      await check('the fake got every interviewer turn and no roster, teacher or school name', async () => {
        assert.equal(interviews().length, TURNS.length);
        const bodies = fake
          .bodies()
          .map((entry) => entry.body)
          .join('\n');
        assert.deepEqual(leaks(bodies), []);
        assert.deepEqual(await problems(), []);
        void home;
      });
    } finally {
      fake.stop();
    }
  },
  {
    // The key of the OpenAI-compatible provider, as the program keeps it (service = the program's
    // id, account = the provider id); ai_set_secret replaces it when the core has that command.
    keyring: { secrets: [['kr.mireudam.app', 'openai-compat', 'sk-test-key']] },
    env: (dir) => ({ MRD_CLIPBOARD_FILE: join(dir, 'clipboard.txt'), MRD_OPENED_URLS: join(dir, 'opened.txt') }),
  },
);
