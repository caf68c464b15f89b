// Browser test of the class-room drafting job: the real program headless (inside a private D-Bus
// session with a real keyring) on a fresh data folder, the OpenAI-compatible provider at the fake
// AI server, which answers the room's agent requests with a `start_batch_drafts` tool call and
// the drafting requests with sealed drafts (held back, failing, rate-limited where a check needs
// it). The job card writes the students one after another, refuses a second job and the batch
// while it runs, is stopped by its "멈추기", halts on a rate limit, retries a failure, goes on while
// another class is open, shows stopped after a restart, and runs the same way when the fake tool
// stands as `claude` and calls the tool through its MCP client. No roster, teacher or school name
// may reach the fake server or the fake tool.
//
//   node room-job.test.mjs <path of the mireudam program> <path of fake_ai_server> <path of the fake tool>
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  requestLog,
  runBrowserTest,
  saveClass,
  screenshot,
  setSchoolSettings,
  sleep,
  startFakeAi,
  waitFor,
  watch,
  wordsIn,
} from './harness.mjs';

const fakeProgram = process.argv[3];
const fakeTool = process.argv[4];
const SCHOOL = '가상고등학교';
const TEACHER = '김선생';
// 가, 나 and 다 have a behaviour note each; 라 has nothing.
const ROSTER = ['강가온', '남나래', '도다인', '류라온'];
const [GA, NA, DA, RA] = ROSTER;
const OTHER = '한빈솔';
const SECRET_WORDS = [...ROSTER, OTHER, ...[...ROSTER, OTHER].map((name) => name.slice(1)), TEACHER, SCHOOL];
const leaks = (text) => wordsIn(text, SECRET_WORDS);

const ASK = '행동특성 및 종합의견 400자로 써 줘';
const TARGET_BYTES = 1200;
const SHORT = '행동특성 및 종합의견';
const CARD_HEAD = `${SHORT} 초안 · 3명`;
const REFUSED = '이미 돌고 있는 초안 쓰기가 있어요. 끝난 뒤에 다시 시켜 주세요.';
const BATCH_REFUSED = '반 전체 대화방에서 초안을 쓰는 중이에요. 끝난 뒤에 다시 눌러 주세요.';
const STUDENT_NOTE = `반 전체 대화방에서 ${SHORT}을 썼어요.`;
const RATE = '무료 사용 한도(분당·하루 요청 수)를 넘었습니다. 잠시 뒤 다시 시도하거나 다른 모델을 고르세요.';
const endNotice = (n) => `반 전체 ${SHORT} 초안: ${n}명 썼어요.`;
const HELD = 120000;

// The students as the agent sees them (their aliases in class order).
const THREE = ['학생01', '학생02', '학생03'];
const ALL = [...THREE, '학생04'];

// An OpenAI-compatible answer that calls one tool.
const toolCall = (name, args) => ({
  body: JSON.stringify({
    model: 'served-model',
    choices: [
      {
        message: {
          role: 'assistant',
          content: '',
          tool_calls: [{ id: `call-${name}`, type: 'function', function: { name, arguments: JSON.stringify(args) } }],
        },
      },
    ],
  }),
});
const batchCall = (students, overwrite) =>
  toolCall('start_batch_drafts', { section: 'behavior', students, ...(overwrite ? { overwrite: true } : {}) });
const STARTED = '초안 쓰기를 시작했어요.';
// Each agent run: the tool call, then the answer after the tool's result.
const run = (students, overwrite = true) => [batchCall(students, overwrite), { text: STARTED }];
const GENERATE = [
  ...run(THREE, false), // the first job
  ...run(THREE), // the job that is stopped
  ...run(THREE), // the second request while it runs
  ...run(ALL), // the failures
  ...run(THREE), // the job that finishes while another class is open
  ...run(THREE), // the job the restart leaves
];

