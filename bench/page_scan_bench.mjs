// How fast the page scans a PDF of rendered form pages on a PC that reads Korean text, through
// the browser test harness in Debian's Chromium against the real program, each figure the median
// of MRD_ROUNDS rounds (3 unless set) on fresh pages and fresh materials:
// - the page: "가리고 읽기", "모름", then from "시작" to the summary toast (scan_start, every page
//   drawn, prepared and sent with scan_page, scan_finish), both moments as the page saw them (the
//   click event's time, the toast's change);
// - the floor: a node client of the bridge sending the same prepared pictures (taken from an
//   earlier page run, not timed) with scan_start, scan_page one after another and scan_finish;
// - one page's preparation: from scan_start's answer to the first scan_page request (the PDF
//   opened, page 1 drawn and prepared), as the page saw both.
// Goal: the page ≤ the floor + 1.3 × one page's preparation (the later pages are prepared while
// the one before is sent), and no more than two page canvases alive at any moment.
// `--quick` makes one round on 2 pages (a check that it runs; no targets).
//
//   node bench/page_scan_bench.mjs <path of the mireudam program> [--quick]
//
// Needs ui/node_modules (playwright-core). Not a test: it only measures.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { scanPdf } from "../ui/tests/support/pdfWriter.mjs";
import {
  runBrowserTest,
  saveClass,
  setSchoolSettings,
  invokeTimes,
  timeInvokes,
  timedClick,
  blobBodies,
} from "../ui/tests/browser/harness.mjs";

const quick = process.argv.includes("--quick");
const ROUNDS = quick ? 1 : Number(process.env.MRD_ROUNDS ?? 3);
const PAGES = quick ? 2 : 20;
const FIXTURES = join(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "tests",
  "fixtures",
  "scan",
  "pages",
);
const roster = JSON.parse(readFileSync(join(FIXTURES, "roster.json"), "utf8"));
const picture = (name) => ({
  bytes: readFileSync(join(FIXTURES, `${name}.jpg`)),
  width: 1240,
  height: 1754,
});
const CYCLE = [
  "form_header1",
  "form_follow",
  "form_header2",
  "form_follow",
  "form_header3",
  "form_follow",
].map(picture);
const PDF = Buffer.from(
  scanPdf(Array.from({ length: PAGES }, (_, i) => CYCLE[i % CYCLE.length])),
);
const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const who = '.sheet-layer [role="dialog"][aria-label="누구 과제인가요?"]';

async function addScan(core, tokens, classId, name) {
  const token = await core.call("upload_begin");
  const sent = await fetch(`${core.base}/invoke/upload_chunk`, {
    method: "POST",
    headers: {
      "x-window-token": tokens.tokens.main,
      "x-token": token,
      "x-offset": "0",
      "content-type": "application/octet-stream",
    },
    body: PDF,
  });
  if (!sent.ok) throw new Error(`upload_chunk ${sent.status}`);
  return core.call("material_add", {
    input: {
      classId,
      name,
      kind: "pdf",
      size: PDF.length,
      pages: PAGES,
      status: "needs-ai",
      scan: "scan",
      text: "",
    },
    upload: token,
    personal: true,
  });
}

// A fresh page that counts the canvases alive (made and not yet released to 0 × 0).
async function openPage(browser, core, tokens) {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  await timeInvokes(context);
  const page = await context.newPage();
  await page.addInitScript(() => {
    const made = [];
    window.__canvases = { most: 0 };
    const note = () => {
      const alive = made.filter(
        (r) => (r.deref()?.width ?? 0) * (r.deref()?.height ?? 0) > 0,
      ).length;
      window.__canvases.most = Math.max(window.__canvases.most, alive);
    };
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function (tag, options) {
      const element = create.call(this, tag, options);
      if (String(tag).toLowerCase() === "canvas") {
        made.push(new WeakRef(element));
        queueMicrotask(note);
        setTimeout(note, 0);
      }
      return element;
    };
  });
  await page.goto(`${core.base}/index.html#token=${tokens.tokens.main}`);
  await page.waitForSelector(".work.ready", { timeout: 30000 });
  if (!(await page.locator(".right-panel .shelf").isVisible()))
    await page.click('.right-tab:text-is("보관함")');
  const closed = page.locator(
    '.right-panel .shelf [aria-expanded="false"] > .folder-head',
  );
  for (let i = 0; i < 10 && (await closed.count()) > 0; i++)
    await closed.first().click();
  return { context, page };
}

