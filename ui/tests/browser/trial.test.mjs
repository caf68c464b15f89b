// Browser test of the trial school year as a newcomer meets it: the real program started headless
// with `--trial` seeds its fictional school on the first start; the page opens the homeroom with
// its roster and level tags, and the first student's record panel shows the behaviour draft, its
// versions and the student's notes. A second start on the same folders opens the same records.
//
//   node trial.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { requestLog, runBrowserTest, screenshot, waitFor, watch } from './harness.mjs';

const picker = 'button[aria-label="반 고르기"]';
const behavior = '.record-section[data-section="behavior"]';
// The first sentence of the first student's behaviour draft, fixed by the seed.
const firstSentence = '학급 일에 먼저 손을 들어 맡고, 맡은 일은 끝까지 마무리하는 책임감이 돋보임.';

async function openPage(browser, core, tokens) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = await watch(page);
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  await page.waitForFunction(
    (selector) => document.querySelector(`${selector} .picker-text`)?.textContent === '2학년 2반',
    picker,
    { timeout: 15000 },
  );
  await page.waitForSelector('.student-row');
  return { context, page, problems };
}

// What the page shows of the open class: every roster row as "{no} {name} {level tag}".
const rosterRows = (page) =>
  page.$$eval('.student-row', (rows) =>
    rows.map((row) =>
      [row.querySelector('.student-no'), row.querySelector('.student-name'), row.querySelector('.level-tag')]
        .map((part) => part?.textContent ?? '')
        .join(' ')
        .trim(),
    ),
  );

// Every roster row's ring as "{name} {lit arcs}/{arcs}".
const ringStates = (page) =>
  page.$$eval('.student-row', (rows) =>
    rows.map((row) => {
      const arcs = row.querySelectorAll('.ring .arc:not(.bar)');
      const lit = row.querySelectorAll('.ring .arc.lit:not(.bar)');
      return `${row.querySelector('.student-name')?.textContent} ${lit.length}/${arcs.length}`;
    }),
  );

async function openBehaviour(page, name) {
  await page.click(`.student-row:has(.student-name:text-is("${name}"))`);
  await page.waitForSelector(`.record-student:text-is("${name}")`);
  if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
  await page.waitForSelector(`${behavior} textarea`);
}

async function records(core) {
  const classes = await core.call('class_list');
  const students = await core.call('student_list', {});
  return {
    classes: classes.map((c) => [c.name, c.id]).sort(),
    students: students.map((s) => [s.name, s.id, s.key ?? '']).sort(),
  };
}

