// Browser test of files attached to conversations on the trial's seeded data, with the fake tool
// standing as `claude` on the program's PATH: a message sent while an attached file is still
// being added waits for it ("붙인 파일 읽는 중") and goes out with both material ids, its file chips
// stay after a reload and read "지운 파일" once a file is taken off the shelf, and no student's
// name of an attached file reaches the tool. "엑셀 표 정리해 줘" attaches the picked file to a
// general conversation; "가져오기…" waits while an AI turn runs; and the refusals: an archive from
// the real data folder in trial mode, a class changed elsewhere while its folder is renamed, and a
// conversation deleted elsewhere before its answer is saved as a file.
//
//   node files-attach.test.mjs <path of the mireudam program> <path of the fake tool>
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { requestLog, runBrowserTest, screenshot, waitFor, watch, wordsIn } from './harness.mjs';

const fakeTool = process.argv[3];
const shelf = '.right-panel .shelf';
const menu = '.ctx-menu';
const composer = '.composer-field';
const sendButton = '.composer .btn.send';
const ANSWER = '붙인 두 파일을 읽고 정리했어요.';
const STOPPED = '멈췄어요. 이미 한 일(기록, 쓴 글)은 남아 있어요.';
const REVISION_CONFLICT = '다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요.';

const head = (key) => `${shelf} .folder-head[data-folder-key="${key}"]`;
const row = (id) => `${shelf} .file-row[data-file-id="${id}"]`;
const sent = (log, name, from = 0) => log.slice(from).filter((e) => e.name === name);
const noticeIs = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 15000 });

// The fake tool's script as `claude`: its version and login answers, then one run that searches
// the files through the run's tool server and answers, then one run held until it is stopped.
const marked = (text) => `<<<MRD:BEGIN:@NONCE@>>>\n${text}\n<<<MRD:END:@NONCE@>>>`;
const out = (value) => `out ${JSON.stringify(value)}`;
const CLAUDE_SCRIPT = [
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
  `mcp-call search_files ${JSON.stringify({ query: '공학 계열' })}`,
  out({ type: 'result', subtype: 'success', is_error: false, result: marked(ANSWER) }),
  'end',
  'on-call 2',
  'mcp-init',
  'log',
  'sleep 30000',
  out({ type: 'result', subtype: 'success', is_error: false, result: marked('멈춘 뒤에 온 답') }),
  'end',
  '',
].join('\n');

// Every line the fake tool logged, parsed; and every text in them, base64 fields decoded too.
const toolCalls = (program) =>
  existsSync(`${program}.calls`)
    ? readFileSync(`${program}.calls`, 'utf8')
        .split('\n')
        .filter((line) => line.trim() !== '')
        .map((line) => JSON.parse(line))
    : [];
const runsOf = (program) => toolCalls(program).filter((call) => !['--version', 'auth'].includes(call.argv[1]));
const recordedText = (value) => {
  if (typeof value === 'string') {
    const decoded = /^[A-Za-z0-9+/]+=*$/u.test(value) ? Buffer.from(value, 'base64').toString('utf8') : '';
    return `${value}\n${decoded}`;
  }
  if (value && typeof value === 'object') return Object.values(value).map(recordedText).join('\n');
  return String(value);
};

async function menuOn(page, selector) {
  await page.click(selector, { button: 'right' });
  await page.waitForSelector(menu);
}

async function choose(page, label) {
  await page.click(`${menu} .menu-item:has(.menu-label:text-is("${label}"))`);
  await page.waitForSelector(menu, { state: 'detached' });
}

async function openFolder(page, key) {
  const folder = page.locator(head(key));
  await folder.waitFor();
  if ((await folder.getAttribute('data-open')) !== 'true') await folder.click();
  await page.waitForSelector(`${head(key)}[data-open="true"]`);
}

// The names on the file chips of the teacher's messages.
const chipNames = (page) =>
  page.$$eval('.chat-log .msg-me .file-chip', (chips) => chips.map((chip) => chip.textContent.trim()));

