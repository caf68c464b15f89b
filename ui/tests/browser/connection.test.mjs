// Browser test of the AI connection in the page: starts the real program headless inside a private
// D-Bus session with a real keyring, with the OpenAI-compatible provider pointed at the fake AI
// server program and the browser opener as a file of the test, and connects the way a new teacher
// does in Debian's Chromium: the first run's AI step, OpenRouter's login run up to the browser and
// its cancel, a pasted OpenRouter key and the check list's reveal, the first class and the guide,
// then the status pill, the settings' AI part, the 도구 menu, the pill's menu and F1; and, on a
// fresh start without a class, Gemini's key page and "나중에 연결하기".
//
//   node connection.test.mjs <path of the mireudam program> <path of fake_ai_server>
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  focusedInside,
  requestLog,
  runBrowserTest,
  screenshot,
  sleep,
  startFakeAi,
  waitFor,
  watch,
} from './harness.mjs';

const fakeProgram = process.argv[3];
const KEY = 'sk-or-v1-test';
const FREE_MODELS = [
  { id: 'meta-llama/llama-3.3-70b-instruct:free', name: 'Llama 3.3 70B (free)' },
  { id: 'google/gemma-3-27b-it:free', name: 'Gemma 3 27B (free)' },
];
const CHOICES = [
  'Claude 구독 (Pro·Max)',
  'ChatGPT 계정 (무료·Plus·Pro)',
  'OpenRouter 계정 (무료 모델)',
  '무료로 시작 · Gemini 키',
];

// The fake AI server program in its OpenAI-compatible persona: free models and a key with a
// credit limit. Answers {port, bodies(), stop()}.
const startFake = (dir) =>
  startFakeAi(fakeProgram, dir, {
    persona: 'openai',
    generate: [{ text: '네.' }],
    models: [
      {
        body: JSON.stringify({
          data: [...FREE_MODELS, { id: 'openai/gpt-paid', name: 'Paid model', pricing: { prompt: '0.1' } }],
        }),
      },
    ],
    key: [{ body: JSON.stringify({ data: { label: 'test', limit: 5, usage: 1.25, is_free_tier: true } }) }],
  });

