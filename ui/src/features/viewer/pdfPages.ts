// Drawing PDF pages into the page: a queue that draws one page at a time (its canvas at the
// shown width times min(2, the device pixel ratio), on white, with the page's rotation plus the
// view's, then, for the view, its text layer at the shown scale), releases the page's resources
// after, and drops a page's drawing again (cancelling a drawing still running). Used by the page
// view and the thumbnails, each with its own queue.
import type { PDFPageProxy, RenderTask, TextLayer } from 'pdfjs-dist';
import type { PdfDoc } from '../fileText';

type PdfJs = typeof import('pdfjs-dist');

export interface DrawnPage {
  key: string;
  canvas: HTMLCanvasElement;
  layer: HTMLDivElement | null;
  textLayer: TextLayer | null;
  task: RenderTask | null;
  done: boolean;
}

export interface DrawRequest {
  n: number;
  /** What the drawing depends on (width and rotation): a drawing of another key is stale. */
  key: string;
  block: HTMLElement;
  width: number;
  rotation: number;
  withText: boolean;
  /** Canvas pixels per CSS pixel; min(2, the device pixel ratio) when absent. */
  pixelRatio?: number;
}

/** A page's size in points with its own rotation. */
export function pagePoints(page: PDFPageProxy): { width: number; height: number } {
  const viewport = page.getViewport({ scale: 1 });
  return { width: viewport.width, height: viewport.height };
}

export class PageDrawer {
  readonly drawn = new Map<number, DrawnPage>();
  private waiting: DrawRequest[] = [];
  private running = false;
  private stopped = false;

  constructor(
    private readonly doc: PdfDoc,
    private readonly pdfjs: PdfJs,
    private readonly onDrawn: (n: number, entry: DrawnPage, points: { width: number; height: number }) => void,
    private readonly onFailed: (error: unknown) => void,
  ) {}

  /** The pages to draw, nearest first; every other waiting page is forgotten. */
  want(requests: DrawRequest[]): void {
    // A drawing for another width or turning goes at once: it would show stretched.
    for (const r of requests) if (this.drawn.has(r.n) && this.drawn.get(r.n)!.key !== r.key) this.drop(r.n);
    this.waiting = requests.filter((r) => this.drawn.get(r.n)?.key !== r.key);
    void this.next();
  }

  drop(n: number): void {
    const entry = this.drawn.get(n);
    if (!entry) return;
    this.drawn.delete(n);
    entry.task?.cancel();
    entry.textLayer?.cancel();
    const block = entry.canvas.parentElement;
    if (block) delete block.dataset.drawn;
    entry.canvas.width = 0;
    entry.canvas.height = 0;
    entry.canvas.remove();
    entry.layer?.remove();
  }

  stop(): void {
    this.stopped = true;
    this.waiting = [];
    for (const n of [...this.drawn.keys()]) this.drop(n);
  }

  private async next(): Promise<void> {
    if (this.running || this.stopped) return;
    const request = this.waiting.shift();
    if (!request) return;
    this.running = true;
    try {
      await this.draw(request);
    } catch (error) {
      const cancelled = (error as { name?: unknown } | null)?.name === 'RenderingCancelledException';
      if (!cancelled && !this.stopped) this.onFailed(error);
    } finally {
      this.running = false;
      void this.next();
    }
  }

  private async draw(request: DrawRequest): Promise<void> {
    const { n, block, width, rotation } = request;
    const old = this.drawn.get(n);
    if (old) this.drop(n);
    const page = await this.doc.page(n);
    if (this.stopped || !block.isConnected) return;
    const own = pagePoints(page);
    const turnedWidth = rotation % 180 === 90 ? own.height : own.width;
    const scale = width / turnedWidth;
    const viewport = page.getViewport({ scale, rotation: (page.rotate + rotation) % 360 });
    const ratio = request.pixelRatio ?? Math.min(2, window.devicePixelRatio || 1);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.floor(viewport.width * ratio));
    canvas.height = Math.max(1, Math.floor(viewport.height * ratio));
    const entry: DrawnPage = { key: request.key, canvas, layer: null, textLayer: null, task: null, done: false };
    this.drawn.set(n, entry);
    block.append(canvas);
    entry.task = page.render({
      canvas,
      viewport,
      background: 'white',
      ...(ratio !== 1 ? { transform: [ratio, 0, 0, ratio, 0, 0] } : {}),
    });
    await this.doc.guard(entry.task.promise);
    entry.task = null;
    if (this.drawn.get(n) !== entry) return;
    if (request.withText) {
      const layer = document.createElement('div');
      layer.className = 'textLayer';
      layer.style.setProperty('--total-scale-factor', String(scale));
      entry.layer = layer;
      block.append(layer);
      const content = await this.doc.guard(page.getTextContent());
      if (this.drawn.get(n) !== entry) return;
      entry.textLayer = new this.pdfjs.TextLayer({ textContentSource: content, container: layer, viewport });
      await entry.textLayer.render();
    }
    page.cleanup();
    if (this.drawn.get(n) !== entry) return;
    entry.done = true;
    block.dataset.drawn = '';
    this.onDrawn(n, entry, own);
  }
}
