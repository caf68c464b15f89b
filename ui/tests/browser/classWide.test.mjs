// Browser test of the page's class-wide work: the real program started headless in trial mode
// (inside a private D-Bus session with a real keyring), the NEIS fill sheet over the trial's
// sample workbooks (the file dialogs answer from MRD_DIALOG_ANSWERS, rewritten between steps) with
// the filled copy read back by the core and by SheetJS, and batch drafting in a homeroom arranged
// through the bridge with the OpenAI-compatible provider at the fake AI server: the groups, the
// run one student after another, stop, a retried failure and a rate limit that halts the run. No
// roster name may reach the fake's recorded bodies.
//
//   node classWide.test.mjs <path of the mireudam program> <path of fake_ai_server>
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';
import {
  requestLog,
  runBrowserTest,
  saveClass,
  screenshot,
  sleep,
  startFakeAi,
  waitFor,
  watch,
  wordsIn,
} from './harness.mjs';

const require = createRequire(import.meta.url);
const XLSX = require('xlsx');
const JSZip = require('jszip');
const fakeProgram = process.argv[3];

const BEHAVIOUR = '행동특성및종합의견_2학년 2반(체험).xlsx';
const CAREER = '진로활동_2학년 2반(체험).xlsx';
const SUBJECT = '과목별세부능력및특기사항_미적분Ⅰ(체험).xlsx';
const NOT_NEIS = '나이스 양식이 아니에요. 나이스에서 내려받은 엑셀 파일을 골라 주세요.';
const SAME_FILE = '원본 파일은 그대로 두어요. 다른 이름으로 저장해 주세요.';
const CHANGED = '파일 내용이 바뀌었어요. 다시 골라 주세요.';
const RATE = '무료 사용 한도(분당·하루 요청 수)를 넘었습니다. 잠시 뒤 다시 시도하거나 다른 모델을 고르세요.';
const BATCH_NOTE = '반 전체 초안에서 행동특성 및 종합의견을 썼어요.';

// The batch class: 가 and 나 have three memos each, 다 a behaviour text, 라 and 마 nothing.
const ROSTER = ['강가온', '남나래', '도다인', '류라온', '문마루'];
const [GA, NA, DA, RA] = ROSTER;
// A class in which nobody has anything to write from.
const EMPTY = '한빈솔';
const SECRET_WORDS = [...ROSTER, EMPTY, ...[...ROSTER, EMPTY].map((name) => name.slice(1))];

// An answer in the markers of the request it answers (the fake puts in the request's nonce).
const sealed = (body) => `<<<MRD:BEGIN:@NONCE@>>>\n${JSON.stringify(body)}\n<<<MRD:END:@NONCE@>>>`;
const draft = (text, delayMs = 0) => ({
  text: sealed({ text, thread: '꾸준히 배우는 학생', short: '', ask: [] }),
  ...(delayMs ? { delayMs } : {}),
});
const HELD = 120000;
const DRAFT_ANSWERS = [
  // The first run: 가, 나 (held a little so that the sheet names 나), 다.
  draft('모둠 활동에서 맡은 역할을 끝까지 해내며 친구들을 도움.'),
  draft('발표 준비를 꼼꼼히 하며 자료를 여러 번 고쳐 씀.', 4000),
  draft('학급 일에 먼저 나서며 책임감 있게 마무리함.'),
  // The stopped run: 가, then 나 held until the stop.
  draft('스스로 계획을 세워 꾸준히 실천함.'),
  draft('멈춘 뒤에 온 글이라 남지 않아요.', HELD),
  // The failing run: 가 fails once and is written on the second try; 나 meets the rate limit.
  { status: 500, body: '{"error":{"message":"upstream trouble"}}' },
  draft('친구의 말을 끝까지 듣고 자기 생각을 차분히 말함.'),
  { status: 429, body: '{"error":{"message":"rate limited"}}' },
  // The run that goes on meanwhile: 가, 나 (held while the teacher talks in 다's conversation),
  // then 다 (held while another class is opened).
  draft('맡은 일을 미루지 않고 차근차근 해냄.', 1500),
  draft('어려운 문제도 끝까지 붙들고 풀어냄.', 6000),
  draft('친구들과 의견을 모아 학급 행사를 이끎.', 3000),
];
// The interviewer's answer to the teacher's message in 다's conversation, held for 3 s.
const TURN_ANSWER = { text: sealed({ say: '고마워요. 그 장면을 기록해 둘게요.' }), delayMs: 3000 };

const tidy = (text) =>
  text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map((line) => line.replace(/[ \t\u00A0\u3000]+$/u, ''))
    .join('\n')
    .replace(/\n+$/, '');