const sealed = (body) => `<<<MRD:BEGIN:@NONCE@>>>\n${JSON.stringify(body)}\n<<<MRD:END:@NONCE@>>>`;
const draftBody = (text) => ({ text, thread: '꾸준히 배우는 학생', short: '', ask: [] });
const draft = (text, delayMs = 0) => ({ text: sealed(draftBody(text)), ...(delayMs ? { delayMs } : {}) });
const DRAFTS = [
  // The first job: 나 is held a little so that the card names it.
  draft('모둠 활동에서 맡은 역할을 끝까지 해내며 친구들을 도움.'),
  draft('발표 준비를 꼼꼼히 하며 자료를 여러 번 고쳐 씀.', 2500),
  draft('학급 일에 먼저 나서며 책임감 있게 마무리함.'),
  // The stopped job: 가, then 나 held until the stop.
  draft('스스로 계획을 세워 꾸준히 실천함.'),
  draft('멈춘 뒤에 온 글이라 남지 않아요.', HELD),
  // The failures: 가 fails once and is written on the second try; 나 meets the rate limit.
  { status: 500, body: '{"error":{"message":"upstream trouble"}}' },
  draft('친구의 말을 끝까지 듣고 자기 생각을 차분히 말함.'),
  { status: 429, body: '{"error":{"message":"rate limited"}}' },
  // The job that goes on while another class is open.
  draft('맡은 일을 미루지 않고 차근차근 해냄.', 3000),
  draft('어려운 문제도 끝까지 붙들고 풀어냄.', 3000),
  draft('친구들과 의견을 모아 학급 행사를 이끎.', 1000),
  // The job the restart leaves.
  draft('다시 시작하면 멈춘 작업으로 보여요.', HELD),
];

// The fake tool as `claude`: its version and login answers; an agent run (the one with the tool
// server) calls start_batch_drafts through the run's server and answers; every other run is a
// drafting request, answered with a sealed draft (the same for every student).
const CLAUDE_ANSWER = '세 학생의 초안을 차례로 쓸게요.';
const marked = (text) => `<<<MRD:BEGIN:@NONCE@>>>\n${text}\n<<<MRD:END:@NONCE@>>>`;
const out = (value) => `out ${JSON.stringify(value)}`;
const result = (text) => out({ type: 'result', subtype: 'success', is_error: false, result: marked(text) });
const CLAUDE_DRAFT = '수업 중 질문을 정리해 친구들과 나눔.';
const claudeScript = () =>
  [
    'case --version',
    'out 2.1.0',
    'case auth status',
    out({ loggedIn: true, subscriptionType: 'pro', email: 'teacher@example.com' }),
    'case *',
    'read-stdin',
    'if-arg --mcp-config',
    out({
      type: 'system',
      subtype: 'init',
      model: 'claude-sonnet-test',
      mcp_servers: [{ name: 'mrd', status: 'connected' }],
    }),
    'mcp-init',
    `mcp-call start_batch_drafts ${JSON.stringify({ section: 'behavior', students: THREE, overwrite: true })}`,
    result(CLAUDE_ANSWER),
    'exit 0',
    'end',
    result(JSON.stringify(draftBody(CLAUDE_DRAFT))),
    '',
  ].join('\n');

const toolCalls = (program) =>
  existsSync(`${program}.calls`)
    ? readFileSync(`${program}.calls`, 'utf8')
        .split('\n')
        .filter((line) => line.trim() !== '')
        .map((line) => JSON.parse(line))
    : [];
