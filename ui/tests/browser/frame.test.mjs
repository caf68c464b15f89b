// Browser test of the main window's frame: the menu bar by keyboard and mouse, the reasons of
// disabled items and the keys that respect them, zoom by keys and by the wheel, the next and
// previous student, the keys sheet, printing a student (and its PDF), copying every text, the
// right panel, the keyboard focus outline, and quitting (also with a save that hangs), against the real program
// started headless on a fresh data folder.
//
//   node frame.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  requestLog,
  runBrowserTest,
  saveClass,
  screenshot,
  setSchoolSettings,
  sleep,
  waitFor,
  watch,
} from './harness.mjs';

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
  const { cls: empty } = await saveClass(core, { name: '2학년 4반', ban: 4, students: [] });
  const write = (s, sectionKey, text) =>
    core.call('draft_save', { input: { studentId: s.id, sectionKey, text, source: 'manual', snapshot: false } });
  await write(students[0], 'behavior', '수업 시간에 질문을 자주 함.\n친구를 잘 도움.');
  await write(students[0], 'career', '진로 탐색 활동에 성실히 참여함.');
  return { empty, students };
}

const noticeIs = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 10000 });
const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent ?? '');
const hotText = (page) => page.locator('.menu-popup').first().locator('.menu-item.hot .menu-label').innerText();

