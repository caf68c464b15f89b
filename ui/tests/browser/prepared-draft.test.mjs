// Browser test of drafting a section through a prepared request: starts the real program headless
// (inside a private D-Bus session with a real keyring) on a fresh data folder, with the clipboard
// and the browser opener as files of the test, arranges a homeroom with notes through the bridge,
// and drafts 김가람's record in Debian's Chromium the way a teacher does: by copy and paste with
// no network at all, then as a one-shot run of the OpenAI-compatible provider against the fake AI
// server program. No roster, teacher or school name may reach the preview, the clipboard or the
// fake's recorded bodies.
//
//   node prepared-draft.test.mjs <path of the mireudam program> <path of fake_ai_server>
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  focusedInside,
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
const SECRET_WORDS = [...ROSTER, ...ROSTER.map((name) => name.slice(1)), TEACHER, SCHOOL];

const leaks = (text) => wordsIn(text, SECRET_WORDS);

const PROMPT_LEFT =
  '클립보드에 아직 보낸 프롬프트가 들어 있습니다. AI 사이트에 붙여 넣어 답변을 받은 뒤, 답변을 복사해 주세요.';
const CLIPBOARD_EMPTY = '클립보드가 비어 있습니다. AI 답변을 복사한 뒤 다시 붙여 주세요.';
const NO_MARKERS =
  '답변에서 표식(<<<MRD:BEGIN…>>>)을 찾지 못했습니다. AI 답변 전체를 복사했는지 확인하거나 「표식 없이 전체 붙이기」를 고르세요.';
const COPIED = '복사했어요. AI 사이트에 붙여 넣고, 답이 다 나오면 답 전체를 복사한 뒤 「답 붙여 넣기」를 누르세요.';

const candidates = (sentence) =>
  JSON.stringify({
    candidates: [
      { focus: '협력', skeleton: 'scene', sentences: [{ text: sentence, evidence: ['E1'] }], insufficient: false },
    ],
  });
// The answer names the students by the placeholders of the request (학생A and, for 이나래, the
// one the request gave her); the sheet shows their names again.
const answerSentence = (own, other) => `${own}는 ${other}와 함께 소논문 주제를 정하고 실험 순서를 차례로 설계함.`;
const RESTORED = '김가람은 이나래와 함께 소논문 주제를 정하고 실험 순서를 차례로 설계함.';
const RUN_SENTENCE = '학생A는 모둠 토의에서 친구들의 생각을 끝까지 듣고 정리함.';

async function arrange(core) {
  await setSchoolSettings(core, SCHOOL);
  const settings = await core.call('settings_get');
  await core.call('settings_set', {
    next: {
      ...settings,
      profile: { ...settings.profile, teacherName: TEACHER },
      ai: { ...settings.ai, defaultProvider: 'clipboard', scope: 'draft_allowed' },
    },
  });
  const { byName } = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: ROSTER.map((name, index) => [2, 3, index + 1, name]),
  });
  const note = (name, date, evidence) =>
    core.call('note_save', {
      input: {
        studentId: byName[name].id,
        date,
        domain: '행동',
        activity: '',
        evidence,
        tags: [],
        sectionKeys: ['behavior'],
      },
    });
  await note(
    '김가람',
    '2026-03-12',
    '과학 실험에서 이나래와 역할을 나누고, 나래가 망설이자 먼저 방법을 설명함. 가상고등학교 과학실에서 있었던 일.',
  );
  await note('김가람', '2026-04-02', '모둠 토의에서 친구들의 의견을 끝까지 듣고 정리해 발표함.');
  await note('김가람', '2026-04-20', '학급 청소 시간에 맡은 구역을 끝까지 책임지고 정리함.');
  await note('박하늘', '2026-04-03', '수업 시간에 질문을 자주 하며 답을 스스로 찾아봄.');
  await note('박하늘', '2026-04-17', '발표 전에 자료를 세 번 고쳐 쓰며 준비함.');
  await note('최다온', '2026-04-05', '쉬는 시간에 친구의 숙제를 함께 풀어 줌.');
  await note('최다온', '2026-04-22', '학급 회의에서 반대 의견도 차분히 들어 정리함.');
  return byName;
}

