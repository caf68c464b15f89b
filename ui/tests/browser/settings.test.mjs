// Browser test of the settings sheet's own parts and what hangs off them, against the real
// program started headless on a fresh data folder: the teacher's names saved when left (and a
// failed save keeping the typed text), the check boxes saved over the whole workbench block, the
// memo shortcut's capture field, the data folders opened through the opener and a backup, the
// about notice, the update pill with its notes (the prepared update routed, since a real one needs
// a signed installer), export through the save dialog, and the AI usage log sheet over the
// month's log file. The file dialogs answer from MRD_DIALOG_ANSWERS; opened addresses land in
// MRD_OPENED_URLS.
//
//   node settings.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { focusedInside, requestLog, runBrowserTest, saveClass, screenshot, sleep, waitFor, watch } from './harness.mjs';

const SITE = 'https://mireudam.example';

// The opener's address of a local path: bytes other than ASCII letters, digits and "/-._~" as %XX.
const fileUrl = (path) =>
  'file://' +
  [...Buffer.from(path, 'utf8')]
    .map((b) =>
      /[A-Za-z0-9/\-._~]/.test(String.fromCharCode(b))
        ? String.fromCharCode(b)
        : `%${b.toString(16).toUpperCase().padStart(2, '0')}`,
    )
    .join('');

const two = (n) => String(n).padStart(2, '0');
const today = () => {
  const now = new Date();
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
};

// The settings a teacher has used for a while: values of other parts of the page in the
// workbench block, which no check box of the sheet may lose.
async function arrange(core) {
  const settings = await core.call('settings_get');
  await core.call('settings_set', {
    next: {
      ...settings,
      profile: { ...settings.profile, schoolName: '옛고등학교', teacherName: '김교사' },
      ai: { ...settings.ai, defaultProvider: 'claude-cli' },
      workbench: {
        model: 'deep',
        lowfx: false,
        showSent: false,
        closeToTray: true,
        memoShortcut: 'Ctrl+Alt+M',
        trayHinted: true,
        picks: { 'claude-cli': { model: 'sonnet', images: false } },
        autoUpdate: true,
        guided: true,
      },
    },
  });
  await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: [
      [2, 3, 1, '김가람'],
      [2, 3, 2, '이나래'],
      [2, 3, 3, '박다온'],
    ],
  });
}

const noticeIs = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 10000 });
const noticeText = (page) => page.locator('.notice:not(.leaving) .notice-text').innerText();
const count = (requests, name) => requests.filter((r) => r.name === name).length;
const settled = (requests, name, n) =>
  waitFor(`${name} #${n}`, () => requests.filter((r) => r.name === name && r.status !== null).length >= n);
const sheet = (page) => page.locator('[role="dialog"][aria-label="설정"]');

async function openSettings(page) {
  await page.click('.side-foot button:text-is("설정")');
  await sheet(page).waitFor();
}

async function menu(page, top, ...items) {
  await page.click(`.menu-top:has-text("${top}")`);
  for (const item of items) await page.click(`.menu-item:has(.menu-label:text-is("${item}"))`);
}