const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const sheetText = (page) => page.locator('[role="dialog"]').innerText();
const noticeIs = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 20000 });

// Every cell of every sheet of a workbook file, "{sheet}!{cell}" -> its text.
function cellsOf(file) {
  const book = XLSX.read(readFileSync(file), { type: 'buffer' });
  const out = {};
  for (const name of book.SheetNames) {
    const sheet = book.Sheets[name];
    for (const [ref, cell] of Object.entries(sheet)) if (!ref.startsWith('!')) out[`${name}!${ref}`] = String(cell.v);
  }
  return out;
}

// A copy of a workbook with cells of its sheet rewritten in place: a text as an inline string,
// null for an empty cell; the cell's style stays.
async function editSheet(source, dest, edits) {
  const zip = await JSZip.loadAsync(readFileSync(source));
  const name = Object.keys(zip.files).find((n) => /^xl\/worksheets\/sheet\d+\.xml$/.test(n));
  let xml = await zip.file(name).async('string');
  for (const [ref, text] of Object.entries(edits)) {
    const cell = new RegExp(`<c r="${ref}"([^>]*?)(?:/>|>[\\s\\S]*?</c>)`);
    assert.ok(cell.test(xml), `${ref} in ${name}`);
    xml = xml.replace(cell, (_all, attributes) => {
      const kept = attributes.replace(/\s*t="[^"]*"/, '');
      return text === null
        ? `<c r="${ref}"${kept}/>`
        : `<c r="${ref}"${kept} t="inlineStr"><is><t>${text}</t></is></c>`;
    });
  }
  zip.file(name, xml);
  writeFileSync(dest, await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
}

async function arrangeBatch(core, port) {
  const settings = await core.call('settings_get');
  await core.call('settings_set', {
    next: {
      ...settings,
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
    // The trial's own students of 2-3 hold the first numbers.
    students: ROSTER.map((name, index) => [2, 3, 41 + index, name]),
  });
  const memo = (name, evidence) =>
    core.call('note_save', {
      input: {
        studentId: home.byName[name].id,
        date: '2026-04-01',
        domain: '행동',
        activity: '',
        evidence,
        tags: ['메모'],
        sectionKeys: [],
      },
    });
  for (const name of [GA, NA]) {
    await memo(name, '모둠 과제에서 자료 조사를 맡아 마감 전에 끝냄.');
    await memo(name, '발표 전에 자료를 세 번 고쳐 쓰며 준비함.');
    await memo(name, '쉬는 시간에 친구의 숙제를 함께 풀어 줌.');
  }
  await core.call('draft_save', {
    input: {
      studentId: home.byName[DA].id,
      sectionKey: 'behavior',
      text: '수업 시간에 질문을 자주 하며 배우려는 자세가 좋음.',
      source: 'manual',
      snapshot: false,
    },
  });
  const empty = await saveClass(core, { name: '2학년 8반', ban: 8, students: [[2, 8, 41, EMPTY]] });
  return { ...home, empty: empty.cls };
}

await runBrowserTest(
  'class-wide',
  async ({ core, tokens, launchChromium, check, dir }) => {
    assert.ok(fakeProgram, 'usage: node classWide.test.mjs <mireudam> <fake_ai_server>');
    const answers = join(dir, 'answers.json');
    const answer = (value) => writeFileSync(answers, JSON.stringify(value));
    answer({});
    const app = await core.call('app_info');
    const samples = app.trialSamples;
    assert.ok(samples && existsSync(join(samples, BEHAVIOUR)), `samples in ${samples}`);

    const fake = await startFakeAi(fakeProgram, dir, {
      persona: 'openai',
      generate: [TURN_ANSWER],
      generateIf: [
        { contains: '이 글의 줄기 한 줄', answers: DRAFT_ANSWERS },
        { contains: '[작성 기준을 찾을 대화]', answers: [{ text: sealed({ summary: '', rules: [] }) }] },
      ],
      models: [{ body: JSON.stringify({ data: [{ id: 'free/model:free', name: 'Free model' }] }) }],
      key: [{ body: JSON.stringify({ data: { label: 'test', limit: null, usage: 0, is_free_tier: true } }) }],
    });
    try {
      const batchClass = await arrangeBatch(core, fake.port);
      const browser = await launchChromium();
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      // The refusals the test provokes answer 400 and show as failed requests; so do the
      // stopped, failed and rate-limited drafting runs.
      const problems = await watch(page, [
        ...Array(5).fill(/status of 400.*\/invoke\/neis_fill/),
        /status of 400.*\/invoke\/neis_read/,
        ...Array(4).fill(/status of 400.*\/invoke\/draft_write/),
        // This core has no agent runs: the teacher's message goes on as an interviewer turn.
        /status of 400.*\/invoke\/chat_agent/,
      ]);
      const requests = requestLog(page);
      const named = (name) => requests.filter((entry) => entry.name === name);
      // Request and answer events in order, to tell what went out before what answered.
      const events = [];
      page.on('request', (r) => {
        const path = new URL(r.url()).pathname;
        if (path.startsWith('/invoke/')) events.push(`> ${decodeURIComponent(path.slice(8))}`);
      });
      page.on('response', (r) => {
        const path = new URL(r.url()).pathname;
        if (path.startsWith('/invoke/')) events.push(`< ${decodeURIComponent(path.slice(8))}`);
      });
      await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
      await page.waitForSelector('.work.ready', { timeout: 30000 });
      await page.waitForFunction(
        () => document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent === '2학년 2반',
        null,
        { timeout: 15000 },
      );
      // A sheet left open by the start (the guide) is closed.
      await sleep(1000);
      if (await page.$('[role="dialog"]')) await page.keyboard.press('Escape');

      const openFromMenu = async () => {
        await page.click('.menu-top:has-text("파일")');
        await page.click('.menu-item:has(.menu-label:text-is("내보내기"))');
        await page.click('.menu-item:has(.menu-label:text-is("나이스 양식 채우기…"))');
      };
      const sheetOpen = () => page.waitForSelector('[role="dialog"][aria-label="나이스 양식 채우기"]');
      const counts = () => page.textContent('.neis-counts');

      const students = await core.call('student_list', {});
      const classes = await core.call('class_list');
      const home = classes.find((c) => c.name === '2학년 2반');
      const math = classes.find((c) => c.kind === 'subject');

      await check('File > 내보내기 opens the behaviour sample, reads it and shows its class and counts', async () => {
        answer({ open: join(samples, BEHAVIOUR) });
        const from = events.length;
        await openFromMenu();
        await sheetOpen();
        const open = named('plugin:dialog|open').at(-1);
        assert.deepEqual(open.args.options.filters, [{ name: '엑셀 파일', extensions: ['xlsx'] }]);
        assert.equal(open.args.options.defaultPath, samples);
        assert.deepEqual(named('neis_read').at(-1).args, { path: join(samples, BEHAVIOUR) });
        const seen = events.slice(from).filter((e) => /neis_read|class_list|student_list|draft_list/.test(e));
        assert.deepEqual(seen.slice(0, 2), ['> neis_read', '< neis_read']);
        assert.deepEqual(seen.slice(2, 4).sort(), ['> class_list', '> student_list']);
        assert.deepEqual(named('draft_list').at(-1).args, { query: { classId: home.id } });
        const text = await sheetText(page);
        for (const part of [BEHAVIOUR, '행동특성 및 종합의견', '2학년 2반'])
          assert.ok(text.includes(part), `${part} in ${text}`);
        assert.equal(await counts(), '채울 8 · 글 없음 11 · 한도 넘음 1 · 확인 필요 0');
        await screenshot(page, 'class-wide-neis-open');
      });

      await check('the over-long text names its bytes; the tick fills it while the count keeps it', async () => {
        const over = await page.textContent('.neis-over li');
        assert.match(over, /^박태희 \((\d{1,3}(,\d{3})*) \/ 900B\)$/);
        assert.ok(Number(over.match(/\(([\d,]+) /)[1].replace(/,/g, '')) > 900);
        const noText = (await page.textContent('.neis-notext p')).split(', ');
        assert.equal(noText.length, 11);
        await page.click('.neis-over label:has-text("그래도 넣기")');
        assert.equal(await counts(), '채울 9 · 글 없음 11 · 한도 넘음 1 · 확인 필요 0');
        await screenshot(page, 'class-wide-neis-ticked');
        await page.click('.neis-over label:has-text("그래도 넣기")');
        assert.equal(await counts(), '채울 8 · 글 없음 11 · 한도 넘음 1 · 확인 필요 0');
      });

      await check('채워서 저장 proposes the name beside the source and writes eight texts into a copy', async () => {
        const source = join(samples, BEHAVIOUR);
        const before = sha256(source);
        const dest = join(dir, '행동특성및종합의견_2학년 2반(체험)_채움.xlsx');
        answer({ save: dest });
        await page.click('button:text-is("채워서 저장")');
        await noticeIs(page, '8칸을 채워 저장했어요: 행동특성및종합의견_2학년 2반(체험)_채움.xlsx');
        assert.equal(
          named('plugin:dialog|save').at(-1).args.options.defaultPath,
          join(samples, '행동특성및종합의견_2학년 2반(체험)_채움.xlsx'),
        );
        const fill = named('neis_fill').at(-1).args.input;
        assert.equal(fill.kind, 'behavior');
        assert.equal(fill.cells.length, 8);
        assert.equal(await page.$('[role="dialog"][aria-label="나이스 양식 채우기"]'), null);
        // The copy: the same form, the texts in column H of their rows, every other cell as before.
        const [copy, original] = [
          await core.call('neis_read', { path: dest }),
          await core.call('neis_read', { path: source }),
        ];
        assert.equal(copy.kind, 'behavior');
        assert.deepEqual(copy.rows, original.rows);
        const drafts = await core.call('draft_list', { query: { classId: home.id } });
        const textOf = (studentId) =>
          tidy(
            drafts.find((d) => d.studentId === studentId && d.sectionKey === 'behavior' && !d.classId)?.current ?? '',
          );
        const memberByNo = (no) =>
          home.memberIds.map((id) => students.find((s) => s.id === id)).find((s) => s?.no === Number(no));
        const was = cellsOf(source);
        const now = cellsOf(dest);
        const filled = new Map(fill.cells.map((c) => [c.row, c.text]));
        for (const row of original.rows) {
          if (!filled.has(row.row)) continue;
          const student = memberByNo(row.no);
          assert.equal(filled.get(row.row), textOf(student.id), `row ${row.row}`);
        }
        const sheetName = Object.keys(now)[0].split('!')[0];
        for (const [ref, value] of Object.entries(now)) {
          const [, cell] = ref.split('!');
          const rowNo = Number(cell.replace(/^[A-Z]+/, ''));
          if (cell.startsWith('H') && filled.has(rowNo)) assert.equal(value, filled.get(rowNo), ref);
          else assert.equal(value, was[ref], ref);
        }
        for (const ref of Object.keys(was)) assert.ok(ref in now, `${ref} kept`);
        assert.ok(sheetName);
        assert.equal(sha256(source), before);
      });

      await check(
        'refusals keep the sheet and its picks and write nothing; a cancelled dialog does nothing',
        async () => {
          const source = join(dir, BEHAVIOUR);
          copyFileSync(join(samples, BEHAVIOUR), source);
          answer({ open: source });
          await openFromMenu();
          await sheetOpen();
          await page.click('.neis-over label:has-text("그래도 넣기")');
          const files = () =>
            readdirSync(dir)
              .filter((f) => f.endsWith('.xlsx'))
              .sort();
          const before = files();
          answer({ save: source });
          await page.click('button:text-is("채워서 저장")');
          await noticeIs(page, SAME_FILE);
          assert.equal(await counts(), '채울 9 · 글 없음 11 · 한도 넘음 1 · 확인 필요 0');
          await screenshot(page, 'class-wide-neis-refused');
          // Inside the program's data folder, and inside the real data folder while in trial mode.
          answer({ save: join(app.dataDir, '행특_채움.xlsx') });
          await page.click('button:text-is("채워서 저장")');
          await noticeIs(page, '파일은 프로그램 자료 폴더 밖에 저장해 주세요.');
          answer({ save: join(dir, 'local', 'Mireudam', '행특_채움.xlsx') });
          await page.click('button:text-is("채워서 저장")');
          await noticeIs(page, '체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.');
          assert.ok(!existsSync(join(app.dataDir, '행특_채움.xlsx')));
          assert.ok(!existsSync(join(dir, 'local', 'Mireudam', '행특_채움.xlsx')));
          assert.equal(await counts(), '채울 9 · 글 없음 11 · 한도 넘음 1 · 확인 필요 0');
          // The source changed after it was read.
          copyFileSync(join(samples, CAREER), source);
          answer({ save: join(dir, 'changed.xlsx') });
          await page.click('button:text-is("채워서 저장")');
          await noticeIs(page, CHANGED);
          assert.ok(await page.$('[role="dialog"][aria-label="나이스 양식 채우기"]'));
          assert.deepEqual(files(), before);
          // A cancelled save dialog ends quietly.
          const fills = named('neis_fill').length;
          answer({});
          await page.click('button:text-is("채워서 저장")');
          await sleep(500);
          assert.equal(named('neis_fill').length, fills);
          await page.click('[role="dialog"] .sheet-head button:text-is("닫기")');
          // A workbook that is not a NEIS form.
          // The shelf's roster workbook, its bytes written out.
          const plain = join(dir, '2학년 2반 명렬표.xlsx');
          const shelf = await core.call('file_list');
          const roster = (Array.isArray(shelf) ? shelf : (shelf.files ?? [])).find((f) => f.name === basename(plain));
          assert.ok(roster, 'the shelf holds the roster');
          const bytes = await fetch(`${core.base}/invoke/material_range`, {
            method: 'POST',
            headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
            body: JSON.stringify({ id: roster.id, offset: 0, length: roster.size ?? 1 << 20 }),
          });
          assert.ok(bytes.ok, `material_range ${bytes.status}`);
          writeFileSync(plain, Buffer.from(await bytes.arrayBuffer()));
          answer({ open: plain });
          await openFromMenu();
          await noticeIs(page, NOT_NEIS);
          assert.equal(await page.$('[role="dialog"][aria-label="나이스 양식 채우기"]'), null);
          // A cancelled open dialog: no read, no toast.
          const reads = named('neis_read').length;
          answer({});
          await openFromMenu();
          await sleep(500);
          assert.equal(named('neis_read').length, reads);
        },
      );

      await check(
        'the class menu of 미적분Ⅰ opens that class, then the dialog; the subject sample fits it',
        async () => {
          answer({ open: join(samples, SUBJECT) });
          await page.click('button[aria-label="반 고르기"]');
          await page.click(`[role="option"][data-class-id="${math.id}"]`, { button: 'right' });
          await page.click('.ctx-menu .menu-item:has(.menu-label:text-is("나이스로 내보내기…"))');
          await sheetOpen();
          assert.equal(
            await page.textContent('button[aria-label="반 고르기"] .picker-text').then((t) => t.startsWith(math.name)),
            true,
          );
          assert.equal(await page.textContent('button[aria-label="채울 반"] .picker-text'), math.name);
          assert.match(await counts(), /^채울 \d+ · 글 없음 \d+ · 한도 넘음 \d+ · 확인 필요 0$/);
          await screenshot(page, 'class-wide-neis-subject');
          // "1/2" and "1/13" both name 김나윤: each row gets its own member's text.
          const dest = join(dir, 'subject-filled.xlsx');
          answer({ save: dest });
          await page.click('button:text-is("채워서 저장")');
          await page.waitForSelector('[role="dialog"][aria-label="나이스 양식 채우기"]', { state: 'detached' });
          const rows = (await core.call('neis_read', { path: dest })).rows;
          const [second, thirteenth] = ['1/2', '1/13'].map((no) => rows.find((r) => r.splitNo === no));
          assert.equal(second.name, '김나윤');
          assert.equal(thirteenth.name, '김나윤');
          const drafts = await core.call('draft_list', { query: { classId: math.id } });
          const textOf = (id) =>
            tidy(
              drafts.find((d) => d.studentId === id && d.sectionKey === 'subject_detail' && d.classId === math.id)
                ?.current ?? '',
            );
          const cells = cellsOf(dest);
          const sheet = Object.keys(cells)[0].split('!')[0];
          const own = [
            [second.row, math.memberIds[1]],
            [thirteenth.row, math.memberIds[12]],
          ];
          assert.ok(
            own.some(([, id]) => textOf(id) !== ''),
            'one of the two has a text',
          );
          for (const [row, id] of own) assert.equal(cells[`${sheet}!J${row}`] ?? '', textOf(id), `row ${row}`);
        },
      );

      await check(
        'a row of a student who moved away is not filled; a row without a name is settled by a pick',
        async () => {
          const moved = join(dir, '미적분 전출.xlsx');
          await editSheet(join(samples, SUBJECT), moved, { I6: '전출' });
          answer({ open: moved });
          await openFromMenu();
          await sheetOpen();
          assert.equal(await page.textContent('.neis-out h3'), '재학 아님 1');
          assert.equal(await page.textContent('.neis-out p'), '박태희');
          await screenshot(page, 'class-wide-neis-moved');
          const dest = join(dir, 'moved-filled.xlsx');
          answer({ save: dest });
          await page.click('button:text-is("채워서 저장")');
          await page.waitForSelector('[role="dialog"][aria-label="나이스 양식 채우기"]', { state: 'detached' });
          assert.ok(
            !named('neis_fill')
              .at(-1)
              .args.input.cells.some((c) => c.row === 6),
          );
          const cells = cellsOf(dest);
          const sheet = Object.keys(cells)[0].split('!')[0];
          assert.equal(cells[`${sheet}!J6`], undefined);

          const nameless = join(dir, '미적분 이름 없음.xlsx');
          await editSheet(join(samples, SUBJECT), nameless, { H4: null });
          answer({ open: nameless });
          await openFromMenu();
          await sheetOpen();
          assert.equal(await page.textContent('.neis-check h3'), '확인 필요 1');
          const picker = 'button[aria-label="1/3 학생"]';
          assert.equal(await page.textContent(`${picker} .picker-text`), '3번 김태린');
          const fillBefore = Number((await counts()).match(/^채울 (\d+)/)[1]);
          await page.click(picker);
          await page.click('[role="option"]:has(.picker-label:text-is("건너뛰기"))');
          assert.equal(Number((await counts()).match(/^채울 (\d+)/)[1]), fillBefore - 1);
          assert.match(await counts(), /확인 필요 1$/);
          await screenshot(page, 'class-wide-neis-pick');
          await page.click('[role="dialog"] .sheet-head button:text-is("닫기")');
        },
      );

      await check('a workbook with no fitting class says so and cannot be saved', async () => {
        const club = classes.find((c) => c.kind === 'club');
        await core.call('class_delete', { id: club.id });
        answer({
          open: join(
            samples,
            readdirSync(samples).find((f) => f.startsWith('동아리활동_')),
          ),
        });
        await openFromMenu();
        await sheetOpen();
        assert.equal(await page.textContent('.neis-none'), '이 양식에 맞는 반이 없어요. 먼저 반을 만들어 주세요.');
        assert.ok(await page.isDisabled('button:text-is("채워서 저장")'));
        assert.ok(await page.isDisabled('button[aria-label="채울 반"]'));
        await screenshot(page, 'class-wide-neis-no-class');
        await page.click('[role="dialog"] .sheet-head button:text-is("닫기")');
      });

      // Batch drafting in 2학년 3반.
      const byName = batchClass.byName;
      const writes = () => named('draft_write');
      const openBatchClass = async () => {
        await page.click('button[aria-label="반 고르기"]');
        await page.click(`[role="option"][data-class-id="${batchClass.cls.id}"]`);
        await page.waitForSelector('.student-row:has(.student-name:text-is("문마루"))');
        await page.click('.room-button');
        await page.waitForSelector('.chat-head .head-name:text-is("반 전체")');
      };
      const batchSheet = '[role="dialog"][aria-label="반 전체 초안"]';
      const openBatchSheet = async () => {
        await page.click('.chat-head button:text-is("반 전체 초안 한 번에")');
        await page.waitForSelector(batchSheet);
      };
      const behaviourStatus = () =>
        page.locator('.status-row:has(.status-label:text-is("행동특성 및 종합의견")) .status-count').textContent();
      const batchText = () => page.locator(batchSheet).innerText();
      const newVersions = async (name) => {
        const d = await core.call('draft_get', { key: { studentId: byName[name].id, sectionKey: 'behavior' } });
        return (d?.versions ?? []).filter((v) => v.source === 'ai').length;
      };

      await check('in a class where nobody has records, 시작 is disabled', async () => {
        await page.click('button[aria-label="반 고르기"]');
        await page.click(`[role="option"][data-class-id="${batchClass.empty.id}"]`);
        await page.waitForSelector(`.student-row:has(.student-name:text-is("${EMPTY}"))`);
        await page.click('.room-button');
        await page.waitForSelector('.chat-head .head-name:text-is("반 전체")');
        await openBatchSheet();
        const text = await batchText();
        const group = (name) =>
          page.$$eval(`${batchSheet} .batch-${name} :is(h3, p:not(.hint))`, (els) => els.map((e) => e.textContent));
        assert.deepEqual(await group('ready'), ['바로 쓸 수 있음 0명', '없음']);
        assert.deepEqual(await group('need'), ['인터뷰 필요 1명', EMPTY]);
        assert.deepEqual(await group('has'), ['이미 글이 있음 0명', '없음']);
        assert.ok(!text.includes('다시 쓰기'), text);
        assert.ok(await page.isDisabled(`${batchSheet} button:text-is("시작")`));
        await screenshot(page, 'class-wide-batch-nobody');
        await page.click(`${batchSheet} .sheet-head button:text-is("닫기")`);
      });

      await check('the batch sheet shows the three groups, the estimate and the overwrite tick', async () => {
        await openBatchClass();
        const status = await behaviourStatus();
        assert.equal(status, '글 1 · 쓸 수 있음 2');
        // The status panel's button opens the same dialog.
        answer({});
        const opens = named('plugin:dialog|open').length;
        await page.click('.class-status button:text-is("나이스 양식 채우기")');
        await waitFor('the open dialog', () => named('plugin:dialog|open').length === opens + 1);
        await openBatchSheet();
        const text = await batchText();
        for (const part of [
          '반 전체 한 번에 초안',
          '바로 쓸 수 있음 2명',
          `${GA}, ${NA}`,
          '인터뷰 필요 2명',
          `${RA}, 문마루`,
          '이미 글이 있음 1명',
          DA,
          '2명 × 1영역 = AI 호출 약 2~3번 (연결한 계정의 사용량).',
        ])
          assert.ok(text.includes(part), `${part} in ${text}`);
        await page.click(`${batchSheet} label:has-text("다시 쓰기 (이전 글은 남아요)")`);
        assert.ok((await batchText()).includes('3명 × 1영역 = AI 호출 약 3~5번'));
        await screenshot(page, 'class-wide-batch-before');
      });

      await check('시작 writes 가, 나, 다 one after another, each with its note and a new version', async () => {
        const from = writes().length;
        const order = [];
        page.on('request', (r) => {
          if (!r.url().endsWith('/invoke/draft_write')) return;
          const open = writes()
            .slice(from)
            .filter((e) => e.status === null).length;
          order.push(open);
        });
        await page.click(`${batchSheet} button:text-is("시작")`);
        await waitFor('나 being written', async () => (await batchText()).includes(`1 / 3 · ${NA} 쓰는 중`), 15000);
        await screenshot(page, 'class-wide-batch-running');
        // Closed, the run goes on; the room head's button shows it again.
        await page.click(`${batchSheet} button:text-is("닫고 계속 쓰기")`);
        await page.waitForSelector(batchSheet, { state: 'detached' });
        await openBatchSheet();
        assert.ok((await batchText()).includes('창을 닫아도 계속 씁니다.'));
        await waitFor('the end', async () => (await batchText()).includes('끝났어요. 3명의 글을 썼어요.'), 30000);
        await noticeIs(page, '반 전체 행동특성 및 종합의견 초안: 3명 썼어요.');
        const sent = writes()
          .slice(from)
          .map((e) => e.args.input);
        assert.deepEqual(
          sent.map((i) => [i.studentId, i.sectionKey, i.batch, i.mode]),
          [
            [byName[GA].id, 'behavior', true, 'new'],
            [byName[NA].id, 'behavior', true, 'new'],
            [byName[DA].id, 'behavior', true, 'again'],
          ],
        );
        assert.deepEqual(order, [1, 1, 1]);
        const text = await batchText();
        assert.ok(text.includes('기록이 없어 건너뛴 학생 2명'), text);
        // The status panel follows the new texts.
        await waitFor('the status panel', async () => (await behaviourStatus()) === '글 3 · 쓸 수 있음 0');
        // The bar's move ends.
        await sleep(500);
        await screenshot(page, 'class-wide-batch-done');
        for (const name of [GA, NA, DA]) {
          assert.equal(await newVersions(name), 1, name);
          const chat = await core.call('chat_get', { target: { kind: 'student', studentId: byName[name].id } });
          const tail = chat.messages.slice(-2);
          assert.deepEqual(
            tail.map((m) => [m.role, m.role === 'note' ? m.text : m.sectionKey]),
            [
              ['note', BATCH_NOTE],
              ['draft', 'behavior'],
            ],
            name,
          );
        }
        // A skipped student's button closes the sheet and selects the student.
        await page.click(`${batchSheet} .batch-skipped button:text-is("${RA}")`);
        await page.waitForSelector(batchSheet, { state: 'detached' });
        await page.waitForSelector(`.chat-head .head-name:text-is("${RA}")`);
      });

      await check('멈추기 cancels the student being written and keeps the one written before', async () => {
        await page.click('.room-button');
        await openBatchSheet();
        await page.click(`${batchSheet} label:has-text("다시 쓰기 (이전 글은 남아요)")`);
        const from = writes().length;
        const cancels = named('chat_cancel').length;
        await page.click(`${batchSheet} button:text-is("시작")`);
        await waitFor('나 being written', async () => (await batchText()).includes(`1 / 3 · ${NA} 쓰는 중`), 15000);
        await waitFor('나 sent', () => writes().length === from + 2);
        await page.click(`${batchSheet} button:text-is("멈추기")`);
        await waitFor('the stop', async () => (await batchText()).includes('멈췄어요. 1명의 글을 썼어요.'), 20000);
        await screenshot(page, 'class-wide-batch-stopped');
        // The key of 나's conversation, which the first run made.
        const cancelled = named('chat_cancel')
          .slice(cancels)
          .map((e) => e.args.targetKey);
        assert.equal(cancelled.length, 1);
        assert.match(cancelled[0], new RegExp(`^student:${byName[NA].id}(#|$)`));
        assert.equal(writes().length, from + 2);
        assert.equal(await newVersions(GA), 2);
        assert.equal(await newVersions(NA), 1);
        await page.click(`${batchSheet} .sheet-actions button:text-is("닫기")`);
      });

      await check('a failure is tried once more; a rate limit halts the run with its message', async () => {
        await openBatchSheet();
        await page.click(`${batchSheet} label:has-text("다시 쓰기 (이전 글은 남아요)")`);
        const from = writes().length;
        await page.click(`${batchSheet} button:text-is("시작")`);
        await waitFor('the halt', async () => (await batchText()).includes('멈췄어요.'), 30000);
        const text = await batchText();
        assert.ok(text.includes(`못 쓴 학생: ${NA} · ${RATE}`), text);
        assert.ok(text.includes('멈췄어요. 1명의 글을 썼어요.'), text);
        await screenshot(page, 'class-wide-batch-halted');
        const sent = writes()
          .slice(from)
          .map((e) => e.args.input.studentId);
        assert.deepEqual(sent, [byName[GA].id, byName[GA].id, byName[NA].id]);
        assert.equal(await newVersions(GA), 3);
        await page.click(`${batchSheet} .sheet-actions button:text-is("닫기")`);
      });

      await check(
        'the run goes on while the teacher works: a busy conversation is waited for, another class opened',
        async () => {
          await openBatchSheet();
          await page.click(`${batchSheet} label:has-text("다시 쓰기 (이전 글은 남아요)")`);
          const from = writes().length;
          await page.click(`${batchSheet} button:text-is("시작")`);
          // Roster changes wait while AI works.
          await page.click(`${batchSheet} button:text-is("닫고 계속 쓰기")`);
          await page.click('.roster-head', { button: 'right' });
          const add = page.locator('.ctx-menu .menu-item:has(.menu-label:text-is("학생 추가"))');
          assert.equal(await add.getAttribute('aria-disabled'), 'true');
          assert.equal(await add.locator('.menu-reason').innerText(), 'AI 작업 중');
          await page.keyboard.press('Escape');
          await page.waitForSelector('.ctx-menu', { state: 'detached' });
          // While 나 is written, the teacher talks in 다's conversation.
          await waitFor('나 sent', () => writes().length === from + 2, 15000);
          await page.click(`.student-row:has(.student-name:text-is("${DA}"))`);
          await page.waitForSelector(`.chat-head .head-name:text-is("${DA}")`);
          await page.fill('.composer-field', '수업 시간에 발표를 또박또박 잘했어요');
          await page.press('.composer-field', 'Enter');
          // The message goes to the agent, or to the interviewer when the agent refuses it.
          await waitFor('the turn', () => named('chat_agent').length + named('chat_turn').length > 0);
          await waitFor('다 sent', () => writes().length === from + 3, 30000);
          const turnAnswered = Math.max(events.lastIndexOf('< chat_agent'), events.lastIndexOf('< chat_turn'));
          const lastWrite = events.lastIndexOf('> draft_write');
          assert.ok(turnAnswered >= 0 && turnAnswered < lastWrite, 'the turn ended before 다 was written');
          // Another class opened mid-run: the run goes on, and its end notice opens the batch's class.
          await page.click('button[aria-label="반 고르기"]');
          await page.click(`[role="option"][data-class-id="${home.id}"]`);
          const notice =
            '.notice:not(.leaving):has(.notice-text:text-is("반 전체 행동특성 및 종합의견 초안: 3명 썼어요."))';
          await page.waitForSelector(notice, { timeout: 20000 });
          await screenshot(page, 'class-wide-batch-elsewhere');
          await page.click(`${notice} button:text-is("열기")`);
          await page.waitForFunction(
            () => document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent === '2학년 3반',
          );
          assert.deepEqual(
            writes()
              .slice(from)
              .map((e) => e.args.input.studentId),
            [byName[GA].id, byName[NA].id, byName[DA].id],
          );
        },
      );

      await check('no roster name reached the fake AI, and the page had no problems', async () => {
        const bodies = fake
          .bodies()
          .map((entry) => entry.body)
          .join('\n');
        assert.deepEqual(wordsIn(bodies, SECRET_WORDS), []);
        assert.deepEqual(await problems(), []);
      });
    } finally {
      fake.stop();
    }
  },
  {
    args: ['--trial'],
    keyring: { secrets: [['kr.mireudam.app', 'openai-compat', 'sk-test-key']] },
    env: (dir) => ({ MRD_DIALOG_ANSWERS: join(dir, 'answers.json') }),
  },
);
