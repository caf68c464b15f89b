// How fast the page prepares page pictures for the AI, through the browser test harness in
// Debian's Chromium with the fake AI service answering at once, each figure the median of
// MRD_ROUNDS rounds (5 unless set) on fresh pages:
// - Twenty A4 picture pages read by "AI로 읽기" (each page drawn at scale 3, prepared, its base64
//   made, one after another): the time the page spends preparing is the time from the click to
//   the first page's request plus, for every later page, from the previous answer to its request,
//   less the time spent waiting on the core meanwhile (the bytes read, the text refreshed).
//   Beside it the floor of the same pinned pdf.js in the same page opening the document from the
//   whole file in memory, drawing each page at the same scale and encoding it as JPEG 0.92,
//   without the band search or base64. Goals: at most 1.25x the floor; no more than two canvases
//   alive at any moment (the page's and the band worker's added); the JavaScript heap after the
//   twentieth page within 32 MiB of the heap after the first.
// - One tall photo (3,024 × 4,032): from the click to its request (less the read of its bytes),
//   beside decoding, drawing and encoding the same photo in the same page; goal at most 1.3x.
// Each click is timed as the page received it, not from the automation's checks before it.
// `--quick` makes one round on 2 pages (a check that it runs; no targets).
//
//   node bench/page_picture_bench.mjs <path of the mireudam program> <path of fake_ai_server> [--quick]
//
// Needs ui/node_modules (playwright-core, pdfjs-dist). Not a test: it only measures.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { picturePdf } from "../ui/tests/support/pdfWriter.mjs";
import {
  runBrowserTest,
  saveClass,
  setSchoolSettings,
  startFakeAi,
  timeInvokes,
  invokeTimes,
  timedClick,
  waitFor,
} from "../ui/tests/browser/harness.mjs";

const quick = process.argv.includes("--quick");
const fakeProgram = process.argv.filter((a) => !a.startsWith("--"))[3];
const ROUNDS = quick ? 1 : Number(process.env.MRD_ROUNDS ?? 5);
const PAGES = quick ? 2 : 20;
const PDFJS = join(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "ui",
  "node_modules",
  "pdfjs-dist",
  "build",
);
const MIB = 1024 * 1024;
const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function addFile(core, tokens, input, bytes) {
  const token = await core.call("upload_begin");
  for (let offset = 0; offset < bytes.length; offset += 8 * MIB) {
    const sent = await fetch(`${core.base}/invoke/upload_chunk`, {
      method: "POST",
      headers: {
        "x-window-token": tokens.tokens.main,
        "x-token": token,
        "x-offset": String(offset),
        "content-type": "application/octet-stream",
      },
      body: bytes.subarray(offset, offset + 8 * MIB),
    });
    if (!sent.ok) throw new Error(`upload_chunk ${sent.status}`);
  }
  return core.call("material_add", {
    input: {
      classId: "",
      folder: { kind: "shared" },
      size: bytes.length,
      status: "needs-ai",
      text: "",
      ...input,
    },
    upload: token,
    personal: false,
  });
}

async function heapOf(page) {
  const session = await page.context().newCDPSession(page);
  await session.send("HeapProfiler.collectGarbage");
  const { usedSize } = await session.send("Runtime.getHeapUsage");
  await session.detach();
  return usedSize;
}

const bandWorkers = new Map();

// Installed in the page and in the band worker: every canvas of the given kind made since the last
// reset noted when it is made and whenever its sides change, each change between alive (both sides
// above 0) and released kept with its time, so that the page's and the worker's can be laid on one
// time line. Canvases made before (the composer's text measure) are not the pictures' and are
// left out.
function trackCanvases(kind) {
  const proto = self[kind].prototype;
  const alive = new WeakMap();
  const track = { fresh: new WeakSet(), events: [] };
  self.__canvases = track;
  const note = (canvas, made = false) => {
    if (made) track.fresh.add(canvas);
    if (!track.fresh.has(canvas)) return;
    const now = canvas.width * canvas.height > 0;
    if (now === (alive.get(canvas) ?? false)) return;
    alive.set(canvas, now);
    track.events.push([
      performance.timeOrigin + performance.now(),
      now ? 1 : -1,
    ]);
  };
  for (const side of ["width", "height"]) {
    const own = Object.getOwnPropertyDescriptor(proto, side);
    Object.defineProperty(proto, side, {
      ...own,
      set(value) {
        own.set.call(this, value);
        note(this);
      },
    });
  }
  if (kind === "OffscreenCanvas") {
    const Made = self.OffscreenCanvas;
    self.OffscreenCanvas = class extends Made {
      constructor(width, height) {
        super(width, height);
        note(this, true);
      }
    };
  } else {
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function (tag, options) {
      const element = create.call(this, tag, options);
      if (String(tag).toLowerCase() === "canvas") note(element, true);
      return element;
    };
  }
}

