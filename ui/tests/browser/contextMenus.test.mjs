// Browser test of the right-click menus: starts the real program headless with its page bridge on
// a fresh data folder holding one class, and opens the menus of a student, the class, the roster,
// a record text and a selection in Debian's Chromium by the mouse and by the keyboard.
//
//   node contextMenus.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import {
  clipboardDeniedContext,
  runBrowserTest,
  saveClass,
  screenshot,
  setSchoolSettings,
  sleep,
  watch,
} from './harness.mjs';

const TEXT = '수업 시간에 질문을 자주 함.';
const menu = '.ctx-menu';
const behavior = '.record-section[data-section="behavior"]';
const field = `${behavior} textarea`;
const row = (name) => `.student-row:has(.student-name:text-is("${name}"))`;

const hotLabel = (page) => page.locator(`${menu} .menu-item.hot .menu-label`).innerText();
const itemLabels = (page) =>
  page.$$eval(`${menu} .menu-item .menu-label`, (labels) => labels.map((l) => l.textContent));
const noticeIs = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 10000 });

async function arrange(core) {
  await setSchoolSettings(core, '가상고등학교');
  const { students } = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: [
      [2, 3, 1, '김가람'],
      [2, 3, 2, '이나래'],
      [2, 3, 3, '박다온'],
    ],
  });
  await core.call('draft_save', {
    input: { studentId: students[0].id, sectionKey: 'behavior', text: TEXT, source: 'manual', snapshot: false },
  });
}

async function openPage(context, core, tokens) {
  const page = await context.newPage();
  const problems = await watch(page);
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await page.waitForSelector('.student-row');
  return { page, problems };
}

async function openBehaviour(page, name) {
  await page.click(row(name));
  await page.waitForSelector(`.record-student:text-is("${name}")`);
  if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
  await page.waitForSelector(field);
}

// Right-clicks the record editor with its whole text selected.
async function selectionMenu(page) {
  await page.locator(field).evaluate((area) => area.select());
  await page.click(field, { button: 'right' });
  await page.waitForSelector(menu);
}

