// Browser test of writing a record the way a new homeroom teacher does: the built-in lint marks,
// the NEIS copy of a text that cannot go in, the progress ring, picking students in the roster
// after keyboard use, a draft changed elsewhere while the teacher types, and Korean line breaks
// in a narrow column. Starts the real program headless on a fresh data folder.
//
//   node writing.test.mjs <path of the mireudam program>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { runBrowserTest, setSchoolSettings, waitFor, watch } from './harness.mjs';

async function arrange(core) {
  await setSchoolSettings(core, '가상고등학교');
  const names = ['하윤', '가은', '다온', '라희'];
  const students = [];
  for (const [i, name] of names.entries()) {
    students.push(await core.call('student_save', { input: { name, schoolYear: 2026, grade: 1, ban: 3, no: i + 1 } }));
  }
  await core.call('class_save', {
    input: {
      name: '1학년 3반',
      kind: 'homeroom',
      schoolYear: 2026,
      grade: 1,
      ban: 3,
      memberIds: students.map((s) => s.id),
    },
  });
  return Object.fromEntries(students.map((s) => [s.name, s]));
}

const behavior = '.record-section[data-section="behavior"]';
const field = `${behavior} textarea`;
const row = (name) => `.student-row:has(.student-name:text-is("${name}"))`;

async function openStudent(page, name) {
  await page.click(row(name));
  await page.waitForSelector(`.record-student:text-is("${name}")`);
  if (!(await page.$(`${behavior}.open`))) await page.click(`${behavior} .section-row`);
  await page.waitForSelector(field);
}

const waitNotice = (page, text) =>
  page.waitForSelector(`.notice:not(.leaving) .notice-text:text-is("${text}")`, { timeout: 10000 });

// Lit arcs of a student's ring, the bar that lights when all are done left out.
const litArcs = (page, id) => page.$$eval(`.student-row[data-student-id="${id}"] .arc.lit:not(.bar)`, (a) => a.length);

