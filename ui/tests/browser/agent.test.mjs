// Browser test of agent mode: starts the real program headless (inside a private D-Bus session
// with a real keyring) on a fresh data folder with the OpenAI-compatible provider at the fake AI
// server program, which answers with tool calls the program runs through its own tools. A student
// conversation reads a class file and writes a section (the answer, its steps, the written card
// and the record panel), the class room records facts for two students and asks a question card,
// the replace key is refused while a turn is held, and the stop button ends that turn. Then the
// fake tool stands as `claude` on the program's PATH: a general conversation is answered by it
// through the run's tool server, and the stop button ends its held run with no process of it left.
// No roster, teacher or school name may reach the fake server's recorded bodies or anything the
// fake tool recorded.
//
//   node agent.test.mjs <path of the mireudam program> <path of fake_ai_server> <path of the fake tool>
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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
const fakeTool = process.argv[4];
const SCHOOL = '가상고등학교';
const TEACHER = '김선생';
const ROSTER = ['김가람', '이나래', '박하늘'];
const SECRET_WORDS = [...ROSTER, ...ROSTER.map((name) => name.slice(1)), TEACHER, SCHOOL];
const leaks = (text) => wordsIn(text, SECRET_WORDS);

const DRAFT = '과학 탐구 발표에서 실험 설계를 맡아 끝까지 책임감 있게 참여함.';
const STOPPED = '멈췄어요. 이미 한 일(기록, 쓴 글)은 남아 있어요.';
const HELD = 120000;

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
const answer = (text, delayMs = 0) => ({ text, ...(delayMs ? { delayMs } : {}) });

const GENERATE = [
  // The student conversation: read the class file, write the section, answer.
  toolCall('read_file', { file: '자료1' }),
  toolCall('write_draft', { section: 'behavior', text: DRAFT }),
  answer('학생A의 행동특성 칸에 썼어요.'),
  // The class room: two facts, a question card, answer.
  toolCall('save_facts', {
    facts: [
      { student: '학생01', section: 'behavior', detail: '과학 발표에서 실험 설계를 맡음' },
      { student: '학생02', section: 'behavior', detail: '모둠 자료를 끝까지 정리함' },
    ],
  }),
  toolCall('ask_teacher', { questions: [{ text: '학생03은 어떤 활동을 했나요?', options: ['발표', '자료 정리'] }] }),
  answer('두 학생의 사실을 기록했어요. 하나만 여쭤볼게요.'),
  // Held until the stop.
  answer('멈춘 뒤에 온 답', HELD),
];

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
  const text = `${ROSTER[0]}은 과학 탐구 발표에서 실험 설계를 맡았다.\n${ROSTER[1]}은 모둠 자료를 정리했다.`;
  await core.call('material_add', {
    input: {
      classId: home.cls.id,
      name: '활동 기록.txt',
      kind: 'txt',
      size: Buffer.byteLength(text),
      pages: 0,
      status: 'ok',
      text,
    },
  });
  // A file of the shared folder, which a general conversation's tools see.
  const shared = '과학실 안내: 모둠별 실험 설계 발표는 다음 주에 합니다.';
  await core.call('material_add', {
    input: {
      classId: '',
      folder: { kind: 'shared' },
      name: '과학실 안내.txt',
      kind: 'txt',
      size: Buffer.byteLength(shared),
      pages: 0,
      status: 'ok',
      text: shared,
    },
  });
  // write_draft writes from the student's records: one for the section.
  await core.call('note_save', {
    input: {
      studentId: home.byName[ROSTER[0]].id,
      date: '2026-04-03',
      domain: '행동',
      activity: '',
      evidence: '과학 탐구 발표를 준비함.',
      tags: [],
      sectionKeys: ['behavior'],
    },
  });
  return home;
}

// The fake tool's script as `claude`: its version and login answers, then one run answered
// through the tool server, then one run held (with a grandchild) until it is stopped.
const GENERAL_ANSWER = '자료에서 실험 설계 장면을 찾았어요.';
const marked = (text) => `<<<MRD:BEGIN:@NONCE@>>>\n${text}\n<<<MRD:END:@NONCE@>>>`;
const out = (value) => `out ${JSON.stringify(value)}`;
const claudeScript = (pids) =>
  [
    'case --version',
    'out 2.1.0',
    'case auth status',
    out({ loggedIn: true, subscriptionType: 'pro', email: 'teacher@example.com' }),
    'case *',
    'read-stdin',
    'on-call 1',
    out({
      type: 'system',
      subtype: 'init',
      model: 'claude-sonnet-test',
      mcp_servers: [{ name: 'mrd', status: 'connected' }],
    }),
    'mcp-init',
    `mcp-call search_files ${JSON.stringify({ query: '실험 설계' })}`,
    out({ type: 'result', subtype: 'success', is_error: false, result: marked(GENERAL_ANSWER) }),
    'end',
    'on-call 2',
    `pidfile ${pids}`,
    'grandchild group 30000',
    'mcp-init',
    'log',
    'sleep 30000',
    out({ type: 'result', subtype: 'success', is_error: false, result: marked('멈춘 뒤에 온 답') }),
    'end',
    '',
  ].join('\n');

