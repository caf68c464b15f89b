// How fast a long conversation opens: through the browser test harness, a conversation of 300
// messages (100 AI answers with markdown lists, a table and sources, 50 draft messages spread over
// four sections, the rest teacher messages) is opened from its list item in Debian's Chromium. Prints
// the time from the click to the last message laid out, beside the time a page takes to lay out
// 300 plain paragraphs of the same texts, and the time of a second opening (render cache). Each
// figure is the median of MRD_ROUNDS rounds (5 unless set), each on a fresh page.
// Goal: at most 2x the plain page and under 200 ms; the second opening under 60 ms.
//
//   node bench/page_conversation_bench.mjs <path of the mireudam program>
//
// Needs ui/node_modules (playwright-core). Not a test: it only measures.
import { runBrowserTest, saveClass, setSchoolSettings } from '../ui/tests/browser/harness.mjs';

// Four of a homeroom student's sections (the club section is written in club classes only).
const SECTIONS = ['behavior', 'autonomy', 'career', 'individual_detail'];
const TARGET_MS = 200;
const TARGET_AGAIN_MS = 60;
const TARGET_RATIO = 2;
// The conversation's last message: the log holds it once the opening is laid out.
const LAST_TEXT = '교사 메시지 299:';
const chatId = (n) => `01HZ${'Y'.repeat(20)}${String(n).padStart(2, '0')}`;
const answer = (i) =>
  [
    `## 답 ${i}`,
    '- 첫째 **요점**',
    '- 둘째 요점',
    '',
    '| 항목 | 내용 |',
    '|---|---|',
    `| ${i} | 관찰 |`,
    '',
    '출처:',
    `- [기사](https://news.example.com/${i})`,
  ].join('\n');

async function arrange(core) {
  await setSchoolSettings(core, '가상고등학교');
  const { byName } = await saveClass(core, { name: '2학년 3반', ban: 3, students: [[2, 3, 1, '김가람']] });
  const kim = byName['김가람'];
  const versions = {};
  for (const sectionKey of SECTIONS) {
    const draft = await core.call('draft_save', {
      input: { studentId: kim.id, sectionKey, text: `${sectionKey} 초안`, source: 'ai', snapshot: true },
    });
    versions[sectionKey] = draft.versions.at(-1).id;
  }
  const messages = [];
  const texts = [];
  let drafts = 0;
  for (let i = 0; i < 300; i++) {
    const id = `b${String(i).padStart(7, '0')}`;
    const at = '2026-04-01T09:00:00.000Z';
    if (i % 3 === 1) {
      const say = answer(i);
      texts.push(say);
      messages.push({ id, at, role: 'ai', say, sources: [{ title: '기사', url: `https://news.example.com/${i}` }] });
    } else if (i % 6 === 2) {
      const sectionKey = SECTIONS[drafts++ % SECTIONS.length];
      texts.push(`${sectionKey} 초안`);
      messages.push({ id, at, role: 'draft', sectionKey, versionId: versions[sectionKey] });
    } else {
      const text = `교사 메시지 ${i}: 오늘 수업에서 본 모습을 적어 둡니다.`;
      texts.push(text);
      messages.push({ id, at, role: 'me', text });
    }
  }
  await core.call('chat_save', {
    input: { target: { kind: 'student', studentId: kim.id, chatId: chatId(1) }, messages, profile: {}, idk: 0 },
  });
  await core.call('chat_update', { input: { id: chatId(1), title: '긴 대화' } });
  // A second conversation of the student keeps her conversations listed under her row.
  await core.call('chat_save', {
    input: {
      target: { kind: 'student', studentId: kim.id, chatId: chatId(3) },
      messages: [{ id: 'd0000000', at: '2026-03-01T09:00:00.000Z', role: 'me', text: '다른 대화' }],
      profile: {},
      idk: 0,
    },
  });
  await core.call('chat_save', {
    input: {
      target: { kind: 'general', chatId: chatId(2) },
      messages: [{ id: 'c0000000', at: '2026-04-01T09:00:00.000Z', role: 'me', text: '짧은 대화' }],
      profile: {},
      idk: 0,
    },
  });
  await core.call('chat_update', { input: { id: chatId(2), title: '짧은 대화' } });
  return { texts, kimId: kim.id };
}

// Milliseconds from a click on the item to the frame after the log holds the conversation's last
// message (a long log holds only its end until the teacher scrolls up).
async function openTime(page, title) {
  return page.evaluate(
    ({ title, lastText }) =>
      new Promise((resolve) => {
        const item = [...document.querySelectorAll('.thread')].find(
          (el) => el.querySelector('.thread-title')?.textContent === title,
        );
        const start = performance.now();
        const done = () => {
          const log = document.querySelector('.chat-log');
          const last = log ? [...log.querySelectorAll('.log-content > .msg')].at(-1) : null;
          if (title === '긴 대화' && last?.textContent?.includes(lastText)) {
            requestAnimationFrame(() => resolve(performance.now() - start));
            return;
          }
          if (title !== '긴 대화' && document.querySelector('.chat-head .head-name')?.textContent === title) {
            resolve(performance.now() - start);
            return;
          }
          requestAnimationFrame(done);
        };
        item.click();
        requestAnimationFrame(done);
      }),
    { title, lastText: LAST_TEXT },
  );
}