await runBrowserTest('writing', async ({ core, tokens, launchChromium, check }) => {
  const byName = await arrange(core);
  const draftOf = (name) => core.call('draft_get', { key: { studentId: byName[name].id, sectionKey: 'behavior' } });

  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: core.base });
  const page = await context.newPage();
  // The one save refused on purpose below (the draft changed elsewhere) answers 400.
  const problems = await watch(page, [/status of 400 .*\/invoke\/draft_save\)$/]);
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 30000 });
  const shot = (name) => page.screenshot({ path: join(tmpdir(), `mrd-writing-${name}.png`) });

  await check("the page's Korean font is there in full when the page is ready", async () => {
    const pending = await page.evaluate(() =>
      [...document.fonts]
        .filter((f) => f.family.includes('Noto Sans KR') && f.status !== 'loaded')
        .map((f) => f.status),
    );
    assert.deepEqual(pending, []);
  });

  await check('built-in rules of several categories are marked and listed, errors and warnings apart', async () => {
    await openStudent(page, '하윤');
    await page.fill(
      field,
      '서울대학교 공학 캠프에 참가함. 전교 1등을 차지함. TOEIC 900점을 받음. 학원에서 배운 내용을 나눔. 유튜브 영상을 만듦.',
    );
    const errors = await page.textContent(`${behavior} .lint-line.err`);
    const warnings = await page.textContent(`${behavior} .lint-line.warn`);
    for (const hit of ['「서울대학교」(대학·기관·상호)', '「TOEIC」(공인어학시험)', '「학원」(대학·기관·상호)']) {
      assert.ok(errors.includes(hit), `${hit} in ${errors}`);
    }
    for (const hit of ['「전교 1등」(대회·수상)', '「유튜브」(브랜드·플랫폼)']) {
      assert.ok(warnings.includes(hit), `${hit} in ${warnings}`);
    }
    const marks = await page.$$eval(`${behavior} mark`, (all) => all.map((m) => [m.textContent, m.className]));
    for (const [text, kind] of [
      ['서울대학교', 'lint-err'],
      ['TOEIC', 'lint-err'],
      ['학원', 'lint-err'],
      ['전교 1등', 'lint-warn'],
      ['유튜브', 'lint-warn'],
    ]) {
      assert.ok(
        marks.some(([t, k]) => t === text && k === kind),
        `${text} marked ${kind}: ${JSON.stringify(marks)}`,
      );
    }
    await shot('lint');
  });

  await check('a NEIS copy of an over-long text with an error says so, and the ring does not count it', async () => {
    const text = `${'가'.repeat(400)} 학원에서 배움.`;
    await page.fill(field, text);
    await page.click(`${behavior} button:text-is("나이스로 복사")`);
    await waitNotice(
      page,
      '행동특성 및 종합의견 글을 복사했어요. 나이스 글자 수를 321B 넘었고, 고쳐야 할 표현이 1개 있어요.',
    );
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);
    await waitFor('the save', async () => (await draftOf('하윤'))?.current === text);
    assert.equal(await litArcs(page, byName['하윤'].id), 0);

    await page.fill(field, '모둠 활동에서 친구들의 말을 끝까지 들음.');
    await page.click(`${behavior} button:text-is("나이스로 복사")`);
    await waitNotice(page, '행동특성 및 종합의견 글을 복사했어요. 나이스에 붙여 넣으세요.');
    await waitFor('the ring', async () => (await litArcs(page, byName['하윤'].id)) === 1);

    await page.fill(field, text);
    await page.click('.record-title');
    await waitFor('the save', async () => (await draftOf('하윤'))?.current === text);
    await page.click('.side-foot button:text-is("설정")');
    await page.click('button:text-is("반 전체 복사 (번호·이름·글)")');
    await waitNotice(
      page,
      '행동특성 및 종합의견 반 전체를 복사했어요. 엑셀에 붙여 넣으세요. 나이스에 그대로 못 넣는 글: 1번 하윤',
    );
    await page.click('[role="dialog"][aria-label="설정"] .sheet-head button:text-is("닫기")');
  });

  await check('with row 2 focused by keyboard, a click on row 3 opens student 3', async () => {
    await openStudent(page, '하윤');
    await page.focus(row('하윤'));
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.includes('가은')), true);
    const card = await page.waitForSelector('.ring-card');
    const list = await page.$eval('.roster-rows', (l) => l.getBoundingClientRect().right);
    assert.ok((await card.boundingBox()).x >= list, 'the card lies beside the list');
    await shot('ring-card');
    await page.click(row('다온'));
    await page.waitForSelector('.record-student:text-is("다온")');
  });

  await check(
    'a draft saved elsewhere meanwhile is not overwritten unseen; the typed text stays and is kept',
    async () => {
      await openStudent(page, '라희');
      await page.locator(field).pressSequentially('수업 시간에 질문을 자주 함.', { delay: 10 });
      await waitFor('the autosave', async () => (await draftOf('라희'))?.current === '수업 시간에 질문을 자주 함.');
      await core.call('draft_save', {
        input: {
          studentId: byName['라희'].id,
          sectionKey: 'behavior',
          text: '다른 창에서 쓴 글.',
          source: 'ai',
          snapshot: true,
        },
      });
      await page.locator(field).pressSequentially(' 발표도 맡음.', { delay: 10 });
      await waitNotice(
        page,
        '이 글이 다른 곳에서 먼저 바뀌어 저장하지 않았어요. 바뀐 글을 불러왔고, 쓰던 글은 칸에 그대로 있어요. 칸을 나가면 쓰던 글로 저장돼요.',
      );
      assert.equal(await page.inputValue(field), '수업 시간에 질문을 자주 함. 발표도 맡음.');
      assert.equal((await draftOf('라희')).current, '다른 창에서 쓴 글.');
      await page.click('.record-title');
      await waitFor(
        'the kept text saved',
        async () => (await draftOf('라희'))?.current === '수업 시간에 질문을 자주 함. 발표도 맡음.',
      );
      const versions = (await draftOf('라희')).versions.map((v) => v.text);
      assert.ok(versions.includes('다른 창에서 쓴 글.'), 'the other text stays a version');
      assert.equal(await page.inputValue(field), '수업 시간에 질문을 자주 함. 발표도 맡음.');
    },
  );

  await check('Korean text in a narrow column breaks only between words', async () => {
    const paragraph =
      '학급 회의에서 친구들의 의견을 끝까지 들은 뒤 자기 생각을 차분히 말하며 토의 분위기를 부드럽게 이끌어 갑니다. ' +
      '청소 구역을 맡아 빠짐없이 정리하고(학교 식별) 어려운 일에도 먼저 나서는 모습을 꾸준히 보여 줍니다.';
    await page.fill(field, paragraph);
    await page.$eval(`${behavior} .editor-box`, (box) => {
      box.style.width = '190px';
    });
    const splits = await page.$eval(`${behavior} .editor-backdrop`, (backdrop) => {
      const chars = [];
      const walker = document.createTreeWalker(backdrop, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.data.length; i++) {
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const rect = range.getClientRects()[0];
          if (rect) chars.push({ c: node.data[i], top: Math.round(rect.top) });
        }
      }
      const out = [];
      let lines = 1;
      for (let i = 1; i < chars.length; i++) {
        if (chars[i].top === chars[i - 1].top) continue;
        lines += 1;
        if (chars[i - 1].c.trim() !== '' && chars[i].c.trim() !== '') out.push(`${chars[i - 1].c}/${chars[i].c}`);
      }
      return { out, lines };
    });
    await shot('narrow');
    assert.ok(splits.lines >= 5, `the column wraps (${splits.lines} lines)`);
    assert.deepEqual(splits.out, []);
    assert.equal(await page.$eval(field, (f) => getComputedStyle(f).wordBreak), 'keep-all');
  });

  await check('no console error, page error or policy violation while writing', async () => {
    assert.deepEqual(await problems(), []);
  });
});