await runBrowserTest(
  'settings',
  async ({ core, tokens, launchChromium, check, dir }) => {
    await arrange(core);
    const info = await core.call('app_info');
    const answers = join(dir, 'answers.json');
    const opened = () => (existsSync(join(dir, 'opened.txt')) ? readFileSync(join(dir, 'opened.txt'), 'utf8') : '');
    const browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    // One settings_set is failed on purpose; update_install without a prepared update is refused.
    const problems = await watch(page, [
      /status of 400.*\/invoke\/settings_set/,
      /status of 400.*\/invoke\/update_install/,
    ]);
    const requests = requestLog(page);
    // A prepared update, as update_status answers once a signed installer was fetched.
    await page.route('**/invoke/update_status', (route) =>
      route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ version: '0.9.0', notes: '고친 점 1\n고친 점 2', required: false }),
      }),
    );
    await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
    await page.waitForSelector('.work.ready', { timeout: 30000 });

    await check(
      'the school name is saved once when left, not again unchanged, and a failed save keeps it',
      async () => {
        await openSettings(page);
        const school = sheet(page).getByLabel('학교 이름');
        assert.equal(await school.inputValue(), '옛고등학교');
        const before = count(requests, 'settings_set');
        await school.fill('  가상고등학교 ');
        await school.press('Tab');
        await settled(requests, 'settings_set', before + 1);
        assert.equal((await core.call('settings_get')).profile.schoolName, '가상고등학교');
        await school.focus();
        await school.press('Tab');
        await sleep(300);
        assert.equal(count(requests, 'settings_set'), before + 1);

        await page.route('**/invoke/settings_set', (route) =>
          route.fulfill({
            status: 400,
            contentType: 'application/json',
            body: JSON.stringify('설정을 저장하지 못했어요: 디스크가 가득 찼어요'),
          }),
        );
        await school.fill('새고등학교');
        await school.press('Tab');
        await noticeIs(page, '설정을 저장하지 못했어요: 디스크가 가득 찼어요');
        await page.unroute('**/invoke/settings_set');
        assert.equal(await school.inputValue(), '새고등학교');
        assert.equal((await core.call('settings_get')).profile.schoolName, '가상고등학교');
        assert.ok(await sheet(page).getByText('AI에 보낼 때 [교사], [학교]로 바꿉니다.').isVisible());
      },
    );

    await check('each check box saves its flag over the whole saved workbench block', async () => {
      const kept = () =>
        core.call('settings_get').then(({ workbench: w }) => ({
          model: w.model,
          picks: w.picks,
          guided: w.guided,
          trayHinted: w.trayHinted,
          zoom: 'zoom' in w,
        }));
      const before = await kept();
      assert.deepEqual(before, {
        model: 'deep',
        picks: { 'claude-cli': { model: 'sonnet', images: false } },
        guided: true,
        trayHinted: true,
        zoom: false,
      });
      const flags = [
        ['유리 효과 줄이기 (오래된 PC에서 화면이 느릴 때)', 'lowfx', true],
        ['창을 닫아도 트레이에 남기 (반 전체 초안도 계속 써요)', 'closeToTray', false],
        ['AI에 보낸 글 보기 (이름이 학생A·학생07로 바뀌었는지 확인)', 'showSent', true],
        ['새 버전 자동 확인 (켠 뒤 30초, 그다음 6시간마다)', 'autoUpdate', false],
      ];
      for (const [label, flag, value] of flags) {
        const n = count(requests, 'settings_set');
        await sheet(page).getByLabel(label).click();
        await settled(requests, 'settings_set', n + 1);
        assert.equal((await core.call('settings_get')).workbench[flag], value, flag);
        if (flag === 'lowfx') {
          assert.ok(await page.evaluate(() => document.documentElement.classList.contains('lowfx')));
        }
      }
      assert.deepEqual(await kept(), before);
      await sheet(page).getByLabel(flags[0][0]).click();
      await waitFor('lowfx off', () => page.evaluate(() => !document.documentElement.classList.contains('lowfx')));
    });

    await check('the memo shortcut is captured from a key press; a refused one keeps capturing', async () => {
      const line = sheet(page).locator('.memo-shortcut-row > span');
      assert.equal(await line.innerText(), '3초 메모 단축키 Ctrl+Alt+M');
      const capture = sheet(page).getByPlaceholder('새 단축키를 누르세요 (Esc 그만두기)');
      const saves = count(requests, 'settings_set');
      const statuses = count(requests, 'desktop_status');
      await sheet(page).getByRole('button', { name: '바꾸기', exact: true }).click();
      assert.ok(await capture.evaluate((field) => field === document.activeElement && field.readOnly));
      await page.keyboard.press('Shift+KeyM');
      await sheet(page).getByText('Ctrl이나 Alt를 함께 누르는 단축키만 쓸 수 있어요.').waitFor();
      await page.keyboard.press('Control');
      assert.ok(await capture.isVisible());
      assert.equal(count(requests, 'settings_set'), saves);
      await page.keyboard.press('Control+Alt+KeyK');
      await noticeIs(page, '3초 메모 단축키를 바꿨어요: Ctrl+Alt+K');
      assert.equal(await line.innerText(), '3초 메모 단축키 Ctrl+Alt+K');
      assert.equal((await core.call('settings_get')).workbench.memoShortcut, 'Ctrl+Alt+K');
      await waitFor('desktop_status read again', () => count(requests, 'desktop_status') > statuses);
      assert.equal(await page.locator('.memo-popup').count(), 0, 'the memo key did not reach the page');

      await sheet(page).getByRole('button', { name: '바꾸기', exact: true }).click();
      await sheet(page).locator('h3:text-is("트레이·3초 메모")').click();
      assert.equal(await capture.count(), 0);
      await page.keyboard.press('Escape').catch(() => undefined);
      if (!(await sheet(page).isVisible())) await openSettings(page);

      await sheet(page).getByRole('button', { name: '끄기', exact: true }).click();
      await noticeIs(page, '3초 메모 단축키를 껐어요');
      assert.equal(await line.innerText(), '3초 메모 단축키 꺼짐');
      assert.equal((await core.call('settings_get')).workbench.memoShortcut, '');
      assert.equal(count(requests, 'settings_set'), saves + 2);
    });

    await check('data: a backup now, the data folder and the log folder opened, the folder line', async () => {
      assert.equal(await sheet(page).locator('.data-dir').innerText(), `자료 폴더: ${info.dataDir}`);
      await sheet(page).getByRole('button', { name: '지금 백업' }).click();
      await page.waitForSelector('.notice:not(.leaving) .notice-text:text-matches("^백업했어요: ")');
      const fileName = (await noticeText(page)).slice('백업했어요: '.length);
      assert.ok(readdirSync(info.backupDir).includes(fileName), fileName);
      await sheet(page).getByRole('button', { name: '자료 폴더 열기' }).click();
      await waitFor('the data folder opened', () => opened().includes(fileUrl(info.dataDir)));
      await sheet(page).evaluate((card) => (card.scrollTop = 0));
      await screenshot(page, 'settings-sheet-top');
      await sheet(page).evaluate((card) => (card.scrollTop = card.scrollHeight / 2 - card.clientHeight / 2));
      await screenshot(page, 'settings-sheet-middle');
      await sheet(page).evaluate((card) => (card.scrollTop = card.scrollHeight));
      await screenshot(page, 'settings-sheet-bottom');
      await sheet(page).getByRole('button', { name: '닫기' }).first().click();
      await menu(page, '도움말', '문제 기록 폴더 열기');
      await waitFor('the log folder opened', () => opened().includes(fileUrl(info.logDir)));
      assert.deepEqual(opened().trim().split('\n'), [fileUrl(info.dataDir), fileUrl(info.logDir)]);
    });

    await check('about names the version and the site, with a new-version check', async () => {
      assert.equal(info.version, '0.8.8');
      await menu(page, '도움말', '미르담 정보');
      await noticeIs(page, '미르담 0.8.8 · mireudam.example');
      const checks = count(requests, 'update_check');
      await page.click('.notice:not(.leaving) button:text-is("새 버전 확인")');
      await waitFor('update_check', () => count(requests, 'update_check') > checks);
    });

    await check(
      'the update pill shows the ready version and its notes; a refused install offers the site',
      async () => {
        const pill = page.locator('.update-pill');
        assert.equal(await pill.innerText(), '새 버전 0.9.0 · 다시 시작해서 업데이트');
        await page.click('.update-pill-row button:text-is("바뀐 점")');
        const card = page.getByRole('dialog', { name: '바뀐 점' });
        assert.ok((await card.innerText()).startsWith('고친 점 1\n고친 점 2'));
        await screenshot(page, 'update-pill-notes');
        await card.getByRole('button', { name: '닫기' }).click();
        assert.equal(await card.count(), 0);

        await pill.click();
        await noticeIs(page, '받아 둔 새 버전이 없어요. 「새 버전 확인」을 눌러 주세요.');
        assert.equal(count(requests, 'update_install'), 1);
        assert.equal(await pill.innerText(), '새 버전 0.9.0 · 다시 시작해서 업데이트');
        assert.ok(await pill.isEnabled());
        await page.click('.notice:not(.leaving) button:text-is("웹사이트에서 직접 받기")');
        await waitFor('the site opened', () => opened().includes(`${SITE}\n`));
      },
    );

    await check('export asks the save dialog for a dated ZIP and writes it; a cancel exports nothing', async () => {
      const target = join(dir, '옮길 자료.zip');
      writeFileSync(answers, JSON.stringify({ save: target }));
      await menu(page, '파일', '내보내기', '다른 PC로 옮기기…');
      await noticeIs(page, '내보냈어요: 반 1 · 학생 3 · 기록 0');
      const asked = requests.filter((r) => r.name === 'plugin:dialog|save').at(-1);
      assert.deepEqual(asked.args, {
        options: {
          defaultPath: `미르담-내보내기-${today()}.zip`,
          filters: [{ name: 'ZIP 압축 파일', extensions: ['zip'] }],
        },
      });
      assert.ok(readFileSync(target).subarray(0, 2).equals(Buffer.from('PK')));

      writeFileSync(answers, JSON.stringify({ save: null }));
      const exports = count(requests, 'export_zip');
      const dialogs = count(requests, 'plugin:dialog|save');
      await menu(page, '파일', '내보내기', '다른 PC로 옮기기…');
      await settled(requests, 'plugin:dialog|save', dialogs + 1);
      await sleep(300);
      assert.equal(count(requests, 'export_zip'), exports);
    });

    await check('the AI usage log lists the month newest first and moves back to an empty month', async () => {
      const now = new Date();
      const month = `${now.getUTCFullYear()}-${two(now.getUTCMonth() + 1)}`;
      const students = await core.call('student_list', {});
      const line = (offset, status, extra = {}) =>
        JSON.stringify({
          at: new Date(now.getTime() - 60_000 + offset).toISOString(),
          requestId: 'req-1',
          providerId: 'clipboard',
          sectionKey: 'behavior',
          studentId: students[0].id,
          templateId: 'behavior-draft',
          scope: 'draft_allowed',
          promptHash: 'ab'.repeat(32),
          replacementCount: 2,
          status,
          ...extra,
        });
      mkdirSync(join(info.dataDir, 'ai-log'), { recursive: true });
      writeFileSync(
        join(info.dataDir, 'ai-log', `${month}.jsonl`),
        [line(0, 'prepared'), line(1000, 'sent'), line(13_000, 'completed', { durationMs: 12_400 })].join('\n') + '\n',
      );
      await menu(page, '도구', 'AI 사용 기록');
      const log = page.getByRole('dialog', { name: 'AI 사용 기록' });
      await log.locator('.ailog-count').waitFor();
      assert.equal(await log.locator('.ailog-month b').innerText(), `${now.getFullYear()}년 ${now.getMonth() + 1}월`);
      assert.equal(await log.locator('.ailog-count').innerText(), '3건');
      assert.ok(await log.getByText('학생 이름은 남기지 않아요.').isVisible());
      const rows = await log
        .locator('tbody tr')
        .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].slice(1).map((td) => td.textContent)));
      assert.deepEqual(rows, [
        ['복사·붙이기', '행동특성 및 종합의견', '2곳', '받음 · 12초'],
        ['복사·붙이기', '행동특성 및 종합의견', '2곳', '보냄'],
        ['복사·붙이기', '행동특성 및 종합의견', '2곳', '준비함'],
      ]);
      assert.ok(await log.getByRole('button', { name: '다음 달' }).isDisabled());
      await screenshot(page, 'ai-log-sheet');
      await log.getByRole('button', { name: '이전 달' }).click();
      await log.getByText('기록 없음').waitFor();
      assert.ok(await log.getByRole('button', { name: '다음 달' }).isEnabled());
      await page.mouse.click(5, 790);
      assert.equal(await log.count(), 0);
    });

    await check('every control of the settings sheet is reached with Tab and shows the accent outline', async () => {
      await openSettings(page);
      await sheet(page).locator('.data-dir').waitFor();
      // The fold-out of the other ways shows its fields once it is open.
      await sheet(page).locator('summary:text-is("다른 방법: 무료 키 (Gemini·OpenRouter)")').click();
      const seen = new Set();
      // The sheet does not hold the focus: a round of Tab passes the page behind it too.
      for (let i = 0; i < 200; i++) {
        await page.keyboard.press('Tab');
        const focused = await focusedInside(page, '[role="dialog"][aria-label="설정"]');
        if (!focused) continue;
        assert.equal(focused.outline, '2px solid true', `control ${focused.index}`);
        seen.add(focused.index);
      }
      const missed = await sheet(page)
        .locator('input, button')
        .evaluateAll(
          (all, reached) =>
            all
              .filter((e, i) => !e.disabled && !reached.includes(i))
              .map(
                (e) =>
                  `${e.outerHTML.slice(0, 80)} in ${e.parentElement?.textContent?.slice(0, 40)} visible=${e.checkVisibility()}`,
              ),
          [...seen],
        );
      assert.deepEqual(missed, []);
    });

    await check('no page error, console error or content-policy violation', async () => {
      assert.deepEqual(await problems(), []);
    });
  },
  {
    env: (dir) => ({ MRD_DIALOG_ANSWERS: join(dir, 'answers.json'), MRD_OPENED_URLS: join(dir, 'opened.txt') }),
  },
);
