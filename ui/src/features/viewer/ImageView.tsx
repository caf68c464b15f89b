// A picture: the whole file read, shown from an object address released when the view goes,
// scaled by the fit or the percentage and turned inside a box of the turned size.
import { useEffect, useRef, useState } from 'react';
import { readFileMessage, type ByteSource } from '../fileText';
import { turned, usableArea, type Size } from './pdfLayout';
import { readBytes, useBoxSize, useLoaded } from './viewHooks';
import { Failed, Opening } from './ViewStates';
import type { ViewZoom } from './zoom';

const failure = (error: unknown) => readFileMessage('image', error);

export function imageScale(zoom: ViewZoom, usable: Size, natural: Size): number {
  if (zoom.fit === 'width') return usable.width / natural.width;
  if (zoom.fit === 'page') return Math.min(usable.width / natural.width, usable.height / natural.height);
  return zoom.pct / 100;
}

export function ImageView(props: {
  source: ByteSource;
  mediaType: string;
  zoom: ViewZoom;
  rotation: number;
  onScale: (pct: number) => void;
}) {
  const { source, mediaType, onScale } = props;
  const loaded = useLoaded(async () => {
    const bytes = await readBytes(source);
    return URL.createObjectURL(new Blob([bytes as BlobPart], { type: mediaType }));
  }, failure);
  const address = loaded.state === 'ready' ? loaded.value : null;
  useEffect(() => () => void (address && URL.revokeObjectURL(address)), [address]);
  const [natural, setNatural] = useState<Size | null>(null);
  const [broken, setBroken] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const area = useBoxSize(scroller);
  const shown = natural ? turned(natural, props.rotation) : null;
  const scale = shown && area.width > 0 ? imageScale(props.zoom, usableArea(area), shown) : 1;
  const measured = shown !== null;
  useEffect(() => {
    if (measured) onScale(scale * 100);
  }, [measured, scale, onScale]);

  const boxWidth = shown ? Math.round(shown.width * scale) : 0;
  const boxHeight = shown ? Math.round(shown.height * scale) : 0;
  return (
    <div ref={scroller} className="viewer-scroll viewer-pad">
      {loaded.state === 'loading' ? <Opening /> : null}
      {loaded.state === 'failed' || broken ? (
        <Failed message={loaded.state === 'failed' ? loaded.message : (broken ?? '')} />
      ) : null}
      {address && !broken ? (
        <div className="image-box" style={{ width: boxWidth, height: boxHeight }} data-rotation={props.rotation}>
          <img
            src={address ?? undefined}
            alt=""
            draggable={false}
            style={
              natural
                ? {
                    width: natural.width * scale,
                    height: natural.height * scale,
                    transform: `translate(-50%, -50%) rotate(${props.rotation}deg)`,
                  }
                : { visibility: 'hidden' }
            }
            onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
            onError={() => setBroken(failure(new Error('picture not decoded')))}
          />
        </div>
      ) : null}
    </div>
  );
}