const takeTrack = () => self.__canvases?.events ?? [];
const resetTrack = () => {
  const track = self.__canvases;
  if (!track) return;
  track.fresh = new WeakSet();
  track.events = [];
};

// The most canvases alive at any moment since the last reset, the page's and the band worker's
// together.
async function canvasesAlive(page) {
  const tracks = [await page.evaluate(takeTrack)];
  for (const worker of bandWorkers.get(page) ?? [])
    tracks.push(await worker.evaluate(takeTrack).catch(() => []));
  let alive = 0;
  let most = 0;
  for (const [, step] of tracks
    .flat()
    .sort((a, b) => a[0] - b[0] || b[1] - a[1])) {
    alive += step;
    most = Math.max(most, alive);
  }
  return most;
}

async function resetCanvases(page) {
  await page.evaluate(resetTrack);
  for (const worker of bandWorkers.get(page) ?? [])
    await worker.evaluate(resetTrack).catch(() => undefined);
}

// A fresh page that counts the canvases alive (made and not yet released to 0 × 0).
async function openPage(browser, core, tokens) {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  await timeInvokes(context);
  const page = await context.newPage();
  await page.addInitScript(trackCanvases, "HTMLCanvasElement");
  // The band worker draws the analysed copy on a surface of its own: counted there the same way.
  const workers = [];
  bandWorkers.set(page, workers);
  page.on("worker", (worker) => {
    if (!worker.url().includes("bandWorker")) return;
    workers.push(worker);
    worker.evaluate(trackCanvases, "OffscreenCanvas").catch(() => undefined);
  });
  for (const file of ["pdf.min.mjs", "pdf.worker.min.mjs"])
    await page.route(`**/bench/${file}`, (route) =>
      route.fulfill({
        contentType: "text/javascript",
        body: readFileSync(join(PDFJS, file)),
      }),
    );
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

// Clicks "AI로 읽기" on the file and times the page's own work between the answers: the time from
// the click to the first request and from each answer to the next request, less the time spent
// waiting on the core meanwhile (reading the original's bytes, refreshing the file's text). Every
// moment is the page's own (the click event's time, each command's request and answer as the page
// saw them), so that the automation's delivery of a large request to this process is not counted.
async function readTimed(page, file, pages, heapAt) {
  let answers = 0;
  const onFinished = (request) => {
    if (request.url().endsWith("/invoke/material_transcribe")) answers++;
  };
  page.on("requestfinished", onFinished);
  let heapFirst = 0;
  await resetCanvases(page);
  const button = page.locator(
    `.right-panel .file-row[data-file-id="${file.id}"] button:text-is("AI로 읽기")`,
  );
  await button.waitFor();
  const clicked = await timedClick(page, button);
  if (heapAt) {
    await waitFor("the first answer", () => answers >= 1, 120000);
    heapFirst = await heapOf(page);
  }
  await waitFor("every page answered", () => answers >= pages, 300000);
  page.off("requestfinished", onFinished);
  const noted = (await invokeTimes(page)).filter((c) => c.sent >= clicked);
  const transcribes = noted.filter((c) => c.name === "material_transcribe");
  const times = transcribes.map((c) => c.sent);
  const answered = transcribes.map((c) => c.answered);
  const waits = noted
    .filter((c) => c.name !== "material_transcribe" && c.answered > 0)
    .map((c) => [c.sent, c.answered]);
  // The page's own time inside [from, to): the interval less the core requests that ran in it.
  const own = (from, to) => {
    let busy = 0;
    let reach = from;
    for (const [a, b] of [...waits].sort((x, y) => x[0] - y[0])) {
      const start = Math.max(a, reach);
      const end = Math.min(b, to);
      if (end > start) {
        busy += end - start;
        reach = end;
      }
    }
    return to - from - busy;
  };
  let ms = own(clicked, times[0]);
  for (let i = 1; i < pages; i++) ms += own(answered[i - 1], times[i]);
  const most = await canvasesAlive(page);
  return { ms, most, heapFirst, heapAfter: heapAt ? await heapOf(page) : 0 };
}

// The same pinned pdf.js (the files the page's build takes) drawing every page at min(3, 3200 / its
// longer side) on white and encoding it as JPEG 0.92, from bytes in memory: the time from starting
// its worker and opening the document (as the page does inside its figure) to the last page's
// JPEG.
const pdfFloor = (page, bytes) =>
  page.evaluate(
    async ({ data }) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const pdfjs = await import(
        new URL("/bench/pdf.min.mjs", location.href).href
      );
      pdfjs.GlobalWorkerOptions.workerSrc = new URL(
        "/bench/pdf.worker.min.mjs",
        location.href,
      ).href;
      const at = (folder) => new URL(`pdfjs/${folder}/`, document.baseURI).href;
      const start = performance.now();
      const worker = new pdfjs.PDFWorker({ verbosity: 0 });
      const doc = await pdfjs.getDocument({
        data: bytes,
        worker,
        isEvalSupported: false,
        verbosity: 0,
        cMapUrl: at("cmaps"),
        cMapPacked: true,
        standardFontDataUrl: at("standard_fonts"),
        wasmUrl: at("wasm"),
        iccUrl: at("iccs"),
      }).promise;
      for (let n = 1; n <= doc.numPages; n++) {
        const p = await doc.getPage(n);
        const own = p.getViewport({ scale: 1 });
        const viewport = p.getViewport({
          scale: Math.min(3, 3200 / Math.max(own.width, own.height)),
        });
        const canvas = document.createElement("canvas");
        canvas.width = Math.round(viewport.width);
        canvas.height = Math.round(viewport.height);
        await p.render({ canvas, viewport, background: "white" }).promise;
        await new Promise((resolve) =>
          canvas.toBlob(resolve, "image/jpeg", 0.92),
        );
        canvas.width = 0;
        canvas.height = 0;
        p.cleanup();
      }
      const ms = performance.now() - start;
      await doc.destroy();
      worker.destroy();
      return ms;
    },
    { data: Buffer.from(bytes).toString("base64") },
  );

