// Browser test of switching between the real data and the trial data through the page: the
// program started headless in real mode, switched to trial mode from the help menu (a text typed
// a moment before is saved first), the trial sheets, starting the trial data afresh and going back
// to the real data. Each switch restarts the program on a new port; the test follows it through
// the tokens file and opens the page again with the new token.
//
//   node trialSwitch.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { focusedInside, runBrowserTest, saveClass, screenshot, setSchoolSettings, waitFor, watch } from './harness.mjs';

const behavior = '.record-section[data-section="behavior"]';
const picker = 'button[aria-label="반 고르기"] .picker-text';
const typed = '급식 봉사를 한 학기 내내 빠짐없이 맡음.';

async function openPage(browser, core, tokens) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = await watch(page);
  // Every notice the page shows, kept across the page's own reload after a switch.
  const notices = [];
  await page.exposeFunction('__mrdNotice', (text) => notices.push(text));
  await page.addInitScript(() => {
    new MutationObserver(() => {
      for (const shown of document.querySelectorAll('.notice-text')) window.__mrdNotice(shown.textContent);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  // What the page sent and when its answer came, in order.
  const events = [];
  page.on('request', (r) => r.url().includes('/invoke/') && events.push(`sent ${r.url().split('/invoke/')[1]}`));
  page.on(
    'requestfinished',
    (r) => r.url().includes('/invoke/') && events.push(`done ${r.url().split('/invoke/')[1]}`),
  );
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  return { context, page, problems, events, notices };
}

// The outline every button of an open trial sheet shows when Tab reaches it. The sheet leaves the
// focus where it was, so Tab may first pass everything of the page behind it: one round over every
// focusable element (and the stop the browser makes after the last) reaches them all.
async function tabOutlines(page, label) {
  const buttons = await page.getByRole('dialog', { name: label }).locator('button').count();
  const stops = await page.evaluate(
    () => document.querySelectorAll('button, input, textarea, select, a[href], [tabindex]').length + 1,
  );
  const outlines = [];
  for (let i = 0; i < stops && outlines.length < buttons; i++) {
    await page.keyboard.press('Tab');
    const focused = await focusedInside(page, `[role="dialog"][aria-label="${label}"]`);
    const seen = focused && `${focused.text}: ${focused.outline}`;
    if (seen && !outlines.includes(seen)) outlines.push(seen);
  }
  return outlines;
}

await runBrowserTest('trialSwitch', async ({ core, tokens, launchChromium, check, followRestart }) => {
  await setSchoolSettings(core, '가상고등학교');
  const { byName } = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: [
      [2, 3, 1, '김가람'],
      [2, 3, 2, '이나래'],
    ],
  });
  const browser = await launchChromium();
  let current = { core, tokens };
  let open = await openPage(browser, core, tokens);

  // Switches through `act` on the open page, follows the restart and opens the page again.
  const switchTo = async (act, notice) => {
    const { page, problems, context, notices } = open;
    await act(page);
    await waitFor(notice, () => notices.includes(notice));
    current = await followRestart();
    // The page of the ended program loads again against a port that is gone; it is closed.
    assert.deepEqual(
      (await problems()).filter((p) => !/ERR_CONNECTION_REFUSED|Failed to load resource/.test(p)),
      [],
    );
    await context.close();
    open = await openPage(browser, current.core, current.tokens);
    return open.page;
  };

  await check('opening trial mode saves the text typed a moment before, then restarts in trial mode', async () => {
    const page = open.page;
    await page.waitForSelector('.record-student:text-is("김가람")');
    if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
    await page.fill(`${behavior} textarea`, typed);
    const events = open.events;
    const trialPage = await switchTo(async (p) => {
      await p.click('.menu-top:has-text("도움말")');
      await p.click('.menu-item:has(.menu-label:text-is("체험 모드로 열기"))');
    }, '체험 모드로 다시 여는 중이에요…');
    const saved = events.indexOf('done draft_save');
    assert.ok(saved >= 0, events.join(', '));
    assert.ok(saved < events.indexOf('sent trial_open'), events.join(', '));

    assert.equal((await current.core.call('app_info')).trial, true);
    await trialPage.waitForSelector('.trial-badge');
    await waitFor('the trial title', async () => (await trialPage.title()) === '미르담 · 체험');
    await waitFor('the seed class', async () => (await trialPage.textContent(picker)) === '2학년 2반');
  });

  await check('the trial sheets: what trial mode is, and the question before starting afresh', async () => {
    const page = open.page;
    const info = await current.core.call('app_info');
    await page.click('.trial-badge');
    const trial = page.getByRole('dialog', { name: '체험 모드예요' });
    await trial.waitFor();
    assert.ok((await trial.innerText()).includes(`체험 자료 폴더: ${info.dataDir}`));
    assert.equal(await trial.locator('b').innerText(), '지어낸 체험 자료');
    assert.deepEqual(await tabOutlines(page, '체험 모드예요'), [
      '실제 자료로 돌아가기: 2px solid true',
      '체험 자료 처음으로…: 2px solid true',
      '닫기: 2px solid true',
    ]);
    await screenshot(page, 'trial-sheet');
    await trial.getByRole('button', { name: '체험 자료 처음으로…' }).click();
    const reset = page.getByRole('dialog', { name: '체험 자료를 처음으로 되돌릴까요?' });
    await reset.getByText('실제 자료 폴더는 건드리지 않아요.').waitFor();
    assert.deepEqual(await tabOutlines(page, '체험 자료를 처음으로 되돌릴까요?'), [
      '처음으로 되돌리기: 2px solid true',
      '그만두기: 2px solid true',
    ]);
    await screenshot(page, 'trial-reset-sheet');
    await reset.getByRole('button', { name: '그만두기' }).click();
    await trial.waitFor();
    assert.equal(await reset.count(), 0);
  });

  await check('starting the trial data afresh restarts with trial_reset, still in trial mode', async () => {
    const before = open.events.length;
    const page = await switchTo(async (p) => {
      await p
        .getByRole('dialog', { name: '체험 모드예요' })
        .getByRole('button', { name: '체험 자료 처음으로…' })
        .click();
      await p.getByRole('button', { name: '처음으로 되돌리기' }).click();
    }, '체험 자료를 처음으로 되돌리는 중이에요…');
    assert.ok(!open.events.slice(0, before).includes('sent trial_open'));
    assert.equal((await current.core.call('app_info')).trial, true);
    await page.waitForSelector('.trial-badge');
    await waitFor('the seed class', async () => (await page.textContent(picker)) === '2학년 2반');
  });

  await check('going back to the real data shows the real classes and the text typed before', async () => {
    const page = await switchTo(async (p) => {
      await p.click('.trial-badge');
      await p.getByRole('button', { name: '실제 자료로 돌아가기' }).click();
    }, '실제 자료로 다시 여는 중이에요…');
    assert.equal((await current.core.call('app_info')).trial, undefined);
    await waitFor('the real class', async () => (await page.textContent(picker)) === '2학년 3반');
    assert.equal(await page.locator('.trial-badge').count(), 0);
    assert.equal(await page.title(), '미르담');
    const draft = await current.core.call('draft_get', {
      key: { studentId: byName['김가람'].id, sectionKey: 'behavior' },
    });
    assert.equal(draft.current, typed);
    assert.deepEqual(await open.problems(), []);
  });
});
