// Browser test of keeping the shelf in order, on the trial's seeded files: renaming files and
// folders in place (F2), moving files by dragging them onto a folder head and through the move
// sheet, saving a version to the PC through the save dialog, going back to an earlier version,
// the personal flag, and the file, folder and files-pane menus.
//
//   node files-actions.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { requestLog, runBrowserTest, screenshot, sleep, waitFor, watch } from './harness.mjs';

const shelf = '.right-panel .shelf';
const menu = '.ctx-menu';
const moveSheet = '[role="dialog"][aria-label="옮기기"]';
const FILE_NAME_REFUSED = '/ \\ : * ? " < > | 는 파일 이름에 쓸 수 없어요.';

const head = (key) => `${shelf} .folder-head[data-folder-key="${key}"]`;
const row = (id) => `${shelf} .file-row[data-file-id="${id}"]`;
const noticeIs = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 10000 });
const itemLabels = (page) =>
  page.$$eval(`${menu} .menu-item .menu-label, ${menu} [role="separator"]`, (items) =>
    items.map((item) => (item.getAttribute('role') === 'separator' ? '—' : item.textContent)),
  );
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function openFolder(page, key) {
  const folder = page.locator(head(key));
  await folder.waitFor();
  if ((await folder.getAttribute('data-open')) !== 'true') await folder.click();
  await page.waitForSelector(`${head(key)}[data-open="true"]`);
}

async function closeFolder(page, key) {
  const folder = page.locator(head(key));
  if ((await folder.getAttribute('data-open')) === 'true') await folder.click();
  await page.waitForSelector(`${head(key)}[data-open="false"]`);
}

async function menuOn(page, selector) {
  await page.click(selector, { button: 'right' });
  await page.waitForSelector(menu);
}

async function choose(page, label) {
  await page.click(`${menu} .menu-item:has(.menu-label:text-is("${label}"))`);
  await page.waitForSelector(menu, { state: 'detached' });
}

// Drags a row onto a folder head with the mouse, the head lit while the pointer is over it.
async function dragOnto(page, from, to, shot) {
  await page.locator(to).scrollIntoViewIfNeeded();
  await page.locator(from).hover();
  await page.mouse.down();
  const box = await page.locator(to).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 5 });
  await page.mouse.move(box.x + box.width / 2 + 2, box.y + box.height / 2, { steps: 2 });
  const lit = await page.locator(to).evaluate((el) => el.closest('.folder')?.hasAttribute('data-drop-over') ?? false);
  if (shot) await screenshot(page, shot);
  await page.mouse.up();
  return lit;
}

const sent = (log, name, from = 0) => log.slice(from).filter((e) => e.name === name);

