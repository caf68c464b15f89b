// How fast the page searches a class, through the browser test harness in Debian's Chromium, each
// figure the median of MRD_ROUNDS rounds (5 unless set) on fresh pages, over a class the bench
// makes: 300 files of 2 to 20 KB of Korean prose naming the students (kept in another class, so the
// search has to load every one), 40 students with 5 sections of drafts (about 500 characters) and
// 4 notes each, and 20 conversations of 30 messages.
// - A query ("탐구 활동", then a word found nowhere): the page's search functions (bundled from
//   ui/src and run in the page) over the built index, beside the floor of a plain scan of the same
//   texts in the same page (each text lower-cased once beforehand, `indexOf` of the lower-cased
//   query until 3 hits per text and 150 in all). Goal: at most 2x the floor. Each sample is the
//   mean of a batch of runs (the page's clock is coarse), batches of the search and of the floor
//   taking turns.
// - The first opening: building the index once the texts are loaded, beside a plain pass that
//   NFC-normalises and lower-cases every text (goal: at most 3x); the loading itself, from Ctrl+F
//   to "읽는 중…" gone, beside the same `material_text` and `chat_get` calls made eight at a time
//   from here through the bridge (goal: at most 1.25x). Reopening with nothing changed must make
//   no request. Beside them, without goals: the first searches on a freshly built index (texts are
//   folded when a search first reaches them) and the first reading of the 150 hits' snippets.
// `--quick` makes one round of 20 files and 5 students (a check that it runs; no targets).
//
//   node bench/page_search_bench.mjs <path of the mireudam program> [--quick]
//
// Needs ui/node_modules (playwright-core, esbuild). Not a test: it only measures.
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from '../ui/node_modules/esbuild/lib/main.js';
import {
  requestLog,
  runBrowserTest,
  saveClass,
  setSchoolSettings,
  sleep,
  waitFor,
} from '../ui/tests/browser/harness.mjs';

const quick = process.argv.includes('--quick');
const ROUNDS = quick ? 1 : Number(process.env.MRD_ROUNDS ?? 5);
const FILES = quick ? 20 : 300;
const STUDENTS = quick ? 5 : 40;
const CHATS = quick ? 4 : 20;
const UI = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui');
const SECTIONS = ['behavior', 'autonomy', 'career', 'club', 'subject_detail'];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () =>
  execFileSync('uptime')
    .toString()
    .trim()
    .replace(/^.*load average: /u, '');

function generator(seed) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed;
  };
}

const PHRASES = [
  '모둠 탐구 활동에서 자료를 정리하고 발표를 맡아 친구들의 질문에 답했다.',
  '실험 결과를 표로 정리하며 오차의 원인을 스스로 찾아 설명함.',
  '학급 회의에서 의견을 모아 규칙을 정하고 끝까지 지키도록 이끎.',
  '독서 토론에서 근거를 들어 자신의 생각을 차분하게 밝힘.',
];