// Every line the fake tool logged, parsed.
const toolCalls = (program) =>
  existsSync(`${program}.calls`)
    ? readFileSync(`${program}.calls`, 'utf8')
        .split('\n')
        .filter((line) => line.trim() !== '')
        .map((line) => JSON.parse(line))
    : [];
const runsOf = (program) => toolCalls(program).filter((call) => !['--version', 'auth'].includes(call.argv[1]));
// Every text of a logged call, and every base64 field decoded too.
const recordedText = (value) => {
  if (typeof value === 'string') {
    const decoded = /^[A-Za-z0-9+/]+=*$/u.test(value) ? Buffer.from(value, 'base64').toString('utf8') : '';
    return `${value}\n${decoded}`;
  }
  if (value && typeof value === 'object') return Object.values(value).map(recordedText).join('\n');
  return String(value);
};
// True while the process exists and is not a zombie.
const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
};

const composer = '.composer-field';
const sendButton = '.composer .btn.send';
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

// The answer that reads `text`, once it is there.
async function answerReading(page, text) {
  const message = page.locator(answers).filter({ has: page.locator('.answer-text', { hasText: text }) });
  await message.waitFor({ timeout: 30000 }).catch(async (error) => {
    await screenshot(page, 'agent-missing-answer');
    throw new Error(`${error.message}\nthe conversation: ${await page.textContent('.chat-log')}`);
  });
  return message;
}

// The steps of an answer, opened with its "한 일" button.
async function stepsOf(message) {
  await message.locator('.answer-foot button[aria-expanded]').click();
  return message.locator('.steps li').allTextContents();
}

