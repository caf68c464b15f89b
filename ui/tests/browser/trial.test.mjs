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
