// A page picture the teacher drags boxes over. The pointer is captured for the drag, the live box
// follows it, and the box is measured against the picture's drawn rectangle and handed on as
// fractions (a drag below the smallest size draws nothing).
import { useRef, useState, type PointerEvent } from 'react';
import { boxOfDrag, type Box, type Point } from './boxes';

export interface DrawnBox {
  box: Box;
  label?: string;
  kind?: string;
}

const percent = (b: Box) => ({
  left: `${b.x * 100}%`,
  top: `${b.y * 100}%`,
  width: `${b.w * 100}%`,
  height: `${b.h * 100}%`,
});

export function BoxDrawer(props: {
  image: string | null;
  label: string;
  boxes: DrawnBox[];
  onBox: (box: Box) => void;
}) {
  const picture = useRef<HTMLImageElement>(null);
  const [start, setStart] = useState<Point | null>(null);
  const [live, setLive] = useState<Box | null>(null);
  if (!props.image) return <div className="scan-picture waiting">그리는 중…</div>;

  const rect = () => picture.current?.getBoundingClientRect() ?? null;
  const down = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    setStart({ x: e.clientX, y: e.clientY });
    setLive(null);
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    const r = rect();
    if (!start || !r) return;
    const x0 = Math.min(Math.max(start.x, r.left), r.right);
    const y0 = Math.min(Math.max(start.y, r.top), r.bottom);
    const x1 = Math.min(Math.max(e.clientX, r.left), r.right);
    const y1 = Math.min(Math.max(e.clientY, r.top), r.bottom);
    setLive({
      x: (Math.min(x0, x1) - r.left) / r.width,
      y: (Math.min(y0, y1) - r.top) / r.height,
      w: Math.abs(x1 - x0) / r.width,
      h: Math.abs(y1 - y0) / r.height,
    });
  };
  const up = (e: PointerEvent<HTMLDivElement>) => {
    const r = rect();
    const from = start;
    setStart(null);
    setLive(null);
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    if (!from || !r) return;
    const box = boxOfDrag(from, { x: e.clientX, y: e.clientY }, r);
    if (box) props.onBox(box);
  };
  const cancel = () => {
    setStart(null);
    setLive(null);
  };

  return (
    <div
      className="scan-picture drawing"
      role="img"
      aria-label={props.label}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={cancel}
    >
      <img ref={picture} src={`data:image/jpeg;base64,${props.image}`} alt="" draggable={false} />
      {props.boxes.map((b, i) => (
        <div
          key={i}
          className={`scan-box${b.kind ? ` ${b.kind}` : ''}`}
          style={percent(b.box)}
          data-box={b.kind ?? 'area'}
        >
          {b.label && <span>{b.label}</span>}
        </div>
      ))}
      {live && <div className="scan-box live" style={percent(live)} />}
    </div>
  );
}
