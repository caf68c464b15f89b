// The AI reading of picture files (photos and scanned PDFs): when a reading may start and in
// which mode, the consent sheet, the page-by-page loop with its progress, stop and resume, and the
// picture attachments read before a message goes. Every picture leaves the page only through
// `material_transcribe`, so the core masks it (or refuses it) unless the mode is `unmasked`,
// which only a file without personal information or the teacher's consent without OCR gives.
// The pages of one file go strictly one after another (the next one prepared after the previous
// answer); readings of different files may overlap. Actions never throw.
import { normalizeError } from '../../bridge/errors';
import type { MaterialRecord } from '../../bridge/records';
import { defaultProviderOf, statusOf } from '../connection';
import {
  materialSource,
  pdfPagesModule,
  preparePictureFile,
  readFileMessage,
  type PdfPages,
  type PreparedPicture,
} from '../fileText';
import {
  hasBatch,
  openScanReview,
  SCAN_RUNNING,
  scanStatusReader,
  scanRunning,
  scanWaiting,
  startScan,
} from '../scans';
import { hasOriginal, originalSize } from '../viewer';
import { filesWhenAdded, type AttachmentRequest, type PreparedAttachments } from '../../pageEnv';
import type { PageStore, SliceContext } from '../../store';
import { carefulPlan, partlyRead, splitAttachments } from './attachPlan';
import { maskAttachments } from './attachScans';
import { afterConfirm, readBatch, type BatchEnd } from './batchRead';
import { consentKey } from './consentKey';
import { isPhoto } from './consentText';
import { finalNote, NO_ORIGINAL, READING, runningNote, shownWarning } from './readNotes';
import { holdsPersonal, readPlan, type ReadMode } from './readPlan';
import type { AiReading, ReadingFacts } from './readingStates';

export const NO_PICTURES = '이 AI로는 사진을 읽을 수 없어요.';

export interface ReadingFields {
  /** The AI readings of picture files, by file id. */
  aiReads: Record<string, AiReading>;
  /** The files the consent sheet asks about. */
  consentIds: string[];
  /** Consent answers kept for this page life, by consent key (never stored). */
  imgConsent: Record<string, ReadMode>;
  /** This PC masks names through a scan (the scan status's `ocr`). */
  scanOcr: boolean;
}

export interface ReadingActions {
  /** The chosen AI reads pictures: any provider but the clipboard bridge, unless its status says no. */
  readsPictures(): boolean;
  /** The toast of an AI that cannot read pictures, with the provider's picture note. */
  noPicturesText(): string;
  readScanStatus(): Promise<boolean>;
  /** "AI로 읽기" / "가리고 읽기" (and the menu's item). */
  readWithAi(id: string): Promise<void>;
  /** The mode the teacher allows for these files; null for no consent. */
  askImageConsent(ids: readonly string[]): Promise<ReadMode | null>;
  /** "알고 읽기" (true) or "그만두기" and closing (false). */
  answerConsent(yes: boolean, remember: boolean): void;
  /** Reads the file from a first page on. */
  transcribeFile(id: string, first: number, mode: ReadMode): Promise<void>;
  /** "보내기" of a scan review confirmed a page batch: its masked reading, when the AI reads pictures. */
  readConfirmedBatch(id: string): Promise<void>;
  /** "이어 읽기". */
  resumeReading(id: string): Promise<void>;
  /** "멈추기". */
  stopReading(id: string): Promise<void>;
  /** The attached files made ready, their pictures read, before a message goes. */
  prepareAttachments(request: AttachmentRequest): Promise<PreparedAttachments>;
  /** The reading state of a file whose reading the core dropped. */
  clearReading(id: string): void;
  /** A note on a file's reading that is not running (a scan that could not start, say). */
  noteReading(id: string, note: string): void;
  /** A progress label of the core for a running reading. */
  takeReadingLabel(id: string, label: string): void;
  readingFacts(id: string): ReadingFacts;
}

export type ReadingSlice = ReadingFields & ReadingActions;