function prose(random, names, bytes) {
  const lines = [];
  let size = 0;
  while (size < bytes) {
    const line = `${names[random() % names.length]}은 ${PHRASES[random() % PHRASES.length]} (${random() % 1000})`;
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  return lines.join('\n');
}

async function addMaterial(core, tokens, input) {
  const token = await core.call('upload_begin');
  const body = Buffer.from(input.text, 'utf8');
  const sent = await fetch(`${core.base}/invoke/upload_chunk`, {
    method: 'POST',
    headers: {
      'x-window-token': tokens.tokens.main,
      'x-token': token,
      'x-offset': '0',
      'content-type': 'application/octet-stream',
    },
    body,
  });
  if (!sent.ok) throw new Error(`upload_chunk ${sent.status}`);
  return core.call('material_add', {
    input: { kind: 'txt', size: body.length, pages: 0, status: 'ok', ...input },
    upload: token,
    personal: false,
  });
}

async function arrange(core, tokens) {
  await setSchoolSettings(core, '가상고등학교');
  const random = generator(7);
  const names = Array.from(
    { length: STUDENTS },
    (_, i) => `${'김이박최정강조윤장임'[i % 10]}${'가나다라마바사아자차'[Math.floor(i / 10)]}${'람온윤준서'[i % 5]}`,
  );
  const other = await saveClass(core, {
    name: '자료 반',
    ban: 1,
    students: [[2, 1, 1, '홍길동']],
  });
  const { cls, students } = await saveClass(core, {
    name: '2학년 3반',
    ban: 3,
    students: names.map((name, i) => [2, 3, i + 1, name]),
  });
  const docs = [];
  for (const student of students) {
    for (const sectionKey of SECTIONS) {
      const text = prose(random, [student.name], 1400).slice(0, 500);
      await core.call('draft_save', {
        input: {
          studentId: student.id,
          sectionKey,
          ...(sectionKey === 'club' || sectionKey === 'subject_detail' ? { classId: cls.id } : {}),
          text,
          source: 'manual',
          snapshot: true,
        },
      });
      docs.push(text);
    }
    for (let n = 0; n < 4; n++) {
      const evidence = prose(random, [student.name], 200);
      await core.call('note_save', {
        input: {
          studentId: student.id,
          date: `2026-04-0${n + 1}`,
          domain: '행동',
          activity: '관찰',
          evidence,
          tags: ['관찰'],
          sectionKeys: [],
        },
      });
      docs.push(`관찰 · ${evidence}`);
    }
  }
  for (let i = 0; i < FILES; i++) {
    const name = `자료 ${i + 1}.txt`;
    const text = prose(random, names, 2000 + (random() % 18000));
    await addMaterial(core, tokens, { classId: other.cls.id, name, text });
    docs.push(`${name}\n${text}`);
  }
  for (let c = 0; c < CHATS; c++) {
    const messages = Array.from({ length: 30 }, (_, m) => {
      const me = m % 2 === 0;
      const said = prose(random, names, 200);
      docs.push(said);
      return {
        id: `m${String(c * 100 + m).padStart(7, '0')}`,
        at: '2026-04-01T09:00:00.000Z',
        role: me ? 'me' : 'ai',
        ...(me ? { text: said } : { say: said }),
      };
    });
    const chatId = `01HZBENCHSEARCH${String(c).padStart(11, '0')}`;
    await core.call('chat_save', {
      input: {
        target: { kind: 'general', chatId },
        messages,
        profile: {},
        idk: 0,
      },
    });
  }
  return { cls, docs };
}

// The page's own search functions, bundled for the page.
async function searchBundle() {
  const out = await build({
    stdin: {
      contents: "export { indexDocuments, searchHits } from './src/features/search/searchHits';",
      resolveDir: UI,
      loader: 'ts',
    },
    bundle: true,
    format: 'iife',
    globalName: '__pageSearch',
    write: false,
    target: 'es2022',
  });
  return out.outputFiles[0].text;
}

async function freshPage(browser, core, tokens) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
  });
  const page = await context.newPage();
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector('.work.ready', { timeout: 60000 });
  return { context, page };
}

const countLine = '[role="dialog"][aria-label="자료에서 찾기"] .search-count';