// One page run of the file: answers the time from "시작" to the summary, one page's preparation,
// the most canvases alive and the pictures sent.
async function pageRun(browser, core, tokens, file) {
  const { context, page } = await openPage(browser, core, tokens);
  const pictures = [];
  const bodies = blobBodies(page);
  page.on("request", (request) => {
    if (request.url().endsWith("/invoke/scan_page"))
      pictures.push(
        bodies.next(request.url()).then((text) => JSON.parse(text).input),
      );
  });
  await page.click(
    `.right-panel .file-row[data-file-id="${file.id}"] button:text-is("가리고 읽기")`,
  );
  await page.waitForSelector(who);
  await page.click(`${who} .who-choice:has(.who-label:text-is("모름"))`);
  const base = file.name.replace(/\.pdf$/, "");
  // The summary's moment as the page saw it: noted by the page itself when the toast changes.
  await page.evaluate((prefix) => {
    const seen = () => {
      const text =
        document.querySelector(".notice .notice-text")?.textContent ?? "";
      if (!text.startsWith(prefix) || text.includes("살펴보는 중")) return;
      window.__summaryAt = performance.timeOrigin + performance.now();
      observer.disconnect();
    };
    const observer = new MutationObserver(seen);
    observer.observe(document.body, {
      childList: true,
      subtree: true,
      characterData: true,
    });
  }, `${base} · `);
  const clicked = await timedClick(
    page,
    page.locator(`${who} button:text-is("시작")`),
  );
  await page.waitForFunction(() => window.__summaryAt !== undefined, null, {
    timeout: 600000,
    polling: 100,
  });
  const ms =
    (await page.evaluate(() => window.__summaryAt)) -
    performance.timeOrigin -
    clicked;
  const most = await page.evaluate(() => window.__canvases.most);
  // The commands' moments as the page saw them: one page's preparation from scan_start's answer to
  // the first scan_page request, and from each page's answer to the next page's request.
  const noted = await invokeTimes(page);
  const started = noted.find((c) => c.name === "scan_start");
  const sent = noted.filter((c) => c.name === "scan_page");
  const gaps = sent.slice(1).map((c, i) => c.sent - sent[i].answered);
  const sentPictures = await Promise.all(pictures);
  await context.close();
  const finished = noted.find((c) => c.name === "scan_finish");
  const summaryAt = clicked + ms;
  return {
    ms,
    phases: [
      started.sent - clicked,
      started.answered - started.sent,
      finished.sent - sent[sent.length - 1].answered,
      finished.answered - finished.sent,
      summaryAt - finished.answered,
    ],
    prep: sent[0].sent - started.answered,
    gap: gaps.length > 0 ? median(gaps) : 0,
    reading: sent.reduce((sum, c) => sum + c.answered - c.sent, 0),
    most,
    pictures: sentPictures,
  };
}

// The bridge's floor: the same pictures sent by a node client, one after another; with the time the
// core took to answer the pages.
async function floorRun(core, file, pictures) {
  const at = performance.now();
  await core.call("scan_start", {
    input: { id: file.id, assign: { kind: "unknown" } },
  });
  let reading = 0;
  for (const input of pictures) {
    const sent = performance.now();
    await core.call("scan_page", { input: { ...input, id: file.id } });
    reading += performance.now() - sent;
  }
  await core.call("scan_finish", { input: { id: file.id } });
  return { ms: performance.now() - at, reading };
}

await runBrowserTest(
  "page-scan-bench",
  async ({ core, tokens, launchChromium, check }) => {
    await setSchoolSettings(core, roster.school);
    const settings = await core.call("settings_get");
    await core.call("settings_set", {
      next: {
        ...settings,
        ai: {
          ...settings.ai,
          defaultProvider: "openai-compat",
          openaiCompatBaseUrl: "http://127.0.0.1:9/v1",
        },
      },
    });
    const home = await saveClass(core, {
      name: "2학년 3반",
      ban: 3,
      students: roster.students.map((s) => [2, 3, s.number, s.name]),
    });
    const browser = await launchChromium();
    await check(
      `a ${PAGES}-page scan from the page beside the bridge's floor`,
      async () => {
        // The pictures the floor sends come from a first, untimed page run.
        const warm = await pageRun(
          browser,
          core,
          tokens,
          await addScan(core, tokens, home.cls.id, "준비 스캔.pdf"),
        );
        if (warm.pictures.length !== PAGES)
          throw new Error(`${warm.pictures.length} pages sent`);
        const page = [];
        const floor = [];
        const prep = [];
        const gap = [];
        const reading = [];
        const phases = [];
        let most = warm.most;
        for (let round = 0; round < ROUNDS; round++) {
          const run = await pageRun(
            browser,
            core,
            tokens,
            await addScan(core, tokens, home.cls.id, `스캔 ${round}.pdf`),
          );
          page.push(run.ms);
          prep.push(run.prep);
          gap.push(run.gap);
          phases.push(run.phases);
          most = Math.max(most, run.most);
          const bare = await floorRun(
            core,
            await addScan(core, tokens, home.cls.id, `바닥 ${round}.pdf`),
            warm.pictures,
          );
          floor.push(bare.ms);
          reading.push([run.reading, bare.reading]);
        }
        const [p, f, one] = [median(page), median(floor), median(prep)];
        const limit = f + 1.3 * one;
        console.log(
          `page ${(p / 1000).toFixed(2)} s, floor ${(f / 1000).toFixed(2)} s, one page's preparation ${(one / 1000).toFixed(2)} s, ` +
            `limit ${(limit / 1000).toFixed(2)} s (${p <= limit ? "met" : "missed"}); median gap from an answer to the next page ` +
            `${Math.round(median(gap))} ms; most canvases alive ${most}`,
        );
        // Each round, and the time the core took to answer the pages for the page and for the floor.
        const s = (ms) => (ms / 1000).toFixed(2);
        console.log(
          `rounds (page / floor / preparation; the core's answers to the pages, page / floor, s): ${page
            .map(
              (ms, i) =>
                `${s(ms)} / ${s(floor[i])} / ${s(prep[i])}; ${s(reading[i][0])} / ${s(reading[i][1])}`,
            )
            .join(", ")}`,
        );
        // Where the page's time goes beside the pages: from "시작" to scan_start, scan_start's round
        // trip, from the last page's answer to scan_finish, scan_finish's round trip, and from its
        // answer to the summary on screen (medians, ms).
        const phase = (i) => Math.round(median(phases.map((r) => r[i])));
        console.log(
          `around the pages (ms): to scan_start ${phase(0)}, scan_start ${phase(1)}, to scan_finish ${phase(2)}, ` +
            `scan_finish ${phase(3)}, to the summary ${phase(4)}`,
        );
        if (!quick && (p > limit || most > 2))
          throw new Error("a target was missed");
      },
    );
  },
);
