// The toolbar "파일 보기 도구": the name; for a PDF the page list toggle and the page field; the
// zoom group; for PDFs and pictures the fits and turning; find for every kind but pictures; and
// "원본 열기".
import { useEffect, useState } from 'react';
import { typedPage } from './pdfLayout';
import type { ViewerKind } from './viewerKind';
import type { Fit } from './zoom';

export interface ToolbarProps {
  name: string;
  kind: ViewerKind;
  shownPct: number;
  fit: Fit;
  thumbs: boolean;
  page: number;
  total: number | null;
  findOpen: boolean;
  onThumbs: () => void;
  onPage: (n: number) => void;
  onStep: (direction: 1 | -1) => void;
  onActualSize: () => void;
  onFit: (fit: 'width' | 'page') => void;
  onTurn: () => void;
  onFind: () => void;
  onOriginal: () => void;
}

function PageField(props: { page: number; total: number | null; onPage: (n: number) => void }) {
  const [typed, setTyped] = useState<string | null>(null);
  useEffect(() => setTyped(null), [props.page]);
  return (
    <span className="page-field">
      <input
        type="text"
        inputMode="numeric"
        aria-label="쪽 번호"
        value={typed ?? String(props.page)}
        onChange={(e) => setTyped(e.target.value.replace(/\D/gu, '').slice(0, 5))}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
          e.preventDefault();
          props.onPage(typedPage(typed ?? String(props.page), props.total ?? 1));
          setTyped(null);
        }}
        onBlur={() => setTyped(null)}
      />
      <span className="page-total">{`/ ${props.total ?? '…'}`}</span>
    </span>
  );
}

export function ViewerToolbar(props: ToolbarProps) {
  const { kind } = props;
  const turns = kind === 'pdf' || kind === 'image';
  return (
    <div className="viewer-toolbar" role="toolbar" aria-label="파일 보기 도구">
      <span className="viewer-name" title={props.name}>
        {props.name}
      </span>
      {kind === 'pdf' ? (
        <>
          <button type="button" className="btn ghost small" aria-pressed={props.thumbs} onClick={props.onThumbs}>
            쪽 목록
          </button>
          <PageField page={props.page} total={props.total} onPage={props.onPage} />
        </>
      ) : null}
      <span className="tool-group" role="group" aria-label="확대·축소">
        <button
          type="button"
          className="btn ghost small"
          title="축소 (Ctrl −)"
          aria-label="축소 (Ctrl −)"
          onClick={() => props.onStep(-1)}
        >
          −
        </button>
        <button type="button" className="btn ghost small zoom-pct" title="원래 크기" onClick={props.onActualSize}>
          {`${Math.round(props.shownPct)}%`}
        </button>
        <button
          type="button"
          className="btn ghost small"
          title="확대 (Ctrl +)"
          aria-label="확대 (Ctrl +)"
          onClick={() => props.onStep(1)}
        >
          +
        </button>
      </span>
      {turns ? (
        <>
          <span className="tool-group" role="group" aria-label="맞춤">
            <button
              type="button"
              className="btn ghost small"
              title="폭 맞춤 (Ctrl 0)"
              aria-pressed={props.fit === 'width'}
              onClick={() => props.onFit('width')}
            >
              폭 맞춤
            </button>
            <button
              type="button"
              className="btn ghost small"
              aria-pressed={props.fit === 'page'}
              onClick={() => props.onFit('page')}
            >
              쪽 맞춤
            </button>
          </span>
          <button type="button" className="btn ghost small" onClick={props.onTurn}>
            돌리기
          </button>
        </>
      ) : null}
      {kind !== 'image' ? (
        <button
          type="button"
          className="btn ghost small"
          title="찾기 (Ctrl F)"
          aria-pressed={props.findOpen}
          onClick={props.onFind}
        >
          찾기
        </button>
      ) : null}
      <button type="button" className="btn ghost small" onClick={props.onOriginal}>
        원본 열기
      </button>
    </div>
  );
}