await runBrowserTest('contextMenus', async ({ core, tokens, launchChromium, check }) => {
  await arrange(core);
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: core.base });
  const { page, problems } = await openPage(context, core, tokens);

  await check('Shift+F10 on a roster row opens the student menu beside it, driven by the keys', async () => {
    await page.locator(row('이나래')).focus();
    const box = await page.locator(row('이나래')).boundingBox();
    await page.keyboard.press('Shift+F10');
    await page.waitForSelector(menu);
    const placed = await page.locator(menu).boundingBox();
    assert.ok(Math.abs(placed.x - (box.x + Math.min(24, box.width / 2))) < 1, JSON.stringify({ placed, box }));
    assert.ok(Math.abs(placed.y - (box.y + box.height / 2)) < 1, JSON.stringify({ placed, box }));
    assert.deepEqual(await itemLabels(page), [
      '대화 열기',
      '새 대화',
      '자료에서 찾기',
      '생기부 항목 보기',
      '학생 정보…',
      '명단에서 빼기…',
    ]);
    assert.equal(await hotLabel(page), '대화 열기');
    await screenshot(page, 'context-menu-student');
    await page.keyboard.press('ArrowDown');
    assert.equal(await hotLabel(page), '새 대화');
    await page.keyboard.press('ArrowDown');
    assert.equal(await hotLabel(page), '자료에서 찾기');
    await page.keyboard.press('ArrowDown');
    assert.equal(await hotLabel(page), '생기부 항목 보기');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await hotLabel(page), '대화 열기');
    await page.keyboard.press('ArrowUp');
    assert.equal(await hotLabel(page), '명단에서 빼기…');
    await page.keyboard.press('Escape');
    await page.waitForSelector(menu, { state: 'detached' });
    assert.equal(
      await page.evaluate(() => document.activeElement?.querySelector('.student-name')?.textContent),
      '이나래',
    );
  });

  await check('the menu key opens the same menu; Enter runs the highlighted item', async () => {
    await page.locator(row('박다온')).focus();
    await page.keyboard.press('ContextMenu');
    await page.waitForSelector(menu);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector(menu, { state: 'detached' });
    await page.waitForSelector('.record-student:text-is("박다온")');
  });

  await check('the class picker with one class offers "반 삭제…" disabled with its reason', async () => {
    await page.click('.class-picker', { button: 'right' });
    await page.waitForSelector(menu);
    const remove = page.locator(`${menu} .menu-item:has(.menu-label:text-is("반 삭제…"))`);
    assert.equal(await remove.getAttribute('aria-disabled'), 'true');
    assert.equal(await remove.locator('.menu-reason').innerText(), '반이 하나뿐');
    // "이 반 열기" is the open class.
    assert.equal(await hotLabel(page), '새 대화');
    await page.mouse.click(700, 400);
    await page.waitForSelector(menu, { state: 'detached' });
  });

  await check('the roster menu switches the order with its radio items', async () => {
    await page.click('.roster-head', { button: 'right' });
    await page.waitForSelector(menu);
    const byName = page.locator(`${menu} [role="menuitemradio"]:has(.menu-label:text-is("이름 순"))`);
    assert.equal(await byName.getAttribute('aria-checked'), 'false');
    await byName.click();
    await page.waitForSelector(menu, { state: 'detached' });
    await page.waitForSelector('.roster-order button[aria-pressed="true"]:text-is("이름 순")');
    await page.click('.roster-order button:text-is("번호 순")');
  });

  await check('a selection in the record editor is copied from its menu', async () => {
    await openBehaviour(page, '김가람');
    await selectionMenu(page);
    assert.deepEqual(await itemLabels(page), ['잘라내기', '복사', '붙여넣기', '모두 선택', '선택한 글로 물어보기']);
    await page.click(`${menu} .menu-item:has(.menu-label:text-is("복사"))`);
    await noticeIs(page, '복사했어요.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), TEXT);
    assert.equal(await page.inputValue(field), TEXT);
  });

  await check("a menu survives the opening's scroll and the page's own, and closes on a later wheel", async () => {
    const kept = await page.evaluate(async () => {
      const target = document.querySelector('.student-row');
      const roster = document.querySelector('.roster');
      // The wheel comes the moment the menu is in the page.
      const opened = new Promise((resolve) => {
        const watcher = new MutationObserver(() => {
          if (!document.querySelector('.ctx-menu')) return;
          watcher.disconnect();
          roster.dispatchEvent(new WheelEvent('wheel', { bubbles: true, deltaY: 40 }));
          resolve(true);
        });
        watcher.observe(document.body, { childList: true, subtree: true });
        setTimeout(() => resolve(false), 5000);
      });
      const { left, top } = target.getBoundingClientRect();
      target.dispatchEvent(
        new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: left + 5, clientY: top + 5 }),
      );
      if (!(await opened)) return false;
      // The page does not zoom while the menu is open.
      const zoom = new WheelEvent('wheel', {
        bubbles: true,
        cancelable: true,
        deltaY: -3,
        deltaMode: 1,
        ctrlKey: true,
      });
      roster.dispatchEvent(zoom);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return !zoom.defaultPrevented && document.querySelector('.ctx-menu') !== null;
    });
    assert.ok(kept, 'the menu did not open, closed at once or let the page zoom');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).zoom), '1');
    await sleep(300);
    // A scroll the page makes (a list that changes, a log that follows an answer) or one still
    // arriving from before the menu opened is no scroll of the teacher's: the menu stays.
    const stayed = await page.evaluate(async () => {
      document.querySelector('.side-body').dispatchEvent(new Event('scroll'));
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return document.querySelector('.ctx-menu') !== null;
    });
    assert.ok(stayed, 'a scroll event the teacher did not make closed the menu');
    await page.evaluate(() =>
      document.querySelector('.roster').dispatchEvent(new WheelEvent('wheel', { bubbles: true, deltaY: 40 })),
    );
    await page.waitForSelector(menu, { state: 'detached' });
  });

  await check('over the settings sheet only the selection menu of its fields opens', async () => {
    await page.keyboard.press('Control+,');
    const sheet = await page.waitForSelector('[role="dialog"][aria-label="설정"]');
    await page.click('[role="dialog"][aria-label="설정"] h2', { button: 'right' });
    await sleep(200);
    assert.equal(await page.$(menu), null);
    // The teacher's name: the key fields above it stay folded away until the teacher opens them.
    const input = await sheet.$('section[aria-label="교사 정보"] input.field');
    await input.click({ button: 'right' });
    await page.waitForSelector(menu);
    assert.equal((await itemLabels(page))[0], '잘라내기');
    await page.keyboard.press('Escape');
    await page.waitForSelector(menu, { state: 'detached' });
    assert.ok(await page.$('[role="dialog"][aria-label="설정"]'), 'Escape in the menu closed the sheet too');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"][aria-label="설정"]', { state: 'detached' });
  });

  await check('a right click on another class in the picker opens that class from its menu', async () => {
    await core.call('class_save', {
      input: { name: '독서부', kind: 'club', schoolYear: 2026, grade: 2, memberIds: [] },
    });
    await page.reload();
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await page.click('button[aria-label="반 고르기"]');
    await page.click('[role="option"]:has(.picker-label:text-is("독서부"))', { button: 'right' });
    await page.waitForSelector(menu);
    assert.equal(await hotLabel(page), '이 반 열기');
    const remove = page.locator(`${menu} .menu-item:has(.menu-label:text-is("반 삭제…"))`);
    assert.equal(await remove.getAttribute('aria-disabled'), null);
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => document.querySelector('button[aria-label="반 고르기"] .picker-text')?.textContent === '독서부',
    );
  });

  await check('no page error or policy violation', async () => {
    assert.deepEqual(await problems(), []);
  });

  await check('with the clipboard refused the copy sheet shows the selected text', async () => {
    const denied = await clipboardDeniedContext(browser, core.base);
    const other = await openPage(denied, core, tokens);
    await openBehaviour(other.page, '김가람');
    await selectionMenu(other.page);
    await other.page.click(`${menu} .menu-item:has(.menu-label:text-is("복사"))`);
    const sheet = await other.page.waitForSelector('[role="dialog"][aria-label="복사가 막혀 있어요"]');
    assert.equal(await sheet.$eval('textarea', (t) => t.value), TEXT);
    assert.deepEqual(await other.problems(), []);
    await denied.close();
  });
});