// The fake AI server program on 127.0.0.1 with its script; answers {port, bodies(), stop()}.
const startFake = (dir) =>
  startFakeAi(fakeProgram, dir, {
    persona: 'openai',
    generate: [
      { text: candidates('학생A는 늦게 온 답입니다.'), delayMs: 20000 },
      { text: candidates(RUN_SENTENCE) },
      { text: candidates('학생A는 닫은 뒤에 온 답입니다.'), delayMs: 20000 },
    ],
    models: [{ body: JSON.stringify({ data: [{ id: 'free/model:free', name: 'Free model' }] }) }],
    key: [{ body: JSON.stringify({ data: { label: 'test', limit: null, usage: 0, is_free_tier: true } }) }],
  });

const sheet = '[role="dialog"].prepared-sheet';
const button = (page, text) => page.locator(`${sheet} button:text-is("${text}")`);
const behavior = '.record-section[data-section="behavior"]';

async function openBehavior(page, name) {
  await page.click(`.student-row:has(.student-name:text-is("${name}"))`);
  await page.waitForSelector(`.record-student:text-is("${name}")`);
  if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
}

// The clipboard cannot chat, so the start offers the connection step again: a click beside it
// sets it aside (it comes at once when it comes at all).
async function setAsideStartSheet(page) {
  const layer = await page.waitForSelector('.sheet-layer', { timeout: 3000 }).catch(() => null);
  if (!layer) return;
  await page.mouse.click(4, 120);
  await page.waitForSelector('.sheet-layer', { state: 'detached' });
}

const alertText = (page) => page.locator(`${sheet} [role="alert"]`).textContent();