// Decoding, drawing and encoding the photo, without the band search or base64.
const photoFloor = (page, bytes) =>
  page.evaluate(
    async ({ data }) => {
      const blob = new Blob(
        [Uint8Array.from(atob(data), (c) => c.charCodeAt(0))],
        { type: "image/jpeg" },
      );
      const start = performance.now();
      const bitmap = await createImageBitmap(blob);
      const canvas = document.createElement("canvas");
      const scale = Math.min(1, 3200 / Math.max(bitmap.width, bitmap.height));
      canvas.width = Math.round(bitmap.width * scale);
      canvas.height = Math.round(bitmap.height * scale);
      const ctx = canvas.getContext("2d");
      ctx.fillStyle = "#fff";
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
      bitmap.close();
      await new Promise((resolve) =>
        canvas.toBlob(resolve, "image/jpeg", 0.92),
      );
      canvas.width = 0;
      canvas.height = 0;
      return performance.now() - start;
    },
    { data: Buffer.from(bytes).toString("base64") },
  );

// A noisy picture made by the page's own encoder, so that drawing and encoding it cost what a
// photo does.
async function noisyJpeg(page, width, height) {
  const data = await page.evaluate(
    ({ width, height }) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext("2d");
      const image = ctx.createImageData(width, height);
      let seed = 7;
      for (let i = 0; i < image.data.length; i += 4) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        const v = 200 + (seed & 0x37);
        image.data[i] = v;
        image.data[i + 1] = v;
        image.data[i + 2] = v;
        image.data[i + 3] = 255;
      }
      ctx.putImageData(image, 0, 0);
      ctx.fillStyle = "#222";
      for (let y = 40; y < height - 40; y += 48)
        ctx.fillRect(40, y, width - 80, 18);
      const url = canvas.toDataURL("image/jpeg", 0.9);
      canvas.width = 0;
      canvas.height = 0;
      return url.split(",")[1];
    },
    { width, height },
  );
  return Buffer.from(data, "base64");
}