// Every text of a logged call, and every base64 field decoded too.
const recordedText = (value) => {
  if (typeof value === 'string') {
    const decoded = /^[A-Za-z0-9+/]+=*$/u.test(value) ? Buffer.from(value, 'base64').toString('utf8') : '';
    return `${value}\n${decoded}`;
  }
  if (value && typeof value === 'object') return Object.values(value).map(recordedText).join('\n');
  return String(value);
};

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
  const home = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: ROSTER.map((name, index) => [2, 3, index + 1, name]),
  });
  for (const [name, evidence] of [
    [GA, '모둠 과제에서 자료 조사를 맡아 마감 전에 끝냄.'],
    [NA, '발표 전에 자료를 세 번 고쳐 쓰며 준비함.'],
    [DA, '쉬는 시간에 친구의 숙제를 함께 풀어 줌.'],
  ]) {
    await core.call('note_save', {
      input: {
        studentId: home.byName[name].id,
        date: '2026-04-03',
        domain: '행동',
        activity: '',
        evidence,
        tags: [],
        sectionKeys: ['behavior'],
      },
    });
  }
  const other = await saveClass(core, { name: '2학년 8반', ban: 8, students: [[2, 8, 1, OTHER]] });
  return { ...home, other: other.cls };
}

// The texts a job card showed over time, gathered in the page from its first script on.
const CARD_WATCH = () => {
  window.__cardLines = [];
  new MutationObserver(() => {
    for (const card of document.querySelectorAll('.job-card')) {
      const text = card.innerText;
      if (window.__cardLines.at(-1) !== text) window.__cardLines.push(text);
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
};

const composer = '.composer-field';
const card = '.chat-log .job-card';
const noticeIs = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 30000 });

async function send(page, text) {
  await page.fill(composer, text);
  await page.press(composer, 'Enter');
}

await runBrowserTest(
  'room-job',
  async ({ core: firstCore, tokens: firstTokens, launchChromium, check, restart, dir }) => {
    assert.ok(fakeProgram && fakeTool, 'usage: node room-job.test.mjs <mireudam> <fake_ai_server> <fake tool>');
    let core = firstCore;
    const claude = join(dir, 'bin', 'claude');
    writeFileSync(`${claude}.script`, claudeScript());
    const fake = await startFakeAi(fakeProgram, dir, {
      persona: 'openai',
      generate: GENERATE,
      generateIf: [
        { contains: '이 글의 줄기 한 줄', answers: DRAFTS },
        { contains: '[작성 기준을 찾을 대화]', answers: [{ text: sealed({ summary: '', rules: [] }) }] },
      ],
      models: [{ body: JSON.stringify({ data: [{ id: 'free/model:free', name: 'Free model' }] }) }],
      key: [{ body: JSON.stringify({ data: { label: 'test', limit: null, usage: 0, is_free_tier: true } }) }],
    });
    try {
      const home = await arrange(core, fake.port);
      const id = (name) => home.byName[name].id;
      const browser = await launchChromium();
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const problemLists = [];
      let page;
      let requests = [];
      const named = (name) => requests.filter((entry) => entry.name === name);
      const writes = () => named('draft_write');
      const openPage = async (tokens, allow) => {
        page = await context.newPage();
        problemLists.push(await watch(page, allow));
        requests = requestLog(page);
        await page.addInitScript(CARD_WATCH);
        await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
        await page.waitForSelector('.work.ready', { timeout: 30000 });
      };
      // The stopped, failed and rate-limited drafting requests answer 400.
      await openPage(firstTokens, Array(3).fill(/status of 400.*\/invoke\/draft_write/));
      const cardText = () => page.locator(card).last().innerText();
      const openClass = async (cls, anyName) => {
        await page.click('button[aria-label="반 고르기"]');
        await page.click(`[role="option"][data-class-id="${cls.id}"]`);
        await page.waitForSelector(`.student-row:has(.student-name:text-is("${anyName}"))`);
      };
      const openRoom = async () => {
        await page.click('.room-button');
        await page.waitForSelector('.chat-head .head-name:text-is("반 전체")');
      };
      const roomTarget = () => named('chat_agent').at(-1).args.input.target;
      const roomJob = async () => {
        const chat = await core.call('chat_get', { target: roomTarget() });
        return chat.messages.filter((m) => m.role === 'job').at(-1).job;
      };
      // Waits for the newest card's status line ("멈춤" or "끝").
      const cardEnds = (status, timeout = 30000) =>
        waitFor(
          `the card's "${status}"`,
          async () => {
            const line = page.locator(card).last().locator('.job-status');
            return (await line.count()) === 1 && (await line.textContent()) === status;
          },
          timeout,
        );
      const agentRuns = () => named('chat_agent').length;
      const startJob = async (text = ASK) => {
        const runs = agentRuns();
        const cards = await page.locator(card).count();
        await send(page, text);
        await waitFor('the agent run', () => agentRuns() === runs + 1);
        await waitFor('the job card', async () => (await page.locator(card).count()) === cards + 1, 20000);
      };

      await check('the job writes three students one after another and ends with its notice', async () => {
        await openRoom();
        // How many drafting requests were open when each one went out.
        const open = [];
        page.on('request', (r) => {
          if (r.url().endsWith('/invoke/draft_write')) open.push(writes().filter((e) => e.status === null).length);
        });
        await startJob();
        await waitFor('나 being written', async () => (await cardText()).includes(`${NA} 쓰는 중…`), 20000);
        const running = await cardText();
        assert.ok(running.includes(CARD_HEAD), running);
        assert.ok(running.includes('1 / 3'), running);
        assert.equal(await page.locator(`${card} button:text-is("멈추기")`).isEnabled(), true);
        await screenshot(page, 'room-job-running');
        await noticeIs(page, endNotice(3));
        await cardEnds('끝');
        const lines = await page.evaluate(() => window.__cardLines);
        const first = lines.find((text) => text.includes(CARD_HEAD));
        assert.ok(first.includes('0 / 3') && first.includes('준비 중…'), lines.join('\n---\n'));
        assert.ok(
          lines.some((text) => text.includes(`${GA} 쓰는 중…`)),
          lines.join('\n---\n'),
        );
        const ended = await cardText();
        assert.ok(ended.includes('3 / 3'), ended);
        assert.deepEqual(await page.locator(card).last().locator('.chips button').allTextContents(), [GA, NA, DA]);
        assert.ok(!ended.includes('멈추기'), ended);
        // One request after another, each a batch draft of the length the message named.
        const sent = writes().map((entry) => entry.args.input);
        assert.deepEqual(
          sent.map((input) => [input.studentId, input.sectionKey, input.batch, input.targetBytes, input.mode]),
          [GA, NA, DA].map((name) => [id(name), 'behavior', true, TARGET_BYTES, 'new']),
        );
        assert.deepEqual(open, [1, 1, 1]);
        for (const name of [GA, NA, DA]) {
          const chat = await core.call('chat_get', { target: { kind: 'student', studentId: id(name) } });
          assert.deepEqual(
            chat.messages.slice(-2).map((m) => [m.role, m.role === 'note' ? m.text : m.sectionKey]),
            [
              ['note', STUDENT_NOTE],
              ['draft', 'behavior'],
            ],
            name,
          );
        }
        const job = await roomJob();
        assert.equal(job.status, 'done');
        assert.deepEqual(job.done, [id(GA), id(NA), id(DA)]);
        assert.equal(job.current, undefined);
        await sleep(400);
        await screenshot(page, 'room-job-done');
        // A done student's button opens that student.
        await page.click(`${card} .chips button:text-is("${NA}")`);
        await page.waitForSelector(`.chat-head .head-name:text-is("${NA}")`);
      });

      await check('while a job runs: a second request, the batch, the dots, another class, and the stop', async () => {
        await openRoom();
        const from = writes().length;
        await startJob('다시 한 번 모두 써 줘');
        await waitFor('나 sent', () => writes().length === from + 2, 20000);
        await waitFor('나 being written', async () => (await cardText()).includes(`${NA} 쓰는 중…`));
        // A second agent request that asks for a batch meanwhile gets the refusal, saved.
        const runs = agentRuns();
        await send(page, '한 번 더 모두 써 줘');
        await waitFor(
          'the refusal',
          async () => (await page.locator(`.chat-log .msg-note:has-text("${REFUSED}")`).count()) === 1,
          20000,
        );
        assert.equal(agentRuns(), runs + 1);
        assert.equal(await page.locator(card).count(), 2);
        // The page saves the conversation after it shows the note: wait for the save.
        await waitFor('the refusal saved', async () => {
          const saved = await core.call('chat_get', { target: roomTarget() });
          return saved.messages.some((m) => m.role === 'note' && m.text === REFUSED);
        });
        // The class-wide batch is refused too.
        await page.click('.chat-head button:text-is("반 전체 초안 한 번에")');
        await noticeIs(page, BATCH_REFUSED);
        assert.equal(await page.$('[role="dialog"][aria-label="반 전체 초안"]'), null);
        // The class-room button's dot and the student menu's "AI 작업 중".
        assert.ok(await page.$('.room-button .work-dot'));
        await page.click(`.student-row:has(.student-name:text-is("${GA}"))`, { button: 'right' });
        const info = page.locator('.ctx-menu .menu-item:has(.menu-label:text-is("학생 정보…"))');
        assert.equal(await info.getAttribute('aria-disabled'), 'true');
        assert.equal(await info.locator('.menu-reason').innerText(), 'AI 작업 중');
        await screenshot(page, 'room-job-busy');
        await page.keyboard.press('Escape');
        await page.waitForSelector('.ctx-menu', { state: 'detached' });
        // Another class and back: the card still runs, and this page can still stop it.
        await openClass(home.other, OTHER);
        assert.ok(await page.$('.room-button .work-dot'));
        await openClass(home.cls, GA);
        await openRoom();
        await waitFor('the running card', async () => (await cardText()).includes(`${NA} 쓰는 중…`));
        const cancels = named('chat_cancel').length;
        await page.click(`${card} button:text-is("멈추기")`);
        await noticeIs(page, endNotice(1));
        await cardEnds('멈춤');
        const cancelled = named('chat_cancel')
          .slice(cancels)
          .map((entry) => entry.args.targetKey);
        assert.equal(cancelled.length, 1);
        assert.match(cancelled[0], new RegExp(`^student:${id(NA)}(#|$)`));
        assert.deepEqual(await page.locator(card).last().locator('.chips button').allTextContents(), [GA]);
        assert.equal(writes().length, from + 2);
        assert.equal((await roomJob()).status, 'stopped');
        await sleep(400);
        await screenshot(page, 'room-job-stopped');
      });

      await check(
        'a failure is tried once more, a rate limit halts the job, a student without records is skipped',
        async () => {
          const from = writes().length;
          await startJob();
          await cardEnds('멈춤');
          // The notice follows the job's last save.
          await noticeIs(page, endNotice(1));
          const text = await cardText();
          assert.ok(text.includes(`못 쓴 학생: ${NA} · ${RATE}`), text);
          assert.ok(text.includes(`기록이 없어 건너뜀: ${RA}`), text);
          assert.ok(text.includes('1 / 3'), text);
          assert.deepEqual(
            writes()
              .slice(from)
              .map((entry) => entry.args.input.studentId),
            [id(GA), id(GA), id(NA)],
          );
          const job = await roomJob();
          assert.deepEqual([job.done, job.failed, job.need, job.halt], [[id(GA)], [id(NA)], [id(RA)], RATE]);
          await screenshot(page, 'room-job-halted');
        },
      );

      await check('another class opened during the job: it finishes, and "열기" opens the room again', async () => {
        const from = writes().length;
        await startJob();
        await waitFor('가 sent', () => writes().length === from + 1);
        await openClass(home.other, OTHER);
        const notice = `.notice:not(.leaving):has(.notice-text:text-is("${endNotice(3)}"))`;
        await page.waitForSelector(notice, { timeout: 30000 });
        await screenshot(page, 'room-job-elsewhere');
        await page.click(`${notice} button:text-is("열기")`);
        await page.waitForSelector(`.student-row:has(.student-name:text-is("${GA}"))`);
        await page.waitForSelector('.chat-head .head-name:text-is("반 전체")');
        await cardEnds('끝');
        assert.ok((await cardText()).includes('3 / 3'));
        assert.deepEqual(
          writes()
            .slice(from)
            .map((entry) => entry.args.input.studentId),
          [id(GA), id(NA), id(DA)],
        );
        assert.equal((await roomJob()).status, 'done');
      });

      await check('after a restart, a job left running shows stopped with no current student', async () => {
        const from = writes().length;
        await startJob();
        await waitFor('가 sent', () => writes().length === from + 1);
        await waitFor('가 being written', async () => (await cardText()).includes(`${GA} 쓰는 중…`));
        const left = await roomJob();
        assert.equal(left.status, 'running');
        const target = roomTarget();
        await page.close();
        const again = await restart();
        core = again.core;
        await openPage(again.tokens, []);
        await openRoom();
        // The newest room conversation is the job's.
        await page.waitForSelector(`${card} .job-status`, { timeout: 20000 });
        const text = await cardText();
        assert.ok(text.includes('멈춤'), text);
        assert.ok(!text.includes('쓰는 중…') && !text.includes('준비 중…'), text);
        assert.equal(await page.locator(`${card} button:text-is("멈추기")`).count(), 0);
        const chat = await core.call('chat_get', { target });
        assert.equal(chat.messages.filter((m) => m.role === 'job').at(-1).job.status, 'running');
        await screenshot(page, 'room-job-restarted');
      });

      await check(
        'with the fake tool as claude: the tool road starts the same job and writes three drafts',
        async () => {
          const settings = await core.call('settings_get');
          await core.call('settings_set', {
            next: { ...settings, ai: { ...settings.ai, defaultProvider: 'claude-cli' } },
          });
          await page.reload();
          await page.waitForSelector('.work.ready', { timeout: 30000 });
          await openRoom();
          await startJob();
          await noticeIs(page, endNotice(3));
          await cardEnds('끝');
          assert.deepEqual(
            writes().map((entry) => [entry.args.input.studentId, entry.args.input.batch, entry.args.input.targetBytes]),
            [GA, NA, DA].map((name) => [id(name), true, TARGET_BYTES]),
          );
          for (const name of [GA, NA, DA]) {
            const d = await core.call('draft_get', { key: { studentId: id(name), sectionKey: 'behavior' } });
            assert.equal(d.current, CLAUDE_DRAFT, name);
          }
          // The tool call went through the run's server and was answered.
          const agentRun = toolCalls(claude).find((call) => call.argv.includes('--mcp-config'));
          assert.ok(agentRun, 'the agent run');
          const call = agentRun.mcp.find((exchange) =>
            Buffer.from(exchange.requestBody, 'base64').toString().includes('start_batch_drafts'),
          );
          assert.ok(call && call.status === 200, JSON.stringify(agentRun.mcp.map((exchange) => exchange.status)));
          await screenshot(page, 'room-job-claude');
        },
      );

      await check('no roster, teacher or school name reached the fake or the fake tool; no page problem', async () => {
        const bodies = fake.bodies();
        assert.ok(bodies.length > 0);
        for (const entry of bodies) assert.deepEqual(leaks(entry.body), []);
        const logged = toolCalls(claude);
        assert.ok(logged.length >= 4);
        assert.deepEqual(leaks(recordedText(logged)), []);
        for (const problems of problemLists) assert.deepEqual(await problems(), []);
      });
    } finally {
      fake.stop();
    }
  },
  {
    keyring: { secrets: [['kr.mireudam.app', 'openai-compat', 'sk-test-key']] },
    // The fake tool as `claude` in a folder of the program's PATH.
    env: (dir) => {
      const bin = join(dir, 'bin');
      mkdirSync(bin, { recursive: true });
      copyFileSync(fakeTool, join(bin, 'claude'));
      chmodSync(join(bin, 'claude'), 0o755);
      return { PATH: bin };
    },
  },
);