interface Answer {
  material?: MaterialRecord;
  masked?: number;
  restored?: number;
  warnings?: unknown;
}

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

export function createReadingSlice({ set, get, env }: SliceContext): ReadingSlice {
  const client = env.client;
  const scanStatus = scanStatusReader(client);
  // The mode each file was last read in, the files whose reading was stopped, and the open
  // consent question with the key it was asked under.
  const modes = new Map<string, ReadMode>();
  const stopped = new Set<string>();
  let waiting: { key: string; resolve: (mode: ReadMode | null) => void } | null = null;

  const fileOf = (id: string) => get().files.find((f) => f.id === id && !f.deletedAt) ?? null;
  const setReading = (id: string, reading: AiReading) => set((s) => ({ aiReads: { ...s.aiReads, [id]: reading } }));
  const firstPage = (file: MaterialRecord) => (partlyRead(file) ? (file.readUpTo ?? 0) + 1 : 1);
  const provider = () => defaultProviderOf(get().settings);

  const refresh = async (material: MaterialRecord | undefined, id: string) => {
    let text: string | null = null;
    try {
      const stored = await client.materialText(id);
      text = typeof stored === 'string' ? stored : null;
    } catch {
      // The text shows once it is read again.
    }
    const file = material && typeof material.id === 'string' ? material : fileOf(id);
    if (file) get().refreshFile(file, text);
  };

  // A warning of an answer: only MODEL_UNAVAILABLE is shown, the settings then read again.
  const takeWarnings = (warnings: unknown) => {
    const warning = shownWarning(warnings);
    if (!warning) return;
    void client.settingsGet().then(
      (settings) => get().takeSettings(settings),
      () => undefined,
    );
    get().notify(warning);
  };

  // The end of a reading: the final note, the error's toast, the mode forgotten once all is read.
  const finish = (id: string, first: number, end: BatchEnd) => {
    const wasStopped = end.stopped || stopped.has(id);
    stopped.delete(id);
    if (end.last >= end.total) modes.delete(id);
    const error = wasStopped ? null : end.error;
    if (error !== null) get().notifyError(error);
    setReading(id, {
      running: false,
      note: finalNote({ ...end, first, stopped: wasStopped, error }),
    });
  };

  // The original's pictures, page by page: a photo prepared once, a PDF opened for its pages.
  const openPictures = async (
    file: MaterialRecord,
  ): Promise<{ total: number; page: (n: number) => Promise<PreparedPicture>; close: () => Promise<void> }> => {
    const source = materialSource(client, file.id, originalSize(file));
    if (isPhoto(file)) {
      let picture: PreparedPicture | null = null;
      return {
        total: 1,
        page: async () => {
          picture ??= await preparePictureFile(
            new Blob([(await source.read(0, source.size)) as Uint8Array<ArrayBuffer>]),
          );
          return picture;
        },
        close: async () => undefined,
      };
    }
    let pages: PdfPages;
    try {
      const { openPdfPages } = await pdfPagesModule();
      pages = await openPdfPages(source);
    } catch (error) {
      throw new Error(readFileMessage('pdf', error));
    }
    return { total: Math.max(1, pages.total), page: (n) => pages.page(n), close: () => pages.close() };
  };

  return {
    aiReads: {},
    consentIds: [],
    imgConsent: {},
    scanOcr: false,

    readsPictures() {
      const id = provider();
      return id !== '' && id !== 'clipboard' && statusOf(get().providers, id)?.readsImages !== false;
    },
    noPicturesText() {
      const note = statusOf(get().providers, provider())?.imageNote;
      return typeof note === 'string' && note.trim() !== '' ? `${NO_PICTURES} ${note.trim()}` : NO_PICTURES;
    },
    async readScanStatus() {
      const ocr = await scanStatus();
      if (get().scanOcr !== ocr) set({ scanOcr: ocr });
      return ocr;
    },
    readingFacts(id) {
      return {
        reading: get().aiReads[id],
        readsPictures: get().readsPictures(),
        pictureMessage: get().noPicturesText(),
        scanOcr: get().scanOcr,
      };
    },

    async readWithAi(id) {
      const file = fileOf(id);
      if (!file || get().aiReads[id]?.running) return;
      const scanOcr = await get().readScanStatus();
      const plan = readPlan({ readsPictures: get().readsPictures(), personal: holdsPersonal(file), scanOcr });
      if (plan.kind === 'no-pictures') return void get().notify(get().noPicturesText());
      // On this PC the names are masked through a scan first: a running one is told, a waiting
      // one opens its review, a confirmed batch is read elsewhere, any other file starts one.
      if (plan.kind === 'scan') {
        const now = fileOf(id) ?? file;
        if (scanRunning(now)) return void get().notify(SCAN_RUNNING);
        if (hasBatch(now)) return get().transcribeFile(id, firstPage(now), 'masked');
        if (scanWaiting(now)) return void openScanReview(id);
        return startScan(id);
      }
      const mode = plan.kind === 'read' ? plan.mode : await get().askImageConsent([id]);
      if (mode) await get().transcribeFile(id, firstPage(fileOf(id) ?? file), mode);
    },

    askImageConsent(ids) {
      const key = consentKey(get().settings);
      const kept = get().imgConsent[key];
      if (kept) return Promise.resolve(kept);
      if (waiting) get().answerConsent(false, false);
      return new Promise<ReadMode | null>((resolve) => {
        waiting = { key, resolve };
        set({ consentIds: [...ids] });
        get().openSheet('consent');
      });
    },

    answerConsent(yes, remember) {
      const asked = waiting;
      waiting = null;
      const mode: ReadMode | null = yes ? (get().ocr ? 'masked' : 'unmasked') : null;
      if (asked && mode && remember) set((s) => ({ imgConsent: { ...s.imgConsent, [asked.key]: mode } }));
      set({ consentIds: [] });
      if (get().sheet === 'consent') get().closeSheet();
      asked?.resolve(mode);
    },

    async transcribeFile(id, first, mode) {
      const file = fileOf(id);
      if (!file) return;
      if (!hasOriginal(file)) return setReading(id, { running: false, note: NO_ORIGINAL });
      if (get().aiReads[id]?.running) return;
      setReading(id, { running: true, note: READING });
      modes.set(id, mode);
      stopped.delete(id);
      if (mode === 'masked' && get().scanOcr) {
        const end = await readBatch(
          {
            transcribe: (input) => client.materialTranscribe(input),
            fileList: () => client.fileList(),
            running: (note) => setReading(id, { running: true, note }),
            refresh: (material) => refresh(material, id),
            fileOf: () => fileOf(id),
            warnings: (answer) => takeWarnings(answer.warnings),
          },
          file,
          first,
        );
        // Without a confirmed batch the reading ends without a note.
        if (end === null) return get().clearReading(id);
        return finish(id, first, end);
      }
      let total = Math.max(1, typeof file.pages === 'number' ? file.pages : 1);
      let last = first - 1;
      let masked = 0;
      let restored = 0;
      let error: string | null = null;
      let wasStopped = false;
      let pictures: Awaited<ReturnType<typeof openPictures>> | null = null;
      // The next page, drawn once this one was answered while the file's text is refreshed.
      let next: Promise<PreparedPicture> | null = null;
      try {
        pictures = await openPictures(file);
        total = pictures.total;
        for (let n = first; n <= total; n++) {
          if (stopped.has(id)) break;
          if (!isPhoto(file)) setReading(id, { running: true, note: runningNote(n, total) });
          let picture: PreparedPicture;
          try {
            picture = await (next ?? pictures.page(n));
          } catch (failed) {
            throw new Error(readFileMessage(isPhoto(file) ? 'image' : 'pdf', failed));
          } finally {
            next = null;
          }
          if (stopped.has(id)) break;
          const answer = (await client.materialTranscribe({
            id,
            page: n,
            total,
            image: picture.image,
            parts: picture.parts,
            consentUnmasked: mode === 'unmasked',
          })) as Answer;
          last = n;
          masked += count(answer?.masked);
          restored += count(answer?.restored);
          takeWarnings(answer?.warnings);
          if (n < total && !stopped.has(id)) {
            next = pictures.page(n + 1);
            next.catch(() => undefined);
          }
          await refresh(answer?.material, id);
        }
      } catch (failed) {
        const normal = normalizeError(failed);
        if (normal.ai?.code === 'CANCELLED') wasStopped = true;
        else error = normal.message;
      } finally {
        await next?.catch(() => undefined);
        await pictures?.close().catch(() => undefined);
      }
      finish(id, first, { last, total, masked, restored, error, stopped: wasStopped });
    },

    async readConfirmedBatch(id) {
      const file = fileOf(id);
      // The batch is read masked only where this PC masks through scans.
      if (!file || !(await get().readScanStatus())) return;
      const next = afterConfirm(file, get().readsPictures());
      if (next === 'toast') get().notify(get().noPicturesText());
      else if (next === 'read') await get().transcribeFile(id, 1, 'masked');
    },

    async resumeReading(id) {
      const file = fileOf(id);
      if (!file || get().aiReads[id]?.running) return;
      const mode = modes.get(id);
      if (!mode || !partlyRead(file)) return get().readWithAi(id);
      await get().transcribeFile(id, firstPage(file), mode);
    },

    async stopReading(id) {
      if (!get().aiReads[id]?.running) return;
      stopped.add(id);
      try {
        await client.chatCancel(`material:${id}`);
      } catch (failed) {
        get().reportError(failed);
      }
    },

    async prepareAttachments(request) {
      const prepared = await filesWhenAdded(request);
      if (!get().readsPictures()) return prepared;
      const attached = prepared.files
        .map((p) => fileOf(p.id) ?? request.files.find((f) => f.id === p.id) ?? null)
        .filter((f): f is MaterialRecord => f !== null);
      const { plain, careful } = splitAttachments(attached);
      if (plain.length === 0 && careful.length === 0) return prepared;
      const notes = [...prepared.notes];
      let masked: MaterialRecord[] = [];
      if (careful.length > 0) {
        if (await get().readScanStatus()) {
          const plan = await maskAttachments(
            {
              fileOf,
              scanResult: (id) => client.scanResult(id),
              progress: request.progress,
              signal: request.signal,
            },
            careful,
          );
          masked = plan.ready;
          notes.push(...plan.lines);
        } else {
          const ocr = await client.ocrAvailable().then(
            (on) => on === true,
            () => false,
          );
          const plan = carefulPlan(careful, false, ocr);
          masked = plan.masked;
          notes.push(...plan.lines);
        }
      }
      if (!request.signal.aborted)
        for (const [files, mode] of [
          [plain, 'unmasked'],
          [masked, 'masked'],
        ] as const)
          for (const file of files) {
            if (request.signal.aborted) break;
            await get().transcribeFile(file.id, firstPage(file), mode);
          }
      return {
        files: prepared.files.map((p) => ({ ...p, status: fileOf(p.id)?.status ?? p.status })),
        notes,
      };
    },

    takeReadingLabel(id, label) {
      const reading = get().aiReads[id];
      if (reading?.running && label !== '') setReading(id, { ...reading, note: label });
    },

    noteReading(id, note) {
      if (!get().aiReads[id]?.running) setReading(id, { running: false, note });
    },

    clearReading(id) {
      modes.delete(id);
      stopped.delete(id);
      if (!(id in get().aiReads)) return;
      set((s) => {
        const aiReads = { ...s.aiReads };
        delete aiReads[id];
        return { aiReads };
      });
    },
  };
}

/** The consent sheet closed by anything but its own buttons (another sheet, closeSheet) answers
 *  the open question with no consent. */
export function watchConsentSheet(store: PageStore): void {
  store.subscribe((state, before) => {
    if (before.sheet === 'consent' && state.sheet !== 'consent' && state.consentIds.length > 0)
      state.answerConsent(false, false);
  });
}