await runBrowserTest(
  'files-attach',
  async ({ core, tokens, launchChromium, check, dir }) => {
    assert.ok(fakeTool, 'usage: node files-attach.test.mjs <mireudam> <fake tool>');
    const claude = join(dir, 'bin', 'claude');
    writeFileSync(`${claude}.script`, CLAUDE_SCRIPT);
    const settings = await core.call('settings_get');
    await core.call('settings_set', { next: { ...settings, ai: { ...settings.ai, defaultProvider: 'claude-cli' } } });

    const classes = await core.call('class_list');
    const home = classes.find((c) => c.name === '2학년 2반');
    const club = classes.find((c) => c.name === '수학탐구부');
    const members = (await core.call('student_list', { query: { classId: home.id } })).sort((a, b) => a.no - b.no);
    const [student, classmate] = members;
    const files = await core.call('file_list');
    const noticeFile = files.find((f) => f.name === '학부모 상담 안내문.pdf');
    const noticeBytes = Buffer.from(
      await (
        await fetch(`${core.base}/invoke/material_range`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
          body: JSON.stringify({ id: noticeFile.id, offset: 0, length: noticeFile.size }),
        })
      ).arrayBuffer(),
    );
    const pdf = join(dir, '학부모 상담 안내문.pdf');
    writeFileSync(pdf, noticeBytes);
    const memo = join(dir, '상담 메모.txt');
    writeFileSync(
      memo,
      `${student.name}은 ${classmate.name}와 함께 진로 상담을 했다. 둘 다 공학 계열에 관심이 많다.\n`,
    );
    const table = join(dir, '점수표.csv');
    writeFileSync(table, '번호,점수\n1,90\n2,85\n');

    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, timezoneId: 'Asia/Seoul' });
    const page = await context.newPage();
    const refused = /status of 400/u;
    // The stopped turn, the import from the real data folder, the class saved over, and the file
    // and the attachment of a deleted conversation answer 400, which the console reports.
    const problems = await watch(page, Array(5).fill(refused));
    const log = requestLog(page);
    let promptAnswer = '';
    let prompts = 0;
    page.on('dialog', (dialog) => {
      prompts += 1;
      void dialog.accept(promptAnswer);
    });
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });

    let chatId = '';
    const addedIds = [];
    await check('a message sent while an attached file is still being added waits for it', async () => {
      await menuOn(page, `.student-row:has(.student-name:text-is("${student.name}"))`);
      await choose(page, '새 대화');
      await page.waitForSelector('.composer button:text-is("파일 붙이기"):not([disabled])');
      let chooser = page.waitForEvent('filechooser');
      await page.click('.composer button:text-is("파일 붙이기")');
      await (await chooser).setFiles(pdf);
      await page
        .locator('.attach-card:has(.attach-name:text-is("학부모 상담 안내문.pdf")) .attach-status:text-is("1쪽")')
        .waitFor({ timeout: 20000 });
      chatId = sent(log, 'chat_update')[0].args.input.id;

      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route('**/invoke/material_add', async (route) => {
        await held;
        await route.continue();
      });
      const from = log.length;
      chooser = page.waitForEvent('filechooser');
      await page.click('.composer button:text-is("파일 붙이기")');
      await (await chooser).setFiles(memo);
      await page
        .locator('.attach-card:has(.attach-name:text-is("상담 메모.txt")) .attach-status:text-is("읽는 중")')
        .waitFor({ timeout: 15000 });
      await waitFor('the held add', () => sent(log, 'material_add', from).length === 1, 20000);
      await page.fill(composer, '붙인 두 파일을 읽고 정리해 줘');
      await page.press(composer, 'Enter');
      await page.waitForSelector('.chat-log :text("붙인 파일 읽는 중")', { timeout: 10000 });
      await screenshot(page, 'files-attach-waiting');
      // The file still being added shows by its name, not as a deleted one.
      assert.deepEqual(await chipNames(page), ['학부모 상담 안내문.pdf', '상담 메모.txt']);
      assert.equal(sent(log, 'chat_agent', from).length + sent(log, 'chat_turn', from).length, 0);
      release();

      const exchange = await waitFor(
        'the exchange',
        () => log.slice(from).find((e) => ['chat_agent', 'chat_turn'].includes(e.name)),
        20000,
      );
      const stored = (await core.call('file_list')).filter(
        (f) => f.folder?.kind === 'chat' && f.folder.chatId === chatId,
      );
      for (const name of ['학부모 상담 안내문.pdf', '상담 메모.txt'])
        addedIds.push(stored.find((f) => f.name === name).id);
      assert.deepEqual(exchange.args.input.attachedFileIds, addedIds);
      await page.unroute('**/invoke/material_add');
      await page
        .locator('.chat-log .msg-ai:not(.pending) .answer-text', { hasText: ANSWER })
        .waitFor({ timeout: 30000 });
      assert.ok(!JSON.stringify(log.slice(from).map((e) => e.args)).includes('local:'));
      const saved = await core.call('chat_get', { target: exchange.args.input.target });
      assert.ok(!JSON.stringify(saved).includes('local:'), JSON.stringify(saved).slice(0, 400));
      assert.deepEqual(await chipNames(page), ['학부모 상담 안내문.pdf', '상담 메모.txt']);

      await page.reload();
      await page.waitForSelector('.work.ready', { timeout: 30000 });
      await page.click(`[data-ctx="thread"][data-chat-id="${chatId}"]`);
      await page.locator('.chat-log .answer-text', { hasText: ANSWER }).waitFor({ timeout: 15000 });
      await waitFor('the chips after a reload', async () => (await chipNames(page)).length === 2);
      assert.deepEqual(await chipNames(page), ['학부모 상담 안내문.pdf', '상담 메모.txt']);
      await screenshot(page, 'files-attach-sent');
    });

    await check('the attached text reached the tool with its students\u2019 names masked', async () => {
      const runs = runsOf(claude);
      assert.equal(runs.length, 1);
      const text = recordedText(runs[0]);
      assert.ok(text.includes('공학 계열에 관심이 많다'), 'the attached text went out');
      assert.match(text, /학생[A-Z]+[은는] 학생[A-Z]+[과와] 함께 진로 상담을 했다/u);
      const names = [student.name, classmate.name, student.name.slice(1), classmate.name.slice(1)];
      assert.deepEqual(wordsIn(text, names), []);
    });

    await check('"가져오기…" is disabled with "AI 작업 중" while a turn runs', async () => {
      await page.fill(composer, '다시 정리해 줘');
      await page.press(composer, 'Enter');
      await page.waitForSelector(`${sendButton}:text-is("멈추기")`, { timeout: 10000 });
      await waitFor('the held run', () => runsOf(claude)[1], 20000);
      await page.click('.menu-top:has-text("파일")');
      const item = page.locator('.menu-item:has(.menu-label:text-is("가져오기…"))');
      await item.waitFor();
      assert.equal(await item.getAttribute('aria-disabled'), 'true');
      assert.equal(await item.locator('.menu-reason').innerText(), 'AI 작업 중');
      await screenshot(page, 'files-attach-import-busy');
      const from = log.length;
      await item.click({ force: true });
      await page.keyboard.press('Escape');
      await page.waitForSelector('.menu-item:has(.menu-label:text-is("가져오기…"))', { state: 'detached' });
      assert.equal(prompts, 0);
      assert.equal(sent(log, 'import_zip', from).length, 0);
      await page.click(sendButton);
      await waitFor(
        'the stop note',
        async () =>
          (await page.$$eval('.chat-log .msg-note span', (all) => all.map((s) => s.textContent.trim()))).at(-1) ===
          STOPPED,
        15000,
      );
    });

    await check('a file taken off the shelf reads "지운 파일" on the sent message', async () => {
      await page.click('.right-tab:text-is("보관함")');
      await openFolder(page, `chat:${chatId}`);
      await menuOn(page, row(addedIds[1]));
      await choose(page, '목록에서 빼기');
      await page.waitForSelector(row(addedIds[1]), { state: 'detached' });
      await waitFor('the gone chip', async () => (await chipNames(page)).includes('지운 파일'));
      assert.deepEqual(await chipNames(page), ['학부모 상담 안내문.pdf', '지운 파일']);
      await screenshot(page, 'files-attach-gone-chip');
    });

    await check('a long conversation title leaves its folder\u2019s tag and note on one line each', async () => {
      // The trial's own conversation of the student, titled by its first long message.
      const career = (await core.call('chat_list', { classId: home.id })).find(
        (c) => c.target?.studentId === student.id && c.id !== chatId,
      );
      await page.click(`[data-ctx="thread"][data-chat-id="${career.id}"]`);
      await page.waitForSelector('.chat-head:has-text("진로활동 초안 써 줘")');
      await page.click('.right-tab:text-is("보관함")');
      const folder = page.locator(head(`chat:${career.id}`));
      await folder.waitFor();
      await screenshot(page, 'files-attach-long-folder');
      for (const part of ['.folder-tag', '.folder-note']) {
        const lines = await folder.locator(part).evaluate((el) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
        });
        assert.equal(lines, 1, part);
      }
    });

    await check('"엑셀 표 정리해 줘" attaches the picked file to a general conversation', async () => {
      await page.click('.chat-head');
      await page.keyboard.press('Control+n');
      await page.waitForSelector('.start-title:text-is("무엇을 할까요?")');
      const from = log.length;
      const chooser = page.waitForEvent('filechooser');
      await page.click('button:has-text("엑셀 표 정리해 줘")');
      await (await chooser).setFiles(table);
      await page.waitForSelector('.attach-card .attach-name:text-is("점수표.csv")', { timeout: 20000 });
      await waitFor('the add', () => sent(log, 'material_add', from).some((e) => e.status === 200), 20000);
      const save = sent(log, 'chat_save', from)[0];
      assert.equal(save.args.input.target.kind, 'general');
      const add = sent(log, 'material_add', from)[0].args;
      assert.deepEqual(add.input.folder, { kind: 'chat', chatId: save.args.input.target.chatId });
      assert.equal(await page.locator('[role="dialog"][aria-label="개인정보가 들어 있나요?"]').count(), 0);
      await screenshot(page, 'files-attach-excel');
    });

    await check('in trial mode an archive in the real data folder is refused', async () => {
      const real = join(dir, 'local', 'Mireudam');
      mkdirSync(real, { recursive: true });
      const archive = join(real, '내보낸 자료.zip');
      await core.call('export_zip', { input: { path: join(dir, '체험 자료.zip') } });
      copyFileSync(join(dir, '체험 자료.zip'), archive);
      const before = await core.call('class_list');
      promptAnswer = archive;
      await page.click('.menu-top:has-text("파일")');
      await page.click('.menu-item:has(.menu-label:text-is("가져오기…"))');
      await noticeIs(page, '체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.');
      assert.deepEqual(await core.call('class_list'), before);
    });

    await check('a class changed elsewhere keeps its folder\u2019s name field with the revision sentence', async () => {
      await page.click(`.student-row:has(.student-name:text-is("${student.name}"))`);
      await page.click('.right-tab:text-is("보관함")');
      await page.waitForSelector(head(`class:${club.id}`));
      await page.focus(head(`class:${club.id}`));
      await page.keyboard.press('F2');
      const field = page.locator(`${shelf} input[aria-label="반 이름"]`);
      await field.waitFor();
      const current = (await core.call('class_list')).find((c) => c.id === club.id);
      await core.call('class_save', { input: { ...current, name: '수학탐구부 (다른 곳)', expectedRev: current.rev } });
      await field.fill('수학탐구 동아리');
      await field.press('Enter');
      await page.waitForSelector(`${shelf} .folder-head .error-text:text-is("${REVISION_CONFLICT}")`);
      await screenshot(page, 'files-attach-class-conflict');
      // The field and its sentence stay inside the shelf, the sentence wrapped.
      const tree = await page.locator(`${shelf} .shelf-tree`).boundingBox();
      for (const part of ['input[aria-label="반 이름"]', '.folder-head .error-text']) {
        const box = await page.locator(`${shelf} ${part}`).boundingBox();
        assert.ok(box.x >= tree.x && box.x + box.width <= tree.x + tree.width + 0.5, `${part}: ${JSON.stringify(box)}`);
      }
      await field.press('Escape');
      assert.equal((await core.call('class_list')).find((c) => c.id === club.id).name, '수학탐구부 (다른 곳)');
    });

    await check(
      'a conversation deleted elsewhere takes neither its answer as a file nor a new attachment',
      async () => {
        await page.click(`[data-ctx="thread"][data-chat-id="${chatId}"]`);
        const button = page.locator('.answer-foot button:text-is("파일로 저장")').first();
        await button.waitFor({ timeout: 15000 });
        await core.call('chat_delete', { input: { id: chatId, files: 'move' } });
        const before = (await core.call('file_list')).length;
        const from = log.length;
        await button.click();
        await noticeIs(page, '대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.');
        assert.equal(sent(log, 'file_from_text', from).length, 1);
        assert.equal((await core.call('file_list')).length, before);

        // A file attached to it now cannot be added: its card goes and its upload is discarded.
        const attaching = log.length;
        const chooser = page.waitForEvent('filechooser');
        await page.click('.composer button:text-is("파일 붙이기")');
        await (await chooser).setFiles(table);
        await noticeIs(page, '대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.');
        await page.waitForSelector('.attach-card', { state: 'detached' });
        const token = sent(log, 'upload_begin', attaching)[0];
        assert.ok(token, 'the file was uploaded');
        assert.equal(sent(log, 'material_add', attaching).at(-1).status, 400);
        await waitFor('the discard', () => sent(log, 'upload_discard', attaching).length === 1);
        assert.equal((await core.call('file_list')).length, before);
      },
    );

    await check('no console error, page error or policy violation', async () => {
      assert.deepEqual(await problems(), []);
    });
  },
  {
    args: ['--trial'],
    // The fake tool as `claude` in a folder of the program's PATH.
    env: (dir) => {
      const bin = join(dir, 'bin');
      mkdirSync(bin, { recursive: true });
      copyFileSync(fakeTool, join(bin, 'claude'));
      chmodSync(join(bin, 'claude'), 0o755);
      return { PATH: bin, MRD_DIALOG_ANSWERS: join(dir, 'dialog.json') };
    },
  },
);