await runBrowserTest(
  'trial',
  async ({ core, tokens, launchChromium, check, restart }) => {
    const browser = await launchChromium();
    let first = null;

    await check('the first trial start opens the homeroom with its roster in number order and levels', async () => {
      const { page, problems, context } = await openPage(browser, core, tokens);
      const rows = await rosterRows(page);
      assert.equal(rows.length, 20);
      assert.deepEqual(
        rows.map((row) => Number(row.split(' ')[0])),
        Array.from({ length: 20 }, (_, i) => i + 1),
      );
      const tagged = (name) => rows.find((row) => row.split(' ')[1] === name)?.split(' ')[2] ?? '';
      assert.equal(tagged('강시율'), '탁월');
      assert.equal(tagged('남궁은호'), '탁월');
      assert.equal(tagged('김나윤'), '역량');
      assert.equal(tagged('신유찬'), '');

      await openBehaviour(page, '강시율');
      const students = await core.call('student_list', {});
      const student = students.find((s) => s.name === '강시율' && s.grade === 2 && s.ban === 2);
      const draft = await core.call('draft_get', { key: { studentId: student.id, sectionKey: 'behavior' } });
      assert.deepEqual(
        draft.versions.map((v) => v.source),
        ['ai', 'manual', 'manual'],
      );
      const shown = await page.inputValue(`${behavior} textarea`);
      assert.equal(shown, draft.current);
      const sentences = shown.split('. ');
      assert.equal(sentences.length, 3, shown);
      assert.ok(shown.startsWith(firstSentence), shown);
      // The AI's first version is draft 1; the teacher's two edits follow from it.
      assert.deepEqual(await page.$$eval(`${behavior} .draft-dot`, (dots) => dots.map((d) => d.textContent)), ['1']);
      assert.equal(await page.textContent(`${behavior} .draft-label`), '초안 1에서 고침');

      if (!(await page.$('.facts-rows'))) await page.click('.facts-head');
      const facts = await page.$$eval('.fact-row .fact-text', (texts) => texts.map((t) => t.textContent));
      assert.ok(facts.includes("1인 1역 '반장' 역할을 맡아 한 학기 동안 빠짐없이 수행함."), JSON.stringify(facts));
      assert.ok(facts.length >= 4, JSON.stringify(facts));
      await screenshot(page, 'trial-first-start');
      assert.deepEqual(await problems(), []);
      first = await records(core);
      await context.close();
    });

    await check("every row's ring stays as it was whichever student is opened", async () => {
      const { page, problems, context } = await openPage(browser, core, tokens);
      const requests = requestLog(page);
      // A student's drafts are read in two steps (the list, then each draft): settled once the
      // list of this opening is answered and nothing is still waiting a moment later.
      const settled = async (from) => {
        const mine = () => requests.slice(from);
        await waitFor('the draft list of the opened student', () =>
          mine().some((r) => r.name === 'draft_list' && r.args?.query?.studentId && r.status !== null),
        );
        await new Promise((resolve) => setTimeout(resolve, 300));
        await waitFor('the answers of opening a student', () => mine().every((r) => r.status !== null));
      };
      const before = await ringStates(page);
      assert.equal(before.length, 20);
      assert.ok(
        before.some((ring) => !ring.endsWith(' 0/4')),
        JSON.stringify(before),
      );
      for (const name of ['송주아', '강시율', '남궁은호', '신유찬']) {
        const from = requests.length;
        await page.click(`.student-row:has(.student-name:text-is("${name}"))`);
        await page.waitForSelector(`.record-student:text-is("${name}")`);
        await settled(from);
        assert.deepEqual(await ringStates(page), before, name);
      }
      await screenshot(page, 'trial-rings');
      assert.deepEqual(await problems(), []);
      await context.close();
    });

    await check(
      'at 1280 px the chat head keeps one row, scrolled headings stay whole, disabled items look off',
      async () => {
        const { page, problems, context } = await openPage(browser, core, tokens);
        await page.click('.student-row:has(.student-name:text-is("강시율"))');
        await page.waitForSelector('.record-student:text-is("강시율")');
        await page.waitForSelector('.memo-strip');

        // The picker, the name and every button of the head share one row, each on one line.
        const head = await page.$$eval('.chat-head > *', (parts) =>
          parts.map((part) => {
            const box = part.getBoundingClientRect();
            const range = document.createRange();
            range.selectNodeContents(part);
            const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
            return { text: part.textContent, middle: box.top + box.height / 2, lines, width: box.width };
          }),
        );
        assert.ok(
          head.some((part) => part.text === '다음 학생'),
          JSON.stringify(head),
        );
        for (const part of head) {
          assert.ok(
            Math.abs(part.middle - head[0].middle) <= 3,
            `${part.text} is on another row: ${JSON.stringify(head)}`,
          );
          if (part.text === '다음 학생' || part.text === '자료에서 찾기') assert.equal(part.lines, 1, part.text);
        }
        const line = head.find((part) => part.text.includes('학기 중 메모'));
        assert.ok(line && line.width > 40, JSON.stringify(head));

        // Scrolled by part of a heading, the roster's and the memo strip's headings stay whole at the
        // top of their list (at the window's least height, where the log scrolls).
        await page.setViewportSize({ width: 1280, height: 680 });
        const cut = async (list, heading, by) =>
          page.evaluate(
            ({ list, heading, by }) => {
              const box = document.querySelector(list);
              const item = document.querySelector(heading);
              const from = box.scrollTop;
              box.scrollTop = item.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop + by;
              return new Promise((resolve) =>
                requestAnimationFrame(() => {
                  const top = box.getBoundingClientRect().top + box.clientTop;
                  resolve({ moved: box.scrollTop - from, cut: top - item.getBoundingClientRect().top });
                }),
              );
            },
            { list, heading, by },
          );
        for (const [list, heading] of [
          ['.side-body', '.roster-head'],
          ['.chat-log', '.memo-strip > .link'],
        ]) {
          await page.evaluate((list) => (document.querySelector(list).scrollTop = 0), list);
          const scrolled = await cut(list, heading, 9);
          assert.ok(scrolled.moved > 0, `${list} did not scroll`);
          assert.ok(scrolled.cut <= 0.5, `${heading} is cut by ${scrolled.cut} px`);
        }
        await screenshot(page, 'trial-scrolled-headings');

        // In the view menu at 100 % the reset item is disabled and the zoom items are not: the
        // disabled one is drawn whole in another ink, shortcut included, and takes no highlight.
        await page.click('.menu-row .menu-top:has-text("보기")');
        const off = page.locator('.menu-item.disabled:has(.menu-shortcut)').first();
        await off.hover();
        const inks = await page.evaluate(() => {
          const rows = [...document.querySelectorAll('.menu-item:has(.menu-shortcut)')];
          const off = rows.find((r) => r.classList.contains('disabled'));
          const on = rows.find((r) => !r.classList.contains('disabled'));
          const ink = (row, part) => getComputedStyle(row.querySelector(part)).color;
          return {
            items: [off?.textContent, on?.textContent],
            offLabel: ink(off, '.menu-label'),
            offKey: ink(off, '.menu-shortcut'),
            onLabel: ink(on, '.menu-label'),
            onKey: ink(on, '.menu-shortcut'),
            offGround: getComputedStyle(off).backgroundColor,
          };
        });
        assert.equal(inks.offKey, inks.offLabel, JSON.stringify(inks));
        assert.notEqual(inks.offLabel, inks.onLabel, JSON.stringify(inks));
        assert.notEqual(inks.offKey, inks.onKey, JSON.stringify(inks));
        assert.equal(inks.offGround, 'rgba(0, 0, 0, 0)', JSON.stringify(inks));
        await screenshot(page, 'trial-view-menu');
        await page.keyboard.press('Escape');
        assert.deepEqual(await problems(), []);
        await context.close();
      },
    );

    await check('a second start opens the same records', async () => {
      assert.ok(first, 'the first start was not checked');
      const again = await restart();
      assert.deepEqual(await records(again.core), first);
      const { page, problems } = await openPage(browser, again.core, again.tokens);
      assert.equal((await rosterRows(page)).length, 20);
      await openBehaviour(page, '강시율');
      assert.ok((await page.inputValue(`${behavior} textarea`)).startsWith(firstSentence));
      assert.deepEqual(await problems(), []);
    });
  },
  { args: ['--trial'] },
);