await runBrowserTest(
  'prepared-draft',
  async ({ core, tokens, launchChromium, check, dir }) => {
    assert.ok(fakeProgram, 'usage: node prepared-draft.test.mjs <mireudam> <fake_ai_server>');
    const byName = await arrange(core);
    const clipboardFile = join(dir, 'clipboard.txt');
    const openedFile = join(dir, 'opened.txt');
    const clipboard = () => {
      try {
        return readFileSync(clipboardFile, 'utf8');
      } catch {
        return '';
      }
    };

    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    // Each failed command shows in the console as a failed request: the pastes that keep the
    // request, the stopped run, and a conversation drafting command the core does not have.
    const problems = await watch(page, [
      /status of 400.*\/invoke\/ai_clipboard_paste/,
      /status of 400.*\/invoke\/ai_clipboard_paste/,
      /status of 400.*\/invoke\/ai_clipboard_paste/,
      /status of 400.*\/invoke\/ai_run/,
      /status of 400.*\/invoke\/ai_run/,
      /status of 400.*\/invoke\/draft_write/,
    ]);
    const requests = requestLog(page);
    // The prepared requests as the core answered them, to hold the sheet against.
    const preparedAnswers = [];
    page.on('response', async (response) => {
      if (!response.url().endsWith('/invoke/ai_draft_prepare') || !response.ok()) return;
      preparedAnswers.push((await response.json()).prepared);
    });
    const named = (name) => requests.filter((entry) => entry.name === name);
    await page.route('**/invoke/draft_write', (route) =>
      route.fulfill({
        status: 400,
        contentType: 'application/json',
        body: JSON.stringify('Command draft_write not found'),
      }),
    );
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await setAsideStartSheet(page);

    let preview = '';
    await check('the sheet shows exactly the masked text that leaves the PC, and what it masks', async () => {
      await openBehavior(page, '김가람');
      assert.equal(await page.textContent(`${behavior} .section-empty`), '아직 글이 없어요. 대화에서 찾은 기록 3개.');
      await page.click(`${behavior} button:text-is("초안 쓰기")`);
      await page.waitForSelector(`${sheet} h2:text-is("초안 받기 · 행동특성 및 종합의견")`);
      assert.equal(await page.textContent(`${sheet} .prepared-student`), '김가람 학생');
      await page.waitForSelector(`${sheet} .prepared-text`, { timeout: 20000 });
      preview = await page.inputValue(`${sheet} .prepared-text`);
      assert.ok(preview.includes('학생A'), 'the student is masked as 학생A');
      assert.deepEqual(leaks(preview), []);
      const rows = await page.$$eval(`${sheet} .prepared-replacements li`, (items) =>
        items.map((li) => li.textContent),
      );
      const prepared = named('ai_draft_prepare');
      assert.equal(prepared.length, 1);
      assert.equal(prepared[0].args.input.providerId, 'clipboard');
      const answered = await waitFor('the prepared answer', () => preparedAnswers[0]);
      assert.equal(preview, answered.scrubbedPreview);
      // The list holds the replacements made, and the count is theirs: the table's rows that
      // were prepared and never used (here the school's) are not listed.
      const made = answered.replacements.filter((row) => row.count > 0);
      // The prompt writes the student as 학생A itself: the table's row for her name is unused.
      assert.ok(
        answered.replacements.some(
          (row) => row.placeholder === '학생A' && row.original === '김가람' && row.count === 0,
        ),
        JSON.stringify(answered.replacements),
      );
      const total = made.reduce((sum, row) => sum + row.count, 0);
      assert.ok(total > 0);
      assert.equal(await page.textContent(`${sheet} .prepared-masked`), `가린 곳 ${total}곳`);
      assert.deepEqual(
        rows,
        made.map((row) => `${row.placeholder} ← ${row.original}`),
      );
      // The first action has the focus, with the 2 px accent outline, and Tab reaches the others.
      const first = await focusedInside(page, sheet);
      assert.equal(first?.text, '복사하고 AI 사이트 열기');
      await page.keyboard.press('Tab');
      const second = await focusedInside(page, sheet);
      assert.deepEqual([second?.text, second?.outline], ['복사만 하기', '2px solid true']);
      await page.keyboard.press('Shift+Tab');
      await screenshot(page, 'prepared-preview');
    });

    await check('copying puts the preview on the clipboard and opens the chosen AI site', async () => {
      await page.keyboard.press('Enter');
      await page.waitForSelector(`${sheet} .prepared-status:text-is("${COPIED}")`);
      assert.equal(clipboard(), preview);
      assert.deepEqual(readFileSync(openedFile, 'utf8').trim().split('\n'), ['https://chatgpt.com/']);
      const sent = named('ai_clipboard_send').map((entry) => entry.args);
      assert.equal(sent.length, 1);
      assert.equal(sent[0].openSite, true);
      assert.equal(typeof sent[0].requestId, 'string');
    });

    const nonce = () => preview.match(/<<<MRD:BEGIN:([^>]+)>>>/)?.[1];
    await check('pastes of the prompt, of nothing, without markers and of broken JSON keep the request', async () => {
      assert.ok(nonce(), 'the preview carries the begin marker');
      await button(page, '답 붙여 넣기').click();
      await waitFor('the prompt sentence', async () => (await alertText(page)) === PROMPT_LEFT);
      await button(page, '다시 붙여 넣기').waitFor();
      await screenshot(page, 'prepared-paste-failure');

      writeFileSync(clipboardFile, '');
      await button(page, '다시 붙여 넣기').click();
      await waitFor('the empty clipboard', async () => (await alertText(page)) === CLIPBOARD_EMPTY);

      const broken = '여기 답이에요.\n{"candidates": [{"focus": "협력", "sentences": [';
      writeFileSync(clipboardFile, broken);
      await button(page, '다시 붙여 넣기').click();
      await waitFor('the missing markers', async () => (await alertText(page)) === NO_MARKERS);
      await button(page, '표식 없이 전체 붙이기').click();
      await page.waitForSelector(`${sheet} [data-step="raw"]`);
      assert.equal(await page.inputValue(`${sheet} .prepared-text`), broken);
      assert.ok((await alertText(page)).length > 0, 'the warning is shown');
      assert.deepEqual(
        named('ai_clipboard_paste').map((entry) => entry.args.acceptWithoutMarkers),
        [undefined, undefined, undefined, true],
      );
    });

    await check('a good answer becomes a candidate with the names back, its gauge, marks and findings', async () => {
      writeFileSync(
        clipboardFile,
        [
          '네, 아래처럼 써 보았습니다.',
          `<<<MRD:BEGIN:${nonce()}>>>`,
          candidates(
            answerSentence(
              '학생A',
              preparedAnswers[0].replacements.find((row) => row.original === '이나래')?.placeholder ?? '학생B',
            ),
          ),
          `<<<MRD:END:${nonce()}>>>`,
        ].join('\n'),
      );
      await button(page, '다시 붙여 넣기').click();
      await page.waitForSelector(`${sheet} h3:text-is("받은 초안 1개")`);
      assert.equal(await page.textContent(`${sheet} .candidate .card-text`), RESTORED);
      // 30 Korean letters of three bytes, nine spaces and the full stop, against the behaviour
      // section's 900 bytes of the catalog.
      assert.equal(await page.textContent(`${sheet} .candidate .gauge-text`), '100 / 900B');
      assert.equal(await page.textContent(`${sheet} .candidate mark.lint-err`), '소논문');
      await page.waitForSelector(`${sheet} .candidate-check p:text-matches("^확인할 곳: 오류 [1-9]")`);
      assert.ok((await page.$$(`${sheet} .candidate-issues li`)).length >= 1);
      assert.equal(named('ai_draft_prepare').length, 1);
      assert.equal(named('ai_check')[0].args.input.mode, 'draft');
      // E1 is the prompt's own label: the check reads the three notes the prompt offered.
      assert.equal(named('ai_check')[0].args.input.evidenceNoteIds.length, 3);
      const findings = await page.$$eval(`${sheet} .candidate-issues li`, (items) => items.map((i) => i.textContent));
      assert.ok(!findings.some((text) => text.includes('근거 목록에 없는 번호')), JSON.stringify(findings));
      await screenshot(page, 'prepared-candidates');
    });

    await check('이걸로 넣기 saves an AI version and the record panel shows it with its dot', async () => {
      const requestId = named('ai_clipboard_send')[0].args.requestId;
      await button(page, '이걸로 넣기').click();
      await page.waitForSelector(sheet, { state: 'detached' });
      await page.waitForSelector('.notice-text:text-is("생기부에 초안을 넣었어요")');
      const draft = await core.call('draft_get', { key: { studentId: byName['김가람'].id, sectionKey: 'behavior' } });
      assert.equal(draft.current, RESTORED);
      assert.equal(draft.versions.length, 1);
      assert.deepEqual([draft.versions[0].source, draft.versions[0].aiRequestId], ['ai', requestId]);
      assert.equal(await page.inputValue(`${behavior} textarea`), RESTORED);
      assert.deepEqual(await page.$$eval(`${behavior} .draft-dot`, (dots) => dots.map((d) => d.textContent)), ['1']);
      assert.equal(await page.$(`${behavior} button:text-is("초안 쓰기")`), null);
      assert.equal(named('ai_cancel').length, 0);
    });

    await check('Escape before taking withdraws the request exactly once', async () => {
      await openBehavior(page, '박하늘');
      await page.click(`${behavior} button:text-is("초안 쓰기")`);
      await button(page, '복사하고 AI 사이트 열기').waitFor({ timeout: 20000 });
      await page.keyboard.press('Escape');
      await page.waitForSelector(sheet, { state: 'detached' });
      await waitFor('the withdrawal', async () => named('ai_cancel')[0]?.status === 200);
      const id = named('ai_cancel')[0].args.requestId;
      assert.equal(typeof id, 'string');
      await assert.rejects(core.call('ai_clipboard_paste', { requestId: id }), /REQUEST_EXPIRED/);
      assert.equal(named('ai_cancel').length, 1);
    });

    const fake = await startFake(dir);
    try {
      await check('with another provider the sheet opens, and on a narrow layout the panel closes first', async () => {
        const settings = await core.call('settings_get');
        await core.call('settings_set', {
          next: {
            ...settings,
            ai: {
              ...settings.ai,
              defaultProvider: 'openai-compat',
              openaiCompatBaseUrl: `http://127.0.0.1:${fake.port}/v1`,
            },
          },
        });
        await core.call('ai_set_secret', { providerId: 'openai-compat', key: 'sk-test-key' }).catch((error) => {
          if (!/not found/.test(String(error))) throw error;
        });
        await page.setViewportSize({ width: 1000, height: 800 });
        await page.reload();
        await page.waitForSelector('.work.ready', { timeout: 30000 });
        await setAsideStartSheet(page);
        await page.click(`.student-row:has(.student-name:text-is("최다온"))`);
        await page.click('.panel-tab');
        await page.waitForSelector('.right-panel.open');
        if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
        await page.click(`${behavior} button:text-is("초안 쓰기")`);
        await button(page, '보내기').waitFor({ timeout: 20000 });
        assert.equal(await page.$('.right-panel.open'), null);
        assert.deepEqual(leaks(await page.inputValue(`${sheet} .prepared-text`)), []);
      });

      await check('a one-shot run shows its progress, stops within 2 s and runs again', async () => {
        await button(page, '보내기').click();
        await page.waitForSelector(`${sheet} .progress-line`);
        const seconds = new Set();
        await waitFor(
          'the seconds rising',
          async () => {
            const line = await page.textContent(`${sheet} .progress-line`).catch(() => '');
            const match = line.match(/^무료 키가 쓰는 중 · (\d+)초$/);
            if (match) seconds.add(Number(match[1]));
            return seconds.size >= 3;
          },
          15000,
        );
        const seen = [...seconds];
        assert.ok(
          seen.every((value, index) => index === 0 || value > seen[index - 1]),
          seen.join(','),
        );
        await screenshot(page, 'prepared-progress');
        const stopped = Date.now();
        await button(page, '멈추기').click();
        await page.waitForSelector(`${sheet} [role="alert"]:text-is("멈췄어요.")`, { timeout: 2000 });
        assert.ok(Date.now() - stopped < 2000);
        assert.equal(await page.$('.notice.err'), null);
        await waitFor('the run answered', async () => named('ai_run')[0]?.status === 400);
        await button(page, '보내기').click();
        await page.waitForSelector(`${sheet} h3:text-is("받은 초안 1개")`, { timeout: 20000 });
        assert.equal(
          await page.textContent(`${sheet} .candidate .card-text`),
          RUN_SENTENCE.replace('학생A는', '최다온은'),
        );
        const generated = fake.bodies().filter((entry) => entry.route === 'generate');
        assert.equal(generated.length, 2);
        assert.deepEqual(
          leaks(
            fake
              .bodies()
              .map((entry) => entry.body)
              .join('\n'),
          ),
          [],
        );
        assert.ok(named('ai_check').length >= 2);
      });

      await check('closing during a run stops it first, then withdraws it', async () => {
        await button(page, '다른 초안 받기').click();
        await button(page, '보내기').waitFor({ timeout: 20000 });
        const regenerated = named('ai_draft_prepare').at(-1).args.input;
        assert.deepEqual(
          [regenerated.regenerate, regenerated.previous],
          [true, [RUN_SENTENCE.replace('학생A는', '최다온은')]],
        );
        await button(page, '보내기').click();
        await page.waitForSelector(`${sheet} .progress-line`);
        const requestId = named('ai_run').at(-1).args.requestId;
        await button(page, '닫기').click();
        await page.waitForSelector(sheet, { state: 'detached' });
        await waitFor('the stop and the withdrawal', async () => {
          const cancels = named('ai_cancel').filter((entry) => entry.args.requestId === requestId);
          return cancels.length === 2 && cancels.every((entry) => entry.status === 200);
        });
        assert.equal(named('ai_run').at(-1).status, 400);
        await assert.rejects(core.call('ai_run', { requestId }), /REQUEST_EXPIRED/);
        assert.equal(await page.$('.notice.err'), null);
      });
    } finally {
      fake.stop();
    }

    assert.deepEqual(leaks(clipboard()), []);
    const seen = await problems();
    assert.deepEqual(seen, []);
  },
  {
    // The key of the OpenAI-compatible provider, as the program keeps it (service = the program's
    // id, account = the provider id); ai_set_secret replaces it when the core has that command.
    keyring: { secrets: [['kr.mireudam.app', 'openai-compat', 'sk-test-key']] },
    env: (dir) => ({ MRD_CLIPBOARD_FILE: join(dir, 'clipboard.txt'), MRD_OPENED_URLS: join(dir, 'opened.txt') }),
  },
);