await runBrowserTest(
  "page-picture-bench",
  async ({ core, tokens, launchChromium, check, dir }) => {
    if (!fakeProgram)
      throw new Error(
        "usage: node page_picture_bench.mjs <mireudam> <fake_ai_server> [--quick]",
      );
    const fake = await startFakeAi(fakeProgram, dir, {
      persona: "openai",
      generate: [{ text: "읽은 글" }],
      models: [
        {
          body: JSON.stringify({
            data: [
              {
                id: "vision/test",
                name: "vision/test",
                architecture: { input_modalities: ["text", "image"] },
              },
            ],
          }),
        },
      ],
      key: [
        {
          body: JSON.stringify({
            data: { label: "test", limit: null, usage: 0, is_free_tier: false },
          }),
        },
      ],
    });
    try {
      await setSchoolSettings(core, "가상고등학교");
      await saveClass(core, {
        name: "1학년 1반",
        ban: 1,
        students: [[1, 1, 1, "가상학생"]],
      });
      const settings = await core.call("settings_get");
      await core.call("settings_set", {
        next: {
          ...settings,
          ai: {
            ...settings.ai,
            defaultProvider: "openai-compat",
            openaiCompatBaseUrl: `http://127.0.0.1:${fake.port}/v1`,
            models: { "openai-compat": "vision/test" },
          },
        },
      });
      const browser = await launchChromium();
      const { context: first, page: probe } = await openPage(
        browser,
        core,
        tokens,
      );
      const a4 = await noisyJpeg(probe, 1240, 1754);
      const photo = await noisyJpeg(probe, 3024, 4032);
      await first.close();
      const pdf = picturePdf(
        Array.from({ length: PAGES }, () => []),
        { bytes: a4, width: 1240, height: 1754, filter: "DCTDecode" },
      );

      const pdfRuns = [];
      const photoRuns = [];
      for (let round = 0; round < ROUNDS; round++) {
        const scan = await addFile(
          core,
          tokens,
          {
            name: `스캔 ${round}.pdf`,
            kind: "pdf",
            pages: PAGES,
            scan: "scan",
          },
          pdf,
        );
        const shot = await addFile(
          core,
          tokens,
          { name: `사진 ${round}.jpg`, kind: "image", pages: 0, scan: "image" },
          photo,
        );
        const { context, page } = await openPage(browser, core, tokens);
        const read = await readTimed(page, scan, PAGES, true);
        pdfRuns.push({ ...read, floor: await pdfFloor(page, pdf) });
        const one = await readTimed(page, shot, 1, false);
        photoRuns.push({ ms: one.ms, floor: await photoFloor(page, photo) });
        await context.close();
      }
      const pdfMs = median(pdfRuns.map((r) => r.ms));
      const pdfFloorMs = median(pdfRuns.map((r) => r.floor));
      const most = Math.max(...pdfRuns.map((r) => r.most));
      const heapGrowth = Math.max(
        ...pdfRuns.map((r) => r.heapAfter - r.heapFirst),
      );
      const photoMs = median(photoRuns.map((r) => r.ms));
      const photoFloorMs = median(photoRuns.map((r) => r.floor));
      console.log(
        `${PAGES} A4 picture pages: prepared in ${pdfMs.toFixed(0)} ms, pdf.js floor ${pdfFloorMs.toFixed(0)} ms, ` +
          `ratio ${(pdfMs / pdfFloorMs).toFixed(2)}; canvases alive at most ${most}; heap grew ${(heapGrowth / MIB).toFixed(1)} MiB`,
      );
      console.log(
        `one 3,024 × 4,032 photo: prepared in ${photoMs.toFixed(0)} ms, floor ${photoFloorMs.toFixed(0)} ms, ` +
          `ratio ${(photoMs / photoFloorMs).toFixed(2)}`,
      );
      if (!quick) {
        await check(
          "the pages are prepared within 1.25x the pdf.js floor",
          () => {
            if (pdfMs > 1.25 * pdfFloorMs)
              throw new Error(`${pdfMs} vs ${pdfFloorMs}`);
          },
        );
        await check(
          "no more than two canvases alive, the heap within 32 MiB",
          () => {
            if (most > 2 || heapGrowth > 32 * MIB)
              throw new Error(`${most} canvases, ${heapGrowth} bytes`);
          },
        );
        await check("the photo is prepared within 1.3x its floor", () => {
          if (photoMs > 1.3 * photoFloorMs)
            throw new Error(`${photoMs} vs ${photoFloorMs}`);
        });
      }
    } finally {
      fake.stop();
    }
  },
  {
    keyring: { secrets: [["kr.mireudam.app", "openai-compat", "sk-test-key"]] },
  },
);