await runBrowserTest(
  'agent',
  async ({ core, tokens, launchChromium, check, dir }) => {
    assert.ok(fakeProgram && fakeTool, 'usage: node agent.test.mjs <mireudam> <fake_ai_server> <fake tool>');
    const claude = join(dir, 'bin', 'claude');
    const pids = join(dir, 'claude-pids.txt');
    writeFileSync(`${claude}.script`, claudeScript(pids));
    const fake = await startFakeAi(fakeProgram, dir, {
      persona: 'openai',
      generate: GENERATE,
      models: [{ body: JSON.stringify({ data: [{ id: 'free/model:free', name: 'Free model' }] }) }],
      key: [{ body: JSON.stringify({ data: { label: 'test', limit: null, usage: 0, is_free_tier: true } }) }],
    });
    try {
      const home = await arrange(core, fake.port);
      const browser = await launchChromium();
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      // Each stopped turn (one on either road) fails its command.
      const stoppedTurn = /status of 400.*\/invoke\/chat_agent/;
      const problems = await watch(page, [stoppedTurn, stoppedTurn]);
      const requests = requestLog(page);
      const named = (name) => requests.filter((entry) => entry.name === name);
      await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
      await page.waitForSelector('.work.ready', { timeout: 30000 });

      await check('a student conversation: the AI reads the file and writes the section', async () => {
        await openStudent(page, ROSTER[0]);
        // A message that names no section goes to the agent, which decides to write.
        await send(page, '붙인 자료를 읽고 알맞게 정리해 줘');
        const message = await answerReading(page, `${ROSTER[0]}의 행동특성 칸에 썼어요.`);
        assert.equal(named('chat_turn').length, 0);
        assert.equal(named('chat_agent').length, 1);
        const steps = await stepsOf(message);
        assert.ok(
          steps.some((step) => /칸에 씀/u.test(step)),
          steps.join(' | '),
        );
        // The written section shows as its draft card in the conversation.
        await page.locator('.chat-log .draft-card', { hasText: DRAFT }).first().waitFor();
        const behavior = '.record-section[data-section="behavior"]';
        if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
        await waitFor('the record panel', async () => (await page.inputValue(`${behavior} textarea`)) === DRAFT);
        await screenshot(page, 'agent-student');
      });

      await check('the class room: facts for two students and a question card', async () => {
        await page.click('.room-button');
        await page.waitForSelector('.chat-head .head-name:text-is("반 전체")');
        await send(page, '자료를 읽고 학생별로 기록해 줘');
        const message = await answerReading(page, '두 학생의 사실을 기록했어요. 하나만 여쭤볼게요.');
        const questions = await texts(page, '.questions .question-text');
        assert.equal(questions.length, 1);
        assert.ok(questions[0].startsWith(ROSTER[2]), questions[0]);
        const steps = await stepsOf(message);
        assert.ok(steps.length >= 1, 'the facts show as a step');
        for (const name of ROSTER.slice(0, 2)) {
          const notes = await core.call('note_list', { query: { studentId: home.byName[name].id } });
          assert.ok(
            notes.some((note) => /실험 설계|모둠 자료/u.test(note.evidence ?? '')),
            `${name}: ${JSON.stringify(notes)}`,
          );
        }
        await screenshot(page, 'agent-room');
      });

      // The held turn below stays running through both checks.
      const holdTurn = async () => {
        if (await page.$(`${sendButton}:text-is("멈추기")`)) return;
        await openStudent(page, ROSTER[1]);
        await send(page, '붙인 자료를 읽고 알맞게 정리해 줘');
        await page.waitForSelector(`${sendButton}:text-is("멈추기")`, { timeout: 10000 });
      };

      await check('Ctrl+H is refused with "AI 작업 중" while a turn runs', async () => {
        await holdTurn();
        await page.keyboard.press('Control+h');
        await page.waitForSelector('.notice:has-text("AI 작업 중")', { timeout: 10000 });
        await screenshot(page, 'agent-replace-refused');
        assert.equal(await page.$('[role="dialog"][aria-label="바꾸기"]'), null);
      });

      await check(`the stop button ends a held turn: "${STOPPED}"`, async () => {
        await holdTurn();
        await page.click(sendButton);
        await waitFor(
          'the stop note',
          async () => {
            const notes = await texts(page, '.chat-log .msg-note span');
            return notes.at(-1) === STOPPED;
          },
          15000,
        );
        await screenshot(page, 'agent-stopped');
      });

      await check('with the fake tool as claude: a general conversation answers through the tool server', async () => {
        const settings = await core.call('settings_get');
        await core.call('settings_set', {
          next: { ...settings, ai: { ...settings.ai, defaultProvider: 'claude-cli' } },
        });
        await page.reload();
        await page.waitForSelector('.work.ready', { timeout: 30000 });
        await page.click('.chat-head');
        await page.keyboard.press('Control+n');
        await page.waitForSelector('.start-title:text-is("무엇을 할까요?")');
        const agents = named('chat_agent').length;
        await send(page, '붙인 자료에서 실험 장면을 찾아 줘');
        await answerReading(page, GENERAL_ANSWER);
        assert.equal(named('chat_agent').length, agents + 1);
        assert.equal(named('chat_agent').at(-1).args.input.target.kind, 'general');
        const runs = runsOf(claude);
        assert.equal(runs.length, 1);
        // The search went to the run's tool server and came back answered with the file's words.
        const call = runs[0].mcp.find((exchange) =>
          Buffer.from(exchange.requestBody, 'base64').toString().includes('tools/call'),
        );
        assert.ok(call, JSON.stringify(runs[0].mcp.map((exchange) => exchange.method)));
        assert.equal(call.status, 200);
        const body = Buffer.from(call.body, 'base64').toString('utf8');
        assert.ok(body.includes('모둠별 실험 설계 발표'), body);
        assert.ok(!/"isError":\s*true/u.test(body), body);
        await screenshot(page, 'agent-claude-general');
      });

      await check('the stop button ends a held claude run and leaves no fake process', async () => {
        await send(page, '자료를 다시 찾아 줘');
        await page.waitForSelector(`${sendButton}:text-is("멈추기")`, { timeout: 10000 });
        // The held run has logged its process and its grandchild before the stop.
        const held = await waitFor('the held run', () => runsOf(claude)[1], 20000);
        const started = [held.pid, held.grandchild].filter((pid) => pid > 0);
        assert.equal(started.length, 2, JSON.stringify(held));
        assert.ok(started.every(alive));
        await page.click(sendButton);
        await waitFor(
          'the stop note',
          async () => (await texts(page, '.chat-log .msg-note span')).at(-1) === STOPPED,
          15000,
        );
        const listed = readFileSync(pids, 'utf8')
          .split('\n')
          .filter(Boolean)
          .map((line) => Number(line.split(/\s+/u)[0]));
        const all = [...new Set([...started, ...listed])];
        await waitFor('no fake process', () => !all.some(alive), 10000);
        await screenshot(page, 'agent-claude-stopped');
      });

      await check('no roster, teacher or school name reached the fake', async () => {
        const bodies = fake.bodies().filter((entry) => entry.route === 'generate');
        assert.equal(bodies.length, GENERATE.length);
        // The tools' answers went back to the fake with the names masked.
        assert.ok(bodies.some((entry) => entry.body.includes('실험 설계를 맡았다')));
        for (const entry of bodies) assert.deepEqual(leaks(entry.body), []);
        // Nor anything the fake tool was given: its lines, environment, input, files and exchanges.
        const logged = toolCalls(claude);
        assert.ok(logged.length >= 2);
        assert.ok(recordedText(logged).includes('실험 설계'));
        assert.deepEqual(leaks(recordedText(logged)), []);
      });

      await check('no page error or policy violation', async () => {
        assert.deepEqual(await problems(), []);
      });
    } finally {
      fake.stop();
    }
  },
  {
    // The key of the OpenAI-compatible provider, as the program keeps it.
    keyring: { secrets: [['kr.mireudam.app', 'openai-compat', 'sk-test-key']] },
    // The fake tool as `claude` in a folder of the program's PATH.
    env: (dir) => {
      const bin = join(dir, 'bin');
      mkdirSync(bin, { recursive: true });
      copyFileSync(fakeTool, join(bin, 'claude'));
      chmodSync(join(bin, 'claude'), 0o755);
      return { MRD_CLIPBOARD_FILE: join(dir, 'clipboard.txt'), MRD_OPENED_URLS: join(dir, 'opened.txt'), PATH: bin };
    },
  },
);