await runBrowserTest(
  'files-actions',
  async ({ core, tokens, launchChromium, check, dir }) => {
    const answers = join(dir, 'dialog.json');
    const info = await core.call('app_info');
    const classes = await core.call('class_list');
    const classOf = (name) => classes.find((c) => c.name === name);
    const files = await core.call('file_list');
    const fileOf = (name) => files.find((f) => f.name === name);
    const home = classOf('2학년 2반');
    const calculus = classOf('미적분Ⅰ');
    const club = classOf('수학탐구부');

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
    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, timezoneId: 'Asia/Seoul' });
    const page = await context.newPage();
    // The core's refusals (three saves; a rename, a move, a save and a flag change of a deleted
    // file) answer 400, which the console reports.
    const problems = await watch(page, Array(7).fill(/status of 400/u));
    const log = requestLog(page);
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await page.click('.right-tab:text-is("보관함")');
    await page.waitForSelector(shelf);

    await check('F2 renames a file in place, keeping its extension and refusing bad names', async () => {
      const plan = fileOf('수학탐구부 활동 계획서.hwpx');
      await openFolder(page, `class:${club.id}`);
      await page.focus(row(plan.id));
      await page.keyboard.press('F2');
      const field = page.locator(`${row(plan.id)} input[aria-label="파일 이름"]`);
      await field.waitFor();
      assert.equal(await field.inputValue(), '수학탐구부 활동 계획서');
      await screenshot(page, 'files-actions-rename');
      await field.fill('결과');
      let from = log.length;
      await field.press('Enter');
      await page.waitForSelector(`${row(plan.id)} .file-name:text-is("결과.hwpx")`);
      assert.deepEqual(
        sent(log, 'file_rename', from).map((e) => e.args.input),
        [{ id: plan.id, name: '결과.hwpx' }],
      );
      await page.focus(row(plan.id));
      await page.keyboard.press('F2');
      await field.fill('결과.HWPX');
      from = log.length;
      await field.press('Enter');
      await page.waitForSelector(`${row(plan.id)} .file-name:text-is("결과.HWPX")`);
      assert.deepEqual(
        sent(log, 'file_rename', from).map((e) => e.args.input.name),
        ['결과.HWPX'],
      );
      await page.focus(row(plan.id));
      await page.keyboard.press('F2');
      await field.fill('a/b');
      from = log.length;
      await field.press('Enter');
      await page.waitForSelector(`${row(plan.id)} .error-text`);
      assert.equal(await page.locator(`${row(plan.id)} .error-text`).innerText(), FILE_NAME_REFUSED);
      await field.fill('   ');
      await field.press('Enter');
      await page.waitForSelector(`${row(plan.id)} .error-text:text-is("이름을 적어 주세요.")`);
      await field.press('Escape');
      await field.waitFor({ state: 'detached' });
      assert.equal(sent(log, 'file_rename', from).length, 0);
    });

    await check('a name is refused only beside a file of the same folder', async () => {
      const career = fileOf('진로활동_2학년 2반(체험).xlsx');
      const roster = fileOf('2학년 2반 명렬표.xlsx');
      await openFolder(page, 'shared');
      await page.focus(row(career.id));
      await page.keyboard.press('F2');
      const field = page.locator(`${row(career.id)} input[aria-label="파일 이름"]`);
      await field.fill('자율·자치활동_2학년 2반(체험)');
      let from = log.length;
      await field.press('Enter');
      await page.waitForSelector(`${row(career.id)} .error-text:text-is("같은 이름이 이미 있어요.")`);
      await field.press('Escape');
      assert.equal(sent(log, 'file_rename', from).length, 0);

      await openFolder(page, `class:${home.id}`);
      await page.focus(row(roster.id));
      await page.keyboard.press('F2');
      const other = page.locator(`${row(roster.id)} input[aria-label="파일 이름"]`);
      await other.fill('자율·자치활동_2학년 2반(체험)');
      from = log.length;
      await other.press('Enter');
      await page.waitForSelector(`${row(roster.id)} .file-name:text-is("자율·자치활동_2학년 2반(체험).xlsx")`);
      assert.deepEqual(
        sent(log, 'file_rename', from).map((e) => e.args.input.name),
        ['자율·자치활동_2학년 2반(체험).xlsx'],
      );
    });

    await check('F2 on a class folder renames the class with its revision; the shared folder has none', async () => {
      await page.focus(head(`class:${calculus.id}`));
      await page.keyboard.press('F2');
      const field = page.locator(`${shelf} input[aria-label="반 이름"]`);
      await field.waitFor();
      await field.fill('미적분Ⅰ A');
      let from = log.length;
      await field.press('Enter');
      await page.waitForSelector(`${head(`class:${calculus.id}`)} .folder-label:text-is("미적분Ⅰ A")`);
      const saves = sent(log, 'class_save', from);
      assert.equal(saves.length, 1);
      assert.equal(saves[0].args.input.name, '미적분Ⅰ A');
      assert.equal(saves[0].args.input.expectedRev, calculus.rev);
      await page.click('button[aria-label="반 고르기"]');
      await page.waitForSelector('[role="option"] .picker-label:has-text("미적분Ⅰ A")');
      await page.keyboard.press('Escape');

      await page.focus(head(`class:${calculus.id}`));
      await page.keyboard.press('F2');
      await field.fill('2학년 2반');
      from = log.length;
      await field.press('Enter');
      await page.waitForSelector(`${shelf} .folder-head .error-text:text-is("같은 이름이 이미 있어요.")`);
      await field.press('Escape');
      assert.equal(sent(log, 'class_save', from).length, 0);

      await page.focus(head('shared'));
      await page.keyboard.press('F2');
      await sleep(300);
      assert.equal(await page.locator(`${shelf} .name-field`).count(), 0);
    });

    const counselling = fileOf('2학기 상담 기록.txt');
    await check('a row dragged onto a folder head moves there; the move sheet moves it back', async () => {
      const recordLine = '.right-panel .record-file-name:text-is("반 자료에서 2학기 상담 기록.txt")';
      const recordShows = async (shown) => {
        await page.click('.right-tabs .right-tab >> nth=0');
        await page.waitForSelector(recordLine, { state: shown ? 'visible' : 'detached', timeout: 10000 });
        await page.click('.right-tab:text-is("보관함")');
        await page.waitForSelector(shelf);
      };
      await page.click('.student-row:has(.student-name:text-is("강시율"))');
      await recordShows(true);
      // Room for both folders on the shelf.
      await closeFolder(page, 'shared');
      await closeFolder(page, `class:${calculus.id}`);
      await openFolder(page, `class:${home.id}`);
      await openFolder(page, `class:${club.id}`);
      let from = log.length;
      const lit = await dragOnto(page, row(counselling.id), head(`class:${club.id}`), 'files-actions-drag');
      assert.ok(lit, 'the folder head lights up');
      await waitFor('the move', () => sent(log, 'file_move', from).length === 1);
      assert.deepEqual(sent(log, 'file_move', from)[0].args.input, {
        id: counselling.id,
        folder: { kind: 'class', classId: club.id },
      });
      await page.waitForSelector(
        `${shelf} [data-drop-folder="class:${club.id}"] ${row(counselling.id).slice(shelf.length + 1)}`,
      );
      await recordShows(false);

      await menuOn(page, row(counselling.id));
      await choose(page, '옮기기…');
      await page.waitForSelector(moveSheet);
      assert.equal(await page.locator(`${moveSheet} .move-file`).innerText(), '「2학기 상담 기록.txt」');
      const options = await page.$$eval(`${moveSheet} [role="option"]`, (all) =>
        all.map((o) => [o.querySelector('.move-label').textContent, o.querySelector('.move-here') !== null]),
      );
      assert.deepEqual(
        options
          .slice(0, 4)
          .map(([label]) => label)
          .slice(0, 1),
        ['공용'],
      );
      const labels = options.map(([label]) => label);
      for (const name of ['2학년 2반', '수학탐구부']) assert.ok(labels.includes(name), labels.join(', '));
      assert.ok(
        labels.some((l) => l.startsWith('미적분Ⅰ A')),
        labels.join(', '),
      );
      assert.ok(
        labels.some((l) => l.startsWith('대화 · ')),
        labels.join(', '),
      );
      assert.deepEqual(
        options.filter(([, here]) => here).map(([label]) => label),
        ['수학탐구부'],
      );
      assert.ok(await page.locator(`${moveSheet} button:text-is("옮기기")`).isDisabled());
      await screenshot(page, 'files-actions-move-sheet');
      await page.click(`${moveSheet} [role="option"]:has(.move-label:text-is("2학년 2반"))`);
      from = log.length;
      await page.click(`${moveSheet} button:text-is("옮기기")`);
      await page.waitForSelector(moveSheet, { state: 'detached' });
      await waitFor('the move back', () => sent(log, 'file_move', from).length === 1);
      assert.deepEqual(sent(log, 'file_move', from)[0].args.input.folder, { kind: 'class', classId: home.id });
      await page.waitForSelector(
        `${shelf} [data-drop-folder="class:${home.id}"] > .folder-body > ${row(counselling.id).slice(shelf.length + 1)}`,
      );
      await recordShows(true);

      await menuOn(page, row(counselling.id));
      await choose(page, '옮기기…');
      await page.keyboard.press('Escape');
      await page.waitForSelector(moveSheet, { state: 'detached' });

      from = log.length;
      await dragOnto(page, row(counselling.id), head(`class:${home.id}`));
      await sleep(500);
      assert.equal(sent(log, 'file_move', from).length, 0, 'a drop on its own folder sends nothing');
    });

    await check('a file moved into the open class gets its text read and its students counted', async () => {
      const scores = fileOf('미적분Ⅰ 수행평가 점수.csv');
      await openFolder(page, `class:${calculus.id}`);
      const from = log.length;
      await dragOnto(page, row(scores.id), head(`class:${home.id}`));
      await waitFor('the text read', () => sent(log, 'material_text', from).length >= 1);
      assert.deepEqual(
        log
          .slice(from)
          .filter((e) => ['file_move', 'material_text'].includes(e.name))
          .map((e) => e.name),
        ['file_move', 'material_text'],
      );
      assert.equal(sent(log, 'material_text', from)[0].args.id, scores.id);
      const meta = await page.locator(`${row(scores.id)} .file-meta`).innerText();
      const count = Number(/학생 (\d+)명/u.exec(meta)?.[1] ?? 0);
      assert.ok(count >= 8, meta);
    });

    const letter = fileOf('가정통신문_학부모 상담 주간.docx');
    await check('a version is saved to the PC through the save dialog, and the core refuses bad places', async () => {
      await openFolder(page, 'shared');
      const target = join(dir, '저장한 통신문.docx');
      writeFileSync(answers, JSON.stringify({ save: target }));
      let from = log.length;
      await menuOn(page, row(letter.id));
      await choose(page, 'PC에 저장…');
      await noticeIs(page, 'PC에 저장했어요.');
      const dialog = sent(log, 'plugin:dialog|save', from)[0];
      assert.equal(
        dialog.args.options.defaultPath,
        join(info.trialExports, '가정통신문_학부모 상담 주간_고친파일1.docx'),
      );
      assert.deepEqual(dialog.args.options.filters, [{ name: 'DOCX 파일', extensions: ['docx'] }]);
      assert.deepEqual(sent(log, 'file_export', from)[0].args.input, { id: letter.id, n: 2, path: target });
      const current = letter.versions.find((v) => v.n === 2);
      const stored = Buffer.from(
        await (
          await fetch(`${core.base}/invoke/material_range`, {
            method: 'POST',
            headers: { 'content-type': 'application/json', 'x-window-token': tokens.tokens.main },
            body: JSON.stringify({ id: letter.id, offset: 0, length: current.size }),
          })
        ).arrayBuffer(),
      );
      assert.equal(sha256(readFileSync(target)), sha256(stored));

      writeFileSync(answers, JSON.stringify({ save: null }));
      from = log.length;
      await menuOn(page, row(letter.id));
      await choose(page, 'PC에 저장…');
      await waitFor('the dialog', () => sent(log, 'plugin:dialog|save', from).length === 1);
      await sleep(300);
      assert.equal(sent(log, 'file_export', from).length, 0);

      for (const [path, said] of [
        [join(info.dataDir, '안에.docx'), '파일은 프로그램 자료 폴더 밖에 저장해 주세요.'],
        [join(dir, '글.txt'), '파일 형식이 달라요. .docx 파일로 저장해 주세요.'],
        [
          join(dir, '없는 폴더', '통신문.docx'),
          `저장할 폴더를 찾을 수 없습니다: ${join(dir, '없는 폴더', '통신문.docx')}`,
        ],
      ]) {
        writeFileSync(answers, JSON.stringify({ save: path }));
        await menuOn(page, row(letter.id));
        await choose(page, 'PC에 저장…');
        await noticeIs(page, said);
        assert.ok(!existsSync(path), path);
      }
    });

    await check('going back to an earlier version adds a version and offers the two before it', async () => {
      await menuOn(page, row(letter.id));
      let labels = await itemLabels(page);
      assert.deepEqual(
        labels.filter((l) => l.endsWith('되돌리기')),
        ['원래 파일로 되돌리기'],
      );
      const from = log.length;
      await choose(page, '원래 파일로 되돌리기');
      await noticeIs(page, '원래 파일로 되돌렸어요.');
      assert.deepEqual(sent(log, 'file_restore', from)[0].args.input, { id: letter.id, n: 1 });
      assert.ok((await core.call('material_text', { id: letter.id })).includes('11월 4일(수)'));
      await page.waitForSelector(`${row(letter.id)} .file-meta:has-text("2번째 고친 파일 · 원래 파일로 되돌림")`);
      await menuOn(page, row(letter.id));
      labels = await itemLabels(page);
      assert.deepEqual(
        labels.filter((l) => l.endsWith('되돌리기')),
        ['첫 번째 고친 파일로 되돌리기', '원래 파일로 되돌리기'],
      );
      await page.keyboard.press('Escape');
    });

    await check('the personal flag flips with its notice and the row mark', async () => {
      const board = fileOf('미적분Ⅰ 판서 (10월 28일).png');
      await openFolder(page, `class:${calculus.id}`);
      await menuOn(page, row(board.id));
      let from = log.length;
      await choose(page, '개인정보 없음으로 바꾸기');
      await noticeIs(page, '이 파일은 가리지 않고 그대로 보내요.');
      assert.deepEqual(sent(log, 'file_set_personal', from)[0].args, { id: board.id, personal: false });
      await page.waitForSelector(`${row(board.id)} .file-meta:has-text("가리지 않음")`);
      await menuOn(page, row(board.id));
      from = log.length;
      await choose(page, '개인정보 있음으로 바꾸기');
      await noticeIs(page, '이 파일은 이름을 가려서 보내요.');
      assert.deepEqual(sent(log, 'file_set_personal', from)[0].args, { id: board.id, personal: true });
      await waitFor(
        'the mark gone',
        async () => !(await page.locator(`${row(board.id)} .file-meta`).innerText()).includes('가리지 않음'),
      );
    });

    await check('the menus: Shift+F10 on a row, the folder and files-pane menus, removing a file', async () => {
      await page.focus(row(letter.id));
      await page.keyboard.press('Shift+F10');
      await page.waitForSelector(menu);
      const box = await page.locator(row(letter.id)).boundingBox();
      const at = await page.locator(menu).boundingBox();
      assert.ok(Math.abs(at.x - (box.x + Math.min(24, box.width / 2))) <= 1, `${at.x} vs ${box.x}`);
      assert.ok(Math.abs(at.y - (box.y + box.height / 2)) <= 1, `${at.y} vs ${box.y}`);
      assert.deepEqual(await itemLabels(page), [
        '열기',
        '원본 열기',
        '읽은 글 보기',
        '—',
        '이름 바꾸기',
        '옮기기…',
        'PC에 저장…',
        '첫 번째 고친 파일로 되돌리기',
        '원래 파일로 되돌리기',
        '개인정보 없음으로 바꾸기',
        '—',
        '목록에서 빼기',
      ]);
      await screenshot(page, 'files-actions-file-menu');
      await page.keyboard.press('Escape');

      const general = await core
        .call('chat_list', {})
        .then((chats) => chats.find((c) => c.title === '상담 안내문 줄이기'));
      await openFolder(page, 'group:일반 대화');
      await menuOn(page, head(`chat:${general.id}`));
      let labels = await itemLabels(page);
      assert.ok(labels.includes('대화 열기') && labels.includes('이름 바꾸기'), labels.join(', '));
      await choose(page, '대화 열기');
      await page.waitForSelector('.chat-head:has-text("상담 안내문 줄이기")', { timeout: 10000 });
      for (const key of ['shared', 'group:일반 대화']) {
        await menuOn(page, head(key));
        labels = await itemLabels(page);
        assert.ok(!labels.includes('이름 바꾸기'), `${key}: ${labels.join(', ')}`);
        await page.keyboard.press('Escape');
      }
      await openFolder(page, `chat:${general.id}`);
      const notice = files.find((f) => f.folder?.kind === 'chat' && f.folder.chatId === general.id);
      await menuOn(page, row(notice.id));
      assert.ok((await itemLabels(page)).includes('목록에서 빼기'));
      await page.keyboard.press('Escape');

      const names = () =>
        page.$$eval(`${shelf} [data-drop-folder="shared"] .file-name`, (all) => all.map((n) => n.textContent));
      const before = await names();
      await menuOn(page, `${shelf} .shelf-foot`);
      await page.click(`${menu} [role="menuitemradio"]:has(.menu-label:text-is("이름 순"))`);
      await waitFor('the name order', async () => {
        const now = await names();
        return now.join('|') === [...before].sort((a, b) => a.localeCompare(b, 'ko', { numeric: true })).join('|');
      });
      await menuOn(page, `${shelf} .shelf-foot`);
      await page.click(`${menu} [role="menuitemradio"]:has(.menu-label:text-is("넣은 순"))`);
      await waitFor('the added order', async () => (await names()).join('|') === before.join('|'));

      const from = log.length;
      await menuOn(page, row(notice.id));
      await choose(page, '목록에서 빼기');
      await page.waitForSelector(row(notice.id), { state: 'detached' });
      assert.deepEqual(sent(log, 'material_delete', from)[0].args, { id: notice.id });
    });

    await check(
      'a file deleted meanwhile leaves the core\u2019s sentence in the name field and as the toast of a move, a save and a flag change',
      async () => {
        const gone = fileOf('행동특성및종합의견_2학년 2반(체험).xlsx');
        await openFolder(page, 'shared');
        await core.call('material_delete', { id: gone.id });
        const missing = '자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.';
        await page.focus(row(gone.id));
        await page.keyboard.press('F2');
        const field = page.locator(`${row(gone.id)} input[aria-label="파일 이름"]`);
        await field.fill('다른 이름');
        await field.press('Enter');
        await page.waitForSelector(`${row(gone.id)} .error-text:text-is("${missing}")`);
        await field.press('Escape');
        await menuOn(page, row(gone.id));
        await choose(page, '옮기기…');
        await page.click(`${moveSheet} [role="option"]:has(.move-label:text-is("2학년 2반"))`);
        await page.click(`${moveSheet} button:text-is("옮기기")`);
        await noticeIs(page, missing);
        // Its save to the PC and its flag change give the same toast and write nothing.
        const target = join(dir, '지운 파일.xlsx');
        writeFileSync(answers, JSON.stringify({ save: target }));
        for (const item of ['PC에 저장…', '개인정보 없음으로 바꾸기']) {
          await page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${missing}")`, { state: 'detached' });
          await menuOn(page, row(gone.id));
          await choose(page, item);
          await noticeIs(page, missing);
        }
        assert.ok(!existsSync(target));
        assert.equal(await page.locator(row(gone.id)).count(), 1, 'the shelf is otherwise unchanged');
      },
    );

    await check('the trial homeroom offers no example files', async () => {
      assert.equal(await page.locator(`${shelf} button:text-is("예시 자료 3개 넣기")`).count(), 0);
    });

    await check(
      'an answer is saved as a Word file in its conversation folder, and as Excel from its menu',
      async () => {
        await page.click('.student-row:has(.student-name:text-is("강시율"))');
        const button = page.locator('.answer-foot button:text-is("파일로 저장")').first();
        await button.waitFor({ timeout: 15000 });
        let from = log.length;
        await button.click();
        const name = '진로 탐색 주간 발표와 직업인 특강 기록을 바탕으로 진';
        await noticeIs(page, `${name}.docx를 이 대화 폴더에 저장했어요.`);
        const made = sent(log, 'file_from_text', from);
        assert.equal(made.length, 1);
        assert.equal(made[0].args.input.name, name);
        assert.equal(made[0].args.input.format, 'docx');
        assert.ok(
          made[0].args.input.text.startsWith(
            '진로 탐색 주간 발표와 직업인 특강 기록을 바탕으로 진로활동 초안을 썼어요.',
          ),
        );
        assert.equal(sent(log, 'material_text', from).length, 0);
        await page.click('.notice button:text-is("보관함")');
        const word = (await core.call('file_list')).find((f) => f.name === `${name}.docx`);
        await page.waitForSelector(
          `${shelf} .folder:has(> .folder-head .folder-note:text-is("이 대화")) ${row(word.id).slice(shelf.length + 1)}`,
        );
        await screenshot(page, 'files-actions-answer-saved');

        await button.click({ button: 'right' });
        await page.waitForSelector(menu);
        assert.deepEqual(await itemLabels(page), ['워드 파일로 저장', '엑셀 파일로 저장', '글 파일로 저장']);
        await screenshot(page, 'files-actions-answer-menu');
        from = log.length;
        await choose(page, '엑셀 파일로 저장');
        await noticeIs(page, `${name}.xlsx를 이 대화 폴더에 저장했어요.`);
        const excel = await waitFor('the workbook', async () =>
          (await core.call('file_list')).find((f) => f.name === `${name}.xlsx`),
        );
        await waitFor('its text read', () => sent(log, 'material_text', from).some((e) => e.args.id === excel.id));
        await page.waitForSelector(`${row(excel.id)} .file-meta:has-text("엑셀")`);
      },
    );

    await check('a whole conversation is saved as a file from the thread menu', async () => {
      const general = (await core.call('chat_list', {})).find((c) => c.title === '상담 안내문 줄이기');
      const from = log.length;
      await menuOn(page, `[data-ctx="thread"][data-chat-id="${general.id}"]`);
      await choose(page, '파일로 저장');
      await waitFor('the file', () => sent(log, 'file_from_text', from).length === 1);
      const input = sent(log, 'file_from_text', from)[0].args.input;
      assert.equal(input.chatId, general.id);
      assert.equal(input.format, 'docx');
      assert.ok(
        input.text.startsWith(
          '# 상담 안내문 줄이기\n\n교사: 이 안내문을 학부모님이 읽기 쉽게 세 줄로 줄여 주고, 상담 주간 운영 팁도 찾아 줘.\n\nAI: 세 줄로 줄였어요.',
        ),
        input.text.slice(0, 200),
      );
    });

    await check(
      'files attached to a new conversation save it first, go into its folder as personal, and show their cards',
      async () => {
        const pdf = join(dir, '학부모 상담 안내문.pdf');
        writeFileSync(pdf, noticeBytes);
        await menuOn(page, '.student-row:has(.student-name:text-is("강시율"))');
        await choose(page, '새 대화');
        await page.waitForSelector('.composer button:text-is("파일 붙이기"):not([disabled])');
        let release;
        const held = new Promise((resolve) => (release = resolve));
        await page.route('**/invoke/material_add', async (route) => {
          await held;
          await route.continue();
        });
        const from = log.length;
        const chooser = page.waitForEvent('filechooser');
        await page.click('.composer button:text-is("파일 붙이기")');
        await (await chooser).setFiles(pdf);
        const card = page.locator('.attach-cards .attach-card:has(.attach-name:text-is("학부모 상담 안내문.pdf"))');
        await card.locator('.attach-status:text-is("읽는 중")').waitFor({ timeout: 15000 });
        await waitFor('the add', () => sent(log, 'material_add', from).length === 1, 20000);
        await screenshot(page, 'files-actions-attach-reading');
        assert.equal(await page.locator('[role="dialog"][aria-label="개인정보가 들어 있나요?"]').count(), 0);
        release();
        await card.locator('.attach-status:text-is("1쪽")').waitFor({ timeout: 15000 });
        await page.unroute('**/invoke/material_add');
        const names = log
          .slice(from)
          .map((e) => e.name)
          .filter((n) => ['chat_save', 'chat_update', 'upload_begin', 'upload_chunk', 'material_add'].includes(n));
        assert.deepEqual(names.slice(0, 3), ['chat_save', 'chat_update', 'upload_begin']);
        assert.equal(names[names.length - 1], 'material_add');
        assert.equal(sent(log, 'chat_update', from)[0].args.input.title, '학부모 상담 안내문');
        const add = sent(log, 'material_add', from)[0].args;
        const chatId = sent(log, 'chat_update', from)[0].args.input.id;
        assert.equal(add.input.classId, '');
        assert.deepEqual(add.input.folder, { kind: 'chat', chatId });
        assert.equal(add.personal, true);
        await page.waitForSelector(`[data-ctx="thread"][data-chat-id="${chatId}"]:has-text("학부모 상담 안내문")`);

        // A shelf file dragged into the conversation is attached as it is.
        const before = log.length;
        await page.click('.right-tab:text-is("보관함")');
        await openFolder(page, `class:${home.id}`);
        await dragOnto(page, row(counselling.id), '.centre .composer');
        await page.waitForSelector('.attach-card .attach-name:text-is("2학기 상담 기록.txt")');
        assert.equal(sent(log, 'upload_begin', before).length + sent(log, 'material_add', before).length, 0);

        // Files dropped from outside onto the conversation go into its folder, attached.
        const dropped = await page.evaluateHandle(() => {
          const transfer = new DataTransfer();
          transfer.items.add(new File(['짧은 메모'], '짧은 메모.txt', { type: 'text/plain' }));
          return transfer;
        });
        const dragOn = (types) =>
          page.evaluate(
            ([transfer, list]) => {
              const target = document.querySelector('.centre .messages') ?? document.querySelector('.centre');
              for (const type of list)
                target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
            },
            [dropped, types],
          );
        await dragOn(['dragenter', 'dragover']);
        await page.waitForSelector('.drop-overlay .drop-card:has-text("놓으면 이 대화 폴더에 넣고 붙여요")');
        await screenshot(page, 'files-actions-drop-overlay');
        await dragOn(['drop']);
        await page.waitForSelector('.attach-card .attach-name:text-is("짧은 메모.txt")', { timeout: 15000 });

        // Pasted screenshots are named after the local time of the paste.
        await page.clock.setFixedTime(new Date('2026-11-03T14:05:09+09:00'));
        await page.locator('.composer-field').evaluate((field) => {
          const transfer = new DataTransfer();
          const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
          transfer.items.add(new File([png], 'image.png', { type: 'image/png' }));
          transfer.items.add(new File([png], 'image.png', { type: 'image/png' }));
          field.dispatchEvent(
            new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: transfer }),
          );
        });
        for (const name of ['붙여 넣은 사진 140509.png', '붙여 넣은 사진 140509-2.png'])
          await page.waitForSelector(`.attach-card .attach-name:text-is("${name}")`, { timeout: 15000 });
        await page.locator('.composer-field').evaluate((field) => {
          const transfer = new DataTransfer();
          transfer.setData('text/plain', '붙인 글');
          field.dispatchEvent(
            new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: transfer }),
          );
        });
        assert.equal(await page.locator('.attach-card').count(), 5);

        // "목록에서 빼기" on an attached file takes its card away too.
        await page.click('.right-tab:text-is("보관함")');
        await openFolder(page, `class:${home.id}`);
        await menuOn(page, row(counselling.id));
        await choose(page, '목록에서 빼기');
        await page.waitForSelector('.attach-card .attach-name:text-is("2학기 상담 기록.txt")', { state: 'detached' });
      },
    );

    await check('no console error, page error or policy violation', async () => {
      assert.deepEqual(await problems(), []);
    });
  },
  { args: ['--trial'], env: (dir) => ({ MRD_DIALOG_ANSWERS: join(dir, 'dialog.json') }) },
);