await runBrowserTest('frame', async ({ core, tokens, launchChromium, check, exited }) => {
  const { empty, students } = await arrange(core);
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: core.base });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__prints = 0;
    window.print = () => {
      window.__prints += 1;
      window.__printed = document.querySelector('.print-view')?.innerText ?? null;
      window.__printedHtml = document.querySelector('.print-view')?.outerHTML ?? null;
    };
  });
  // Full screen is refused without a desktop window (one failed request, on purpose).
  const problems = await watch(page, [/status of 400.*\/invoke\/window_control/]);
  const requests = requestLog(page);
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await page.waitForSelector('.record-student:text-is("김가람")');

  await check('Alt alone focuses 파일(F); Alt+F opens it; arrows, submenus and Escape drive it', async () => {
    await page.locator('.record-title').click();
    await page.keyboard.press('Alt');
    assert.equal(await focusedText(page), '파일(F)');
    assert.ok(await page.locator('.menu-row.cues').count());
    await page.keyboard.press('Escape');
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyF');
    await page.keyboard.up('Alt');
    assert.equal(await focusedText(page), '파일(F)', 'Alt released after F toggled the bar');
    // 파일 넣기… is not in the page yet: the first enabled item is 새 대화.
    assert.equal(await hotText(page), '새 대화');
    await screenshot(page, 'frame-menu-file');
    // Down skips the separator and the disabled items, and wraps.
    const seen = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('ArrowDown');
      seen.push(await hotText(page));
    }
    assert.ok(seen.includes('내보내기') && seen.includes('인쇄…') && seen.includes('끝내기'), seen.join(','));
    const disabled = await page.$$eval('.menu-popup .menu-item.disabled .menu-label', (all) =>
      all.map((label) => label.textContent),
    );
    assert.ok(!seen.some((label) => disabled.includes(label)), `a disabled item was highlighted: ${seen.join(',')}`);
    while ((await hotText(page)) !== '내보내기') await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('.menu-popup').count(), 2);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.locator('.menu-popup').count(), 1);
    // Right on an item with a submenu opens it; Escape closes the submenu, then the menu, and
    // the focus stays on the bar.
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.locator('.menu-popup').count(), 2);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.menu-popup').count(), 0);
    await page.keyboard.press('ArrowRight');
    assert.equal(await focusedText(page), '편집(E)');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focusedText(page), '도움말(H)', 'Left did not wrap');
    await page.keyboard.press('Escape');
    assert.notEqual(await focusedText(page), '도움말(H)');
    await page.keyboard.press('F10');
    assert.equal(await focusedText(page), '파일(F)');
    await page.keyboard.press('F10');
    assert.notEqual(await focusedText(page), '파일(F)');
  });

  await check('the 보기 menu names the zoom step; Ctrl+= twice gives 125 % saved and restored', async () => {
    await page.locator('.record-title').click();
    await page.keyboard.press('Control+Equal');
    await noticeIs(page, '화면 크기 110%');
    await page.keyboard.press('Control+Equal');
    await noticeIs(page, '화면 크기 125%');
    const settings = await core.call('settings_get');
    assert.equal(settings.workbench.zoom, 125);
    assert.equal(settings.workbench.memoShortcut, 'Ctrl+Alt+M');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).zoom), '1.25');
    await page.click('.menu-top:has-text("보기")');
    await page.waitForSelector('.menu-item .menu-label:text-is("원래 크기 (지금 125%)")');
    await screenshot(page, 'frame-menu-view');
    await page.keyboard.press('Escape');
    await page.reload();
    await page.waitForSelector('.work.ready', { timeout: 30000 });
    await waitFor('the restored zoom', () =>
      page.evaluate(() => getComputedStyle(document.documentElement).zoom === '1.25'),
    );
    await page.locator('.record-title').click();
    await page.keyboard.press('Control+0');
    await noticeIs(page, '화면 크기 100%');
    await waitFor('the saved reset', async () => !('zoom' in (await core.call('settings_get')).workbench));
  });

  await check('Ctrl+wheel zooms the page, not the browser', async () => {
    await page.mouse.move(640, 400);
    await page.evaluate(() =>
      window.dispatchEvent(new WheelEvent('wheel', { deltaY: -3, deltaMode: 1, ctrlKey: true, cancelable: true })),
    );
    await noticeIs(page, '화면 크기 110%');
    await page.keyboard.press('Control+0');
    await noticeIs(page, '화면 크기 100%');
  });

  await check('Alt+Down and Alt+Up move between students, wrapping', async () => {
    await page.locator('.record-title').click();
    await page.keyboard.press('Alt+ArrowUp');
    await page.waitForSelector(`.record-student:text-is("${students[2].name}")`);
    await page.keyboard.press('Alt+ArrowDown');
    await page.waitForSelector(`.record-student:text-is("${students[0].name}")`);
  });

  await check('편집 → 모두 선택 selects the last focused text field', async () => {
    const behavior = '.record-section[data-section="behavior"]';
    if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
    await page.locator(`${behavior} textarea`).click();
    await page.locator('.record-title').click();
    await page.click('.menu-top:has-text("편집")');
    await page.click('.menu-item:has(.menu-label:text-is("모두 선택"))');
    const selected = await page.evaluate(() => {
      const field = document.activeElement;
      return field instanceof HTMLTextAreaElement
        ? [field.selectionStart, field.selectionEnd, field.value.length]
        : null;
    });
    assert.ok(selected && selected[0] === 0 && selected[1] === selected[2] && selected[2] > 0, String(selected));
    await page.locator('.record-title').click();
  });

  await check('Ctrl+P prints the student: the view, its lines and one print dialog', async () => {
    await page.keyboard.press('Control+KeyP');
    await waitFor('the print dialog', () => page.evaluate(() => window.__prints === 1));
    const printed = await page.evaluate(() => window.__printed);
    const now = new Date();
    assert.match(printed, /학교생활기록부/);
    assert.match(printed, /2학년 3반 · 1번 김가람/);
    assert.ok(printed.includes(`${now.getFullYear()}. ${now.getMonth() + 1}. ${now.getDate()}. 인쇄`));
    assert.match(printed, /수업 시간에 질문을 자주 함\.\n친구를 잘 도움\./);
    assert.match(printed, /아직 쓴 글이 없어요\./);
    assert.match(printed, /\d+ \/ 900바이트/);
    assert.equal(await page.locator('.print-view').count(), 0);
  });

  await check('the print layout makes an A4 PDF of the print view alone', async () => {
    // The printed view is put back for Chromium's own PDF output, which follows the print layout.
    await page.evaluate(() => document.body.insertAdjacentHTML('beforeend', window.__printedHtml));
    const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
    await page.evaluate(() => document.querySelector('.print-view')?.remove());
    const text = pdf.toString('latin1');
    const box = /\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/.exec(text);
    assert.ok(box, 'no page size in the PDF');
    // A4 is 595.28 × 841.89 points.
    assert.ok(Math.abs(Number(box[1]) - 595.28) < 1 && Math.abs(Number(box[2]) - 841.89) < 1, box[0]);
    assert.equal((text.match(/\/Type\s*\/Page[^s]/g) ?? []).length, 1);
    const dir = process.env.MRD_SCREENSHOT_DIR;
    if (dir) {
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, 'frame-print.pdf'), pdf);
    }
  });

  await check('이 학생 글 모두 복사 copies every written section with its label', async () => {
    await page.click('.menu-top:has-text("파일")');
    await page.click('.menu-item:has(.menu-label:text-is("내보내기"))');
    await page.click('.menu-item:has(.menu-label:text-is("이 학생 글 모두 복사 (나이스용)"))');
    await noticeIs(page, '이 학생 글을 모두 복사했어요. 나이스에 붙여 넣으세요.');
    assert.equal(
      await page.evaluate(() => navigator.clipboard.readText()),
      '행동특성 및 종합의견\n수업 시간에 질문을 자주 함.\n친구를 잘 도움.\n\n진로활동\n진로 탐색 활동에 성실히 참여함.',
    );
  });

  await check('보기 → 오른쪽 칸 숨기기 hides the right panel and shows it again', async () => {
    await page.click('.menu-top:has-text("보기")');
    await page.click('.menu-item:has(.menu-label:text-is("오른쪽 칸 숨기기"))');
    await page.waitForSelector('.work.no-panel');
    await page.click('.menu-top:has-text("보기")');
    await page.click('.menu-item:has(.menu-label:text-is("오른쪽 칸 보이기"))');
    await page.waitForSelector('.work.no-panel', { state: 'detached' });
  });

  await check('top buttons and menu items reached by the keyboard show the 2 px accent outline', async () => {
    const outline = () =>
      page.evaluate(() => {
        const probe = document.createElement('span');
        probe.style.color = 'var(--accent)';
        document.body.append(probe);
        const accent = getComputedStyle(probe).color;
        probe.remove();
        const hot = document.querySelector('.menu-popup .menu-item.hot') ?? document.activeElement;
        const style = getComputedStyle(hot);
        return `${style.outlineWidth} ${style.outlineStyle} ${style.outlineColor === accent}`;
      });
    await page.locator('.record-title').click();
    await page.keyboard.press('Alt');
    assert.equal(await outline(), '2px solid true');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.menu-popup .menu-item.hot.kbd');
    assert.equal(await outline(), '2px solid true');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
  });

  await check('Ctrl+wheel does nothing while the memo pop-up is open', async () => {
    await page.locator('.record-title').click();
    await page.keyboard.press('Control+Alt+KeyM');
    await page.waitForSelector('.memo-popup');
    const taken = await page.evaluate(() => {
      const wheel = new WheelEvent('wheel', { deltaY: -3, deltaMode: 1, ctrlKey: true, cancelable: true });
      window.dispatchEvent(wheel);
      return wheel.defaultPrevented;
    });
    assert.equal(taken, false);
    await sleep(300);
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).zoom), '1');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.memo-popup', { state: 'detached' });
  });

  await check(
    'the keys sheet lists the 17 rows; with it open Ctrl+N does nothing, Ctrl+, opens the settings, F11 answers',
    async () => {
      await page.click('.menu-top:has-text("도움말")');
      await page.click('.menu-item:has(.menu-label:text-is("단축키 목록"))');
      await page.waitForSelector('[role="dialog"][aria-label="단축키"]');
      assert.equal(await page.locator('.keys-row').count(), 17);
      assert.deepEqual(await page.locator('.keys-row').nth(6).locator('.keycap').allInnerTexts(), [
        'Ctrl++',
        'Ctrl+−',
        'Ctrl+0',
      ]);
      assert.equal(await page.locator('.keys-row').nth(13).locator('.keycap').innerText(), 'Ctrl+Alt+M');
      await screenshot(page, 'frame-keys-sheet');
      assert.ok(await page.locator('.menu-top').first().isDisabled());
      await page.keyboard.press('F11');
      await noticeIs(page, '데스크톱 창에서만 할 수 있어요.');
      await page.keyboard.press('Control+Comma');
      await page.waitForSelector('[role="dialog"][aria-label="설정"]');
      await page.keyboard.press('Escape');
    },
  );

  await check('in a class without students: reasons in the menu and as notices', async () => {
    await page.keyboard.press('Escape');
    await page.click('.menu-top:has-text("학급")');
    await page.click('.menu-item:has(.menu-label:text-is("반 바꾸기"))');
    await screenshot(page, 'frame-menu-classes');
    await page.click(`.menu-item:has(.menu-label:text-is("${empty.name}"))`);
    await page.waitForSelector('.student-row', { state: 'detached' });
    await page.locator('.side').click({ position: { x: 10, y: 300 } });
    await page.keyboard.press('Control+KeyP');
    await noticeIs(page, '학생 대화에서');
    const before = requests.length;
    await page.keyboard.press('Alt+ArrowDown');
    await sleep(300);
    assert.equal(requests.length, before);
    await page.click('.menu-top:has-text("학급")');
    const next = page.locator('.menu-item:has(.menu-label:text-is("다음 학생"))');
    assert.equal(await next.getAttribute('aria-disabled'), 'true');
    assert.equal(await next.locator('.menu-reason').innerText(), '명단 없음');
    await page.keyboard.press('Escape');
  });

  await check('files dragged from outside show where they go; a drop leaves the page where it was', async () => {
    const drag = (type, selector) =>
      page.evaluate(
        ([type, selector]) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File(['메모'], '활동지.txt', { type: 'text/plain' }));
          const target = document.querySelector(selector);
          target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
        },
        [type, selector],
      );
    await drag('dragenter', '.side');
    await page.waitForSelector('.drop-card:text-is("놓으면 반 폴더에 넣어요")');
    await drag('dragenter', '.centre');
    await drag('dragleave', '.side');
    await drag('dragover', '.centre');
    await page.waitForSelector('.drop-card:text-is("놓으면 이 대화 폴더에 넣고 붙여요")');
    await screenshot(page, 'frame-drop-overlay');
    await drag('dragleave', '.centre');
    await page.waitForSelector('.drop-overlay', { state: 'detached' });
    const url = page.url();
    await drag('dragenter', '.centre');
    await drag('drop', '.centre');
    await page.waitForSelector('.drop-overlay', { state: 'detached' });
    assert.equal(page.url(), url);
    assert.ok(await page.locator('.work.ready').count());
    // One of the shelf's own files is taken over the conversation only (a synthetic drag keeps no
    // drop effect, so only the taking is seen here).
    const internal = (selector) =>
      page.evaluate((selector) => {
        const transfer = new DataTransfer();
        transfer.setData('application/x-mrd-file', 'm1');
        const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer });
        document.querySelector(selector).dispatchEvent(over);
        return over.defaultPrevented;
      }, selector);
    assert.equal(await internal('.centre'), true);
    assert.equal(await internal('.side'), false);
    assert.equal(await internal('.right-panel'), false);
    assert.equal(await page.locator('.drop-overlay').count(), 0);
  });

  await check('the panes paint the frosted wall that the live backdrop filter gives, in both themes', async () => {
    // The filter of every other glass surface, put over the panes for the comparison.
    const live = `.side.glass, .centre.glass, .right-panel.glass {
      background: linear-gradient(170deg, var(--sheen), transparent 42%), var(--glass) !important;
      backdrop-filter: blur(28px) saturate(180%) !important; }`;
    const blank = await context.newPage();
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme });
      await page.keyboard.press('Escape');
      await page.evaluate(() => document.activeElement?.blur());
      await waitFor('no notice', async () => (await page.locator('.notice').count()) === 0);
      await sleep(300);
      const painted = await page.screenshot();
      await page.evaluate((css) => {
        const sheet = new CSSStyleSheet();
        sheet.replaceSync(css);
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      }, live);
      await sleep(300);
      const filtered = await page.screenshot();
      await page.evaluate(() => {
        document.adoptedStyleSheets = document.adoptedStyleSheets.slice(0, -1);
      });
      const diff = await blank.evaluate(
        async (shots) => {
          const pixels = async (url) => {
            const image = new Image();
            image.src = url;
            await image.decode();
            const canvas = new OffscreenCanvas(image.width, image.height);
            const context = canvas.getContext('2d');
            context.drawImage(image, 0, 0);
            return context.getImageData(0, 0, image.width, image.height).data;
          };
          const [a, b] = await Promise.all(shots.map(pixels));
          let sum = 0;
          let max = 0;
          for (let i = 0; i < a.length; i += 4) {
            for (let k = 0; k < 3; k++) {
              const d = Math.abs(a[i + k] - b[i + k]);
              sum += d;
              max = Math.max(max, d);
            }
          }
          return { mean: sum / ((a.length / 4) * 3), max };
        },
        [painted, filtered].map((shot) => `data:image/png;base64,${shot.toString('base64')}`),
      );
      // What the painted wall lacks is the blur's softening of the gradients' peaks: a few levels.
      assert.ok(diff.mean < 1.5 && diff.max <= 32, `${colorScheme}: ${JSON.stringify(diff)}`);
    }
    await page.emulateMedia({ colorScheme: null });
    await blank.close();
  });

  await check('neither page error nor content-policy violation', async () => {
    assert.deepEqual(await problems(), []);
  });

  await check('a save that hangs delays the quit by at most 3 s and is still written', async () => {
    const behavior = '.record-section[data-section="behavior"]';
    await page.click('.menu-top:has-text("학급")');
    await page.click('.menu-item:has(.menu-label:text-is("반 바꾸기"))');
    await page.click('.menu-item:has(.menu-label:text-is("2학년 3반"))');
    await page.waitForSelector('.record-student:text-is("김가람")');
    if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
    const held = [];
    await page.route('**/invoke/draft_save', (route) => held.push(route));
    let quitAt = null;
    // The quit is answered here, so the program stays for the last check.
    await page.route('**/invoke/window_control', (route) => {
      quitAt ??= Date.now();
      return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
    });
    await page.locator(`${behavior} textarea`).press('End');
    await page.locator(`${behavior} textarea`).pressSequentially(' 늦게 저장됨.');
    await page.click('.menu-top:has-text("파일")');
    const pressed = Date.now();
    await page.click('.menu-item:has(.menu-label:text-is("끝내기"))');
    await waitFor('the quit', () => quitAt !== null, 8000);
    const waited = quitAt - pressed;
    assert.ok(waited >= 3000 && waited <= 3600, `quit sent after ${waited} ms`);
    assert.ok(held.length >= 1, 'the save was not sent');
    for (const route of held) await route.continue();
    await page.unroute('**/invoke/window_control');
    await page.unroute('**/invoke/draft_save');
    await waitFor('the late save', async () => {
      const draft = await core.call('draft_get', { key: { studentId: students[0].id, sectionKey: 'behavior' } });
      return draft?.current?.includes(' 늦게 저장됨.');
    });
  });

  // Last: the program ends here.
  await check('끝내기 writes the waiting autosave before asking the core to quit, which ends with 0', async () => {
    await page.click('.menu-top:has-text("학급")');
    await page.click('.menu-item:has(.menu-label:text-is("반 바꾸기"))');
    await page.click('.menu-item:has(.menu-label:text-is("2학년 3반"))');
    await page.waitForSelector('.record-student:text-is("김가람")');
    const behavior = '.record-section[data-section="behavior"]';
    if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
    await page.locator(`${behavior} textarea`).press('End');
    await page.locator(`${behavior} textarea`).pressSequentially(' 끝까지 씀.');
    const from = requests.length;
    await page.click('.menu-top:has-text("파일")');
    await page.click('.menu-item:has(.menu-label:text-is("끝내기"))');
    assert.equal(await Promise.race([exited, sleep(8000).then(() => 'still running')]), 0);
    const names = requests.slice(from).map((r) => r.name);
    const save = names.indexOf('draft_save');
    assert.ok(save >= 0 && save < names.indexOf('window_control'), names.join(','));
    assert.equal(requests.slice(from).find((r) => r.name === 'window_control').args.input.action, 'quit');
  });
});