// The opening's time; with `profile`, the page's JavaScript profiled meanwhile and its 15 busiest
// functions by their own time printed.
async function profiledTime(page, profile, open) {
  if (!profile) return open();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  const ms = await open();
  const { profile: taken } = await cdp.send('Profiler.stop');
  await cdp.detach();
  const self = new Map();
  const byId = new Map(taken.nodes.map((n) => [n.id, n]));
  taken.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}:${f.columnNumber}`;
    self.set(key, (self.get(key) ?? 0) + (taken.timeDeltas[i] ?? 0) / 1000);
  });
  console.log(
    [...self]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 15)
      .map(([k, v]) => `${v.toFixed(1)} ms ${k}`)
      .join('\n'),
  );
  return ms;
}

// Milliseconds to put 300 plain paragraphs of `texts` into the page and lay them out.
async function plainTime(page, texts) {
  return page.evaluate((texts) => {
    const start = performance.now();
    const box = document.createElement('div');
    for (const text of texts) {
      const p = document.createElement('p');
      p.textContent = text;
      box.append(p);
    }
    document.body.append(box);
    void box.offsetHeight;
    const took = performance.now() - start;
    box.remove();
    return took;
  }, texts);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ROUNDS = Number(process.env.MRD_ROUNDS ?? 5);

await runBrowserTest('conversation-bench', async ({ core, tokens, launchChromium, check }) => {
  const { texts, kimId } = await arrange(core);
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await check('measure', async () => {
    const asked = performance.now();
    await core.call('chat_get', { target: { kind: 'student', studentId: kimId, chatId: chatId(1) } });
    const fetch = performance.now() - asked;
    const rounds = [];
    // Every round opens the conversation in a fresh page, so every first opening is one.
    for (let round = 0; round < ROUNDS; round++) {
      const page = await context.newPage();
      await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
      await page.waitForSelector('.work.ready', { timeout: 30000 });
      await page.waitForSelector('.thread-title:text-is("긴 대화")');
      await openTime(page, '짧은 대화');
      // MRD_PROFILE=first or =again prints the page's busiest functions in the first round's
      // first or second opening.
      const profiled = round === 0 ? process.env.MRD_PROFILE : undefined;
      const first = await profiledTime(page, profiled === 'first', () => openTime(page, '긴 대화'));
      await openTime(page, '짧은 대화');
      const second = await profiledTime(page, profiled === 'again', () => openTime(page, '긴 대화'));
      // The same opening with the reduced effects ("유리 효과 줄이기"): opaque glass, no blur at all.
      await page.evaluate(() => document.documentElement.classList.add('lowfx'));
      await openTime(page, '짧은 대화');
      const reduced = await openTime(page, '긴 대화');
      await page.evaluate(() => document.documentElement.classList.remove('lowfx'));
      const plain = await plainTime(page, texts);
      rounds.push({ first, second, reduced, plain });
      await page.close();
    }
    for (const [i, r] of rounds.entries()) {
      console.log(
        `round ${i + 1}: open ${r.first.toFixed(1)} ms, again ${r.second.toFixed(1)} ms, ` +
          `reduced effects ${r.reduced.toFixed(1)} ms, plain page ${r.plain.toFixed(1)} ms`,
      );
    }
    const pick = (name) => median(rounds.map((r) => r[name]));
    const [first, second, reduced, plain] = ['first', 'second', 'reduced', 'plain'].map(pick);
    const verdict = (ok) => (ok ? 'within the target' : 'OVER THE TARGET');
    console.log(`medians of ${ROUNDS} rounds, each on a fresh page:`);
    console.log(
      `plain page: ${plain.toFixed(1)} ms; reading the conversation from the core alone: ${fetch.toFixed(1)} ms`,
    );
    console.log(
      `open: ${first.toFixed(1)} ms = ${(first / plain).toFixed(1)}x the plain page ` +
        `(target: at most ${TARGET_RATIO}x and under ${TARGET_MS} ms): ` +
        verdict(first <= TARGET_RATIO * plain && first < TARGET_MS),
    );
    console.log(
      `again: ${second.toFixed(1)} ms (target: under ${TARGET_AGAIN_MS} ms): ${verdict(second < TARGET_AGAIN_MS)}`,
    );
    console.log(`again with the reduced effects: ${reduced.toFixed(1)} ms`);
    // The rows of scripts/bench.sh's table (see bench/bench_row.h).
    const ratios = rounds.map((r) => r.first / r.plain).sort((a, b) => a - b);
    const firstMet = first <= TARGET_RATIO * plain && first < TARGET_MS;
    console.log(
      `row|page first opening, 300-message conversation|${first.toFixed(1)} ms|300 plain paragraphs ` +
        `${plain.toFixed(1)} ms|${(first / plain).toFixed(2)}x|<= ${TARGET_RATIO}x, < ${TARGET_MS} ms|${ROUNDS}|` +
        `${ratios[0].toFixed(2)}-${ratios.at(-1).toFixed(2)}|${firstMet ? 'met' : 'missed'}`,
    );
    console.log(
      `row|page second opening, the same conversation|${second.toFixed(1)} ms|-|${second.toFixed(1)} ms|` +
        `< ${TARGET_AGAIN_MS} ms|${ROUNDS}|-|${second < TARGET_AGAIN_MS ? 'met' : 'missed'}`,
    );
  });
});