await runBrowserTest('page-search-bench', async ({ core, tokens, launchChromium }) => {
  const { docs } = await arrange(core, tokens);
  const bundle = await searchBundle();
  const browser = await launchChromium();
  const files = (await core.call('file_list')).filter((f) => f.name.startsWith('자료 '));
  const chats = await core.call('chat_list', {});

  const loads = [];
  const floors = [];
  let reopenRequests = 0;
  const queries = {
    hit: [],
    hitFloor: [],
    none: [],
    noneFloor: [],
    build: [],
    buildFloor: [],
    firstHit: [],
    firstSnippets: [],
    firstNone: [],
    firstEveryFold: [],
  };
  for (let round = 0; round < ROUNDS; round++) {
    // The floor: the same reads, eight at a time, from here.
    const jobs = [
      ...files.map((f) => () => core.call('material_text', { id: f.id })),
      ...chats.map((c) => () => core.call('chat_get', { target: c.target })),
    ];
    const floorStart = performance.now();
    let next = 0;
    await Promise.all(
      Array.from({ length: 8 }, async () => {
        while (next < jobs.length) await jobs[next++]();
      }),
    );
    floors.push(performance.now() - floorStart);

    const { context, page } = await freshPage(browser, core, tokens);
    const log = requestLog(page);
    await sleep(300);
    const start = performance.now();
    await page.keyboard.press('Control+f');
    await page.fill('[role="dialog"] input[aria-label="찾을 낱말"]', '탐구 활동');
    await page.waitForFunction((s) => /곳/u.test(document.querySelector(s)?.textContent ?? ''), countLine, {
      timeout: 120000,
      polling: 'raf',
    });
    loads.push(performance.now() - start);
    await page.keyboard.press('Escape');
    const before = log.length;
    await page.keyboard.press('Control+f');
    await page.fill('[role="dialog"] input[aria-label="찾을 낱말"]', '탐구 활동');
    await waitFor(
      'the count',
      () =>
        page
          .locator(countLine)
          .innerText()
          .then((t) => /곳/u.test(t)),
      30000,
    );
    reopenRequests += log.slice(before).filter((e) => e.name === 'material_text' || e.name === 'chat_get').length;

    // The search functions over the same texts in this page.
    await page.evaluate(`${bundle}; window.__pageSearch = __pageSearch;`);
    const measured = await page.evaluate(
      ({ texts, repeat, batch }) => {
        const search = window.__pageSearch;
        const docs = texts.map((text, i) => ({
          id: String(i),
          source: '',
          text,
          place: { kind: 'file', fileId: String(i) },
        }));
        let t = performance.now();
        const index = search.indexDocuments(docs, new Map());
        const build = performance.now() - t;
        t = performance.now();
        for (const text of texts) text.normalize('NFC').toLowerCase();
        const buildFloor = performance.now() - t;
        const lowered = texts.map((text) => text.toLowerCase());
        const scan = (query) => {
          const q = query.toLowerCase();
          let all = 0;
          for (const text of lowered) {
            let at = text.indexOf(q);
            for (let n = 0; at >= 0 && n < 3 && all < 150; n++, all++) at = text.indexOf(q, at + q.length);
            if (all >= 150) break;
          }
          return all;
        };
        // The page's clock is coarse (0.1 ms): each sample is the mean of a batch of runs, and the
        // batches of the search and of its floor take turns, so both see the same load.
        const time = (run, floor) => {
          const runs = [];
          const floors = [];
          const batchOf = (f, into) => {
            const s = performance.now();
            for (let k = 0; k < batch; k++) f();
            into.push((performance.now() - s) / batch);
          };
          for (let i = 0; i < repeat; i++) {
            batchOf(run, runs);
            batchOf(floor, floors);
          }
          const mid = (v) => v.sort((a, b) => a - b)[Math.floor(v.length / 2)];
          return [mid(runs), mid(floors)];
        };
        const [hit, hitFloor] = time(
          () => search.searchHits(index, '탐구 활동'),
          () => scan('탐구 활동'),
        );
        const [none, noneFloor] = time(
          () => search.searchHits(index, '없는낱말하나'),
          () => scan('없는낱말하나'),
        );
        // The first searches after a build, each on an index of its own: a text is folded when a
        // search first reaches it, and a hit's snippet is cut when the list reads it. They come last,
        // so that their garbage does not weigh on the timings above.
        const once = (query, read) => {
          const fresh = search.indexDocuments(docs, new Map());
          const s = performance.now();
          const hits = search.searchHits(fresh, query);
          const found = performance.now() - s;
          const r = performance.now();
          if (read) for (const h of hits) h.before + h.match + h.after;
          return [found, performance.now() - r];
        };
        const [firstHit, firstSnippets] = once('탐구 활동', true);
        const [firstNone] = once('없는낱말하나', false);
        const [firstEveryFold] = once('정리발표', false);
        return {
          build,
          buildFloor,
          hit,
          hitFloor,
          none,
          noneFloor,
          firstHit,
          firstSnippets,
          firstNone,
          firstEveryFold,
        };
      },
      { texts: docs, repeat: quick ? 3 : 21, batch: quick ? 20 : 200 },
    );
    for (const key of Object.keys(queries)) queries[key].push(measured[key]);
    await context.close();
  }

  const ratio = (a, b) => (b > 0 ? a / b : 0);
  const lines = [];
  const report = (label, value, floor, goal) => {
    const r = ratio(value, floor);
    const ms = (v) => v.toFixed(v < 1 ? 3 : 2);
    lines.push(`${label}: ${ms(value)} ms beside ${ms(floor)} ms = ${r.toFixed(2)}x (goal ${goal}x)`);
    return quick || r <= goal;
  };
  const met = [
    report('query "탐구 활동"', median(queries.hit), median(queries.hitFloor), 2),
    report('query found nowhere', median(queries.none), median(queries.noneFloor), 2),
    report('index build', median(queries.build), median(queries.buildFloor), 3),
    report('loading at the first opening', median(loads), median(floors), 1.25),
  ];
  lines.push(
    `first searches after the build (no goal): "탐구 활동" ${median(queries.firstHit).toFixed(2)} ms, ` +
      `its 150 snippets read ${median(queries.firstSnippets).toFixed(2)} ms; found nowhere ` +
      `${median(queries.firstNone).toFixed(2)} ms; "정리발표" (every character in almost every text, ` +
      `found nowhere: every text folded) ${median(queries.firstEveryFold).toFixed(2)} ms`,
  );
  lines.push(`requests on reopening: ${reopenRequests}`);
  lines.push(`(${FILES} files, ${STUDENTS} students, ${CHATS} conversations, ${ROUNDS} rounds; load ${load()})`);
  console.log(lines.join('\n'));
  if (!met.every(Boolean) || reopenRequests > 0) throw new Error('a target is missed');
});
