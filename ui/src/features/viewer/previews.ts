// Small previews of attached files: a picture, or a PDF's first page, drawn on white at most
// 160 px on its longer side and kept as a JPEG address (quality 0.82) for the page life, keyed by
// the file and its number of versions. Made one at a time; every failure, and every other kind,
// is "no preview".
import type { MaterialRecord } from '../../bridge/records';
import { pdfModule, type ByteSource } from '../fileText';
import { bodyKey, imageMediaType, viewerExtension, viewerKindOf } from './viewerKind';

export const PREVIEW_SIDE = 160;
export const PREVIEW_QUALITY = 0.82;

const made = new Map<string, Promise<string | null>>();
let line: Promise<unknown> = Promise.resolve();

/** The size that fits `side` on the longer side, never larger than the picture. */
export function previewSize(width: number, height: number, side = PREVIEW_SIDE): { width: number; height: number } {
  const scale = Math.min(1, side / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function onWhite(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d')!;
  context.fillStyle = '#fff';
  context.fillRect(0, 0, width, height);
  return [canvas, context];
}

async function picturePreview(source: ByteSource, mediaType: string): Promise<string> {
  const bytes = await source.read(0, source.size);
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: mediaType }));
  try {
    const size = previewSize(bitmap.width, bitmap.height);
    const [canvas, context] = onWhite(size.width, size.height);
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    return canvas.toDataURL('image/jpeg', PREVIEW_QUALITY);
  } finally {
    bitmap.close();
  }
}

async function pdfPreview(source: ByteSource): Promise<string> {
  const { PdfDoc } = await pdfModule();
  const doc = await PdfDoc.open(source, undefined, { draw: true });
  try {
    const page = await doc.page(1);
    const own = page.getViewport({ scale: 1 });
    const size = previewSize(own.width, own.height);
    const viewport = page.getViewport({ scale: size.width / own.width });
    const [canvas] = onWhite(Math.round(viewport.width), Math.round(viewport.height));
    await doc.guard(page.render({ canvas, viewport, background: 'white' }).promise);
    page.cleanup();
    return canvas.toDataURL('image/jpeg', PREVIEW_QUALITY);
  } finally {
    await doc.close();
  }
}

/** The preview of a file (null for none), made once per file and version count. */
export function previewOf(file: MaterialRecord, source: ByteSource | null): Promise<string | null> {
  const key = bodyKey(file);
  const known = made.get(key);
  if (known) return known;
  const kind = viewerKindOf(file);
  if (!source || (kind !== 'image' && kind !== 'pdf') || !file.versions?.length) return Promise.resolve(null);
  const making = line.then(() =>
    (kind === 'image' ? picturePreview(source, imageMediaType(viewerExtension(file))) : pdfPreview(source)).catch(
      () => null,
    ),
  );
  line = making;
  made.set(key, making);
  return making;
}