const noticeIs = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 15000 });
const sheetTitle = (page) => page.locator('[role="dialog"] h2').first().textContent();
const openedUrls = (file) => (existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n').filter(Boolean) : []);
const stepStates = (page) => page.$$eval('.check-step .check-state', (cells) => cells.map((c) => c.textContent));

async function pickMenu(page, top, ...path) {
  await page.click(`.menu-top:has-text("${top}")`);
  for (const label of path) await page.click(`.menu-popup .menu-item:has-text("${label}")`);
}

// Records, from the first script on, when each check step of the page first showed "✓", and
// whether the OpenRouter login button was ever shown disabled.
async function watchSteps(page) {
  await page.addInitScript(() => {
    window.__doneAt = [];
    window.__loginDisabled = false;
    new MutationObserver(() => {
      document.querySelectorAll('.check-step .check-state').forEach((cell, index) => {
        if (cell.textContent === '✓' && window.__doneAt[index] === undefined)
          window.__doneAt[index] = performance.now();
      });
      for (const button of document.querySelectorAll('.connection-control button.primary'))
        if (button.textContent === 'OpenRouter로 로그인' && button.disabled) window.__loginDisabled = true;
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

await runBrowserTest(
  'connection',
  async ({ core, tokens, launchChromium, check, dir }) => {
    const fake = await startFake(dir);
    const openedFile = join(dir, 'opened.txt');
    try {
      const settings = await core.call('settings_get');
      await core.call('settings_set', {
        next: { ...settings, ai: { ...settings.ai, openaiCompatBaseUrl: `http://127.0.0.1:${fake.port}/v1` } },
      });

      const browser = await launchChromium();
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: core.base });
      const page = await context.newPage();
      const problems = await watch(page);
      const requests = requestLog(page);
      await watchSteps(page);
      const calls = (name) => requests.filter((r) => r.name === name);
      await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);

      await check('the first run opens the AI step with four choices, and it cannot be dismissed', async () => {
        await page.waitForSelector('.ai-step h2:text-is("어떤 AI를 쓰고 계세요?")');
        assert.deepEqual(await page.$$eval('.ai-choice strong', (els) => els.map((e) => e.textContent)), CHOICES);
        await page.keyboard.press('Escape');
        await page.mouse.click(8, 400);
        assert.equal(await sheetTitle(page), '어떤 AI를 쓰고 계세요?');
        await screenshot(page, 'connection-ai-step');
      });

      await check('every choice of the AI step is reached with Tab and shows the accent outline', async () => {
        await page.locator('.ai-choice').first().focus();
        const seen = [];
        for (let i = 0; i < CHOICES.length; i++) {
          const focused = await focusedInside(page, '.ai-step');
          seen.push(focused?.text.slice(0, 6));
          assert.equal(focused?.outline, '2px solid true');
          await page.keyboard.press('Tab');
        }
        assert.equal(seen.length, 4);
      });

      await check('the OpenRouter choice opens its connect step; the login waits for the check', async () => {
        await page.focus('.ai-choice:has-text("OpenRouter 계정 (무료 모델)")');
        await page.keyboard.press('Enter');
        await page.waitForSelector('.connect-step h2:text-is("OpenRouter 연결")');
        await page.waitForSelector('.connection-control button.primary:text-is("OpenRouter로 로그인"):enabled');
        assert.equal(await page.evaluate(() => window.__loginDisabled), true);
        assert.deepEqual(calls('ai_provider_status').at(-1)?.args, { refresh: true });
      });

      await check('the OpenRouter login runs up to the browser and "그만두기" ends it', async () => {
        await page.click('button:text-is("OpenRouter로 로그인")');
        await page.waitForSelector('.setup-step .setup-label:text-is("브라우저에서 OpenRouter 로그인")');
        await page.waitForSelector('.setup-step.wait:has-text("연결됐어요"):has-text("대기")');
        await waitFor('the authorisation address', () =>
          openedUrls(openedFile).some((u) => u.includes('openrouter.ai')),
        );
        await screenshot(page, 'connection-openrouter-run');
        // The check list gives way to the run.
        assert.equal(await page.$('.check-list'), null);
        await page.click('.connection-control button:text-is("그만두기")');
        assert.deepEqual(calls('ai_setup_cancel').at(-1)?.args, { provider: 'openai-compat' });
        await page.waitForSelector('.setup-progress', { state: 'detached', timeout: 15000 });
        await page.waitForSelector('.check-list');
      });

      await check('a pasted OpenRouter key is saved trimmed and the steps turn ✓ one after another', async () => {
        await page.focus('.fold summary:text-is("로그인 창을 쓸 수 없으면: 키를 직접 붙여 넣기")');
        await page.keyboard.press('Enter');
        const field = page.locator('.fold .key-field input[type="password"]');
        await field.fill(`  ${KEY}  `);
        await page.evaluate(() => (window.__doneAt = []));
        await page.click('.fold .key-field button:text-is("저장")');
        await noticeIs(page, '키를 저장했어요');
        assert.deepEqual(calls('ai_set_secret').at(-1)?.args, { providerId: 'openai-compat', key: KEY });
        assert.deepEqual(calls('ai_provider_status').at(-1)?.args, { refresh: true });
        assert.equal(await field.inputValue(), '');
        await page.waitForSelector('.check-step.done >> nth=0');
        await screenshot(page, 'connection-connect-reveal');
        await waitFor('both steps done', async () => (await stepStates(page)).every((s) => s === '✓'));
        await screenshot(page, 'connection-connect-done');
        const [first, second] = await page.evaluate(() => window.__doneAt);
        assert.ok(second - first >= 350, `the second step followed after ${second - first} ms`);
        // The key never stands in the page or its storage.
        const shown = await page.evaluate(() => document.body.innerText + JSON.stringify(localStorage));
        assert.ok(!shown.includes(KEY));
      });

      await check('"다음: 반 만들기" saves the provider and the example class opens the guide', async () => {
        await page.click('button:text-is("다음: 반 만들기")');
        await page.waitForSelector('.class-step');
        assert.equal((await core.call('settings_get')).ai.defaultProvider, 'openai-compat');
        await page.click('button:text-is("예시 반으로 해 보기 (가상 학생 12명)")');
        await page.waitForSelector('.guide-sheet h2:text-is("이렇게 써 보세요")');
        const items = await page.$$eval('.guide-list > li', (els) => els.map((e) => e.textContent));
        assert.equal(items.length, 11);
        assert.ok(items[5].includes('「OpenRouter · 자동」'), items[5]);
        await page.click('button:text-is("시작하기")');
        await page.waitForSelector('.guide-sheet', { state: 'detached' });
      });

      await check('the status pill reads "OpenRouter 연결됨" with the credit gauge', async () => {
        await page.waitForSelector('.ai-pill-label:text-is("OpenRouter 연결됨")');
        await page.waitForSelector('.ai-pill .usage-row .usage-label:text-is("크레딧")');
        assert.equal(await page.locator('.ai-pill .usage-percent').first().textContent(), '25%');
        await page
          .locator('.side-foot')
          .screenshot({ path: join(process.env.MRD_SCREENSHOT_DIR ?? dir, 'connection-pill.png') });
      });

      await check('the settings show the connection, the plan panel and the key fold-out', async () => {
        await page.click('.side-foot button:text-is("설정")');
        const section = page.locator('section[aria-label="AI 연결"]');
        await section.waitFor();
        assert.equal(
          (await section.locator('.ai-settings-head > span').first().textContent()).trim(),
          'OpenRouter · 연결됨',
        );
        await section.locator('.plan-panel h4:text-is("요금제와 사용량")').waitFor();
        await section.locator('.plan-gauge-head span:text-is("크레딧 한도")').waitFor();
        await section.locator('summary:text-is("다른 방법: 무료 키 (Gemini·OpenRouter)")').click();
        assert.ok((await section.textContent()).includes('키는 키링(암호 보관함)에 저장돼요.'));
        await screenshot(page, 'connection-settings');
        await page.keyboard.press('Escape');
        await page.waitForSelector('.settings-sheet', { state: 'detached' });
      });

      await check(
        '"도구 → AI 연결…" reopens the AI step, closable, and "그만두기" returns to the settings',
        async () => {
          await pickMenu(page, '도구', 'AI 연결…');
          await page.waitForSelector('.ai-step');
          await page.keyboard.press('Escape');
          await page.waitForSelector('.ai-step', { state: 'detached' });
          await pickMenu(page, '도구', 'AI 연결…');
          await page.click('.ai-step button:text-is("그만두기")');
          await page.waitForSelector('.settings-sheet');
          await page.keyboard.press('Escape');
        },
      );

      await check('"도구 → 연결 다시 확인" tells it checked again and names the state it found', async () => {
        const pill = await page.textContent('.ai-pill-label');
        assert.match(pill, / 연결됨$/);
        await pickMenu(page, '도구', '연결 다시 확인');
        await noticeIs(page, `연결을 다시 확인했어요 · ${pill}`);
      });

      await check('"도구 → 모델" lists 자동 and the free models, and a pick is saved', async () => {
        await pickMenu(page, '도구', '모델');
        const sub = page.locator('.menu-popup').nth(1);
        await sub.waitFor();
        const items = await sub.locator('.menu-item .menu-label').allTextContents();
        assert.ok(items[0].includes('자동'), items.join('|'));
        for (const model of FREE_MODELS)
          assert.ok(
            items.some((i) => i.includes(model.name.replace(/ \d.*$/, ''))),
            items.join('|'),
          );
        assert.ok(!items.some((i) => i.includes('Paid')));
        await sub.locator('.menu-item').nth(1).click();
        const picked = await page.waitForSelector('.notice:not(.leaving) .notice-text:text-matches("^모델: ")');
        const saved = (await core.call('settings_get')).ai.models?.['openai-compat'];
        assert.ok(
          FREE_MODELS.some((m) => m.id === saved),
          String(saved),
        );
        assert.ok((await picked.textContent()).length > '모델: '.length);
      });

      await check('a right click on the pill opens the AI menu', async () => {
        await page.click('.ai-pill-main', { button: 'right' });
        const items = await page.locator('.ctx-menu .menu-item .menu-label').allTextContents();
        for (const label of ['연결 바꾸기…', '연결 다시 확인', '사용량 새로 고침', '모델 바꾸기'])
          assert.ok(
            items.some((i) => i.includes(label)),
            items.join('|'),
          );
        await page.keyboard.press('Escape');
      });

      await check('F1 opens the guide', async () => {
        await page.locator('.side-foot button:text-is("설정")').focus();
        await page.keyboard.press('F1');
        await page.waitForSelector('.guide-sheet');
        await page.keyboard.press('Escape');
        await page.waitForSelector('.guide-sheet', { state: 'detached' });
      });

      await check('without a class again: the Gemini key page, the blank key and "나중에 연결하기"', async () => {
        for (const cls of await core.call('class_list')) await core.call('class_delete', { id: cls.id });
        const now = await core.call('settings_get');
        await core.call('settings_set', {
          next: {
            ...now,
            ai: { ...now.ai, defaultProvider: 'claude-cli' },
            workbench: { ...now.workbench, guided: false },
          },
        });
        await page.reload();
        await page.waitForSelector('.ai-step');
        await page.click('.ai-choice:has-text("무료로 시작 · Gemini 키")');
        await page.waitForSelector('.connect-step h2:text-is("무료로 시작")');
        await page.click('button:text-is("키 발급 페이지 열기")');
        await waitFor('the key page', () => openedUrls(openedFile).includes('https://aistudio.google.com/app/apikey'));
        const field = page.locator('.check-step .key-field input');
        assert.equal(await field.getAttribute('type'), 'password');
        assert.ok(await page.locator('button:text-is("이 키로 연결")').isDisabled());
        await field.fill('   ');
        assert.ok(await page.locator('button:text-is("이 키로 연결")').isDisabled());
        await page.click('button:text-is("나중에 연결하기")');
        await page.waitForSelector('.class-step');
        assert.equal((await core.call('settings_get')).ai.defaultProvider, 'gemini-api');
        await page.click('button:text-is("예시 반으로 해 보기 (가상 학생 12명)")');
        await page.click('.guide-sheet button:text-is("시작하기")');
        await page.waitForSelector('.ai-pill-label:text-is("무료 키 연결 필요")');
      });

      await check('no page error, console error or content-policy violation', async () => {
        await sleep(200);
        assert.deepEqual(await problems(), []);
      });
    } finally {
      fake.stop();
    }
  },
  { keyring: true, env: (dir) => ({ MRD_OPENED_URLS: join(dir, 'opened.txt') }) },
);
