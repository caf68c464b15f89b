// One row of the shelf: a stored file (icon, shortened name, meta line, read state, "빼기") or a
// file being added (its badge "읽는 중", the bar of a page file going up, "빼기" until its add is
// under way).
import { useMemo } from 'react';
import type { MaterialRecord } from '../../bridge/records';
import { formatSize } from '../../lib/format';
import type { NamedStudent } from '../../lib/namesInText';
import { getPageStore } from '../../store';
import { fileIcon, kindLabel, rowMeta, rowState, rowTooltip, shortName, type FileIcon } from './fileRows';
import type { ReadingRow } from './filesSlice';

const ICON_TEXT: Readonly<Record<FileIcon, string>> = {
  scan: '스캔',
  image: '사진',
  pdf: 'PDF',
  hwp: '한글',
  word: 'W',
  excel: 'X',
  text: 'TXT',
  unknown: '?',
};

function Icon({ icon }: { icon: FileIcon }) {
  return (
    <span className={`file-icon icon-${icon}`} aria-hidden="true">
      {ICON_TEXT[icon]}
    </span>
  );
}

export function FileRow(props: {
  file: MaterialRecord;
  text: string | undefined;
  students: readonly NamedStudent[];
  student: NamedStudent | null;
}) {
  const { file, text, students, student } = props;
  // Counting names is the costly part of a row: done again only when its inputs change, not when
  // the rows are only put in another order.
  const meta = useMemo(() => rowMeta(file, { text, students, student }), [file, text, students, student]);
  const state = rowState(file);
  const name = file.name ?? '';
  return (
    <li
      className={`file-row${meta.studentCount > 0 ? ' named' : ''}`}
      title={rowTooltip(file)}
      data-file-id={file.id}
      data-ctx="file"
      tabIndex={0}
      onDoubleClick={(e) => {
        if (!(e.target instanceof Element && e.target.closest('button')))
          getPageStore().getState().openInViewer(file.id);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget && !e.nativeEvent.isComposing) {
          e.preventDefault();
          getPageStore().getState().openInViewer(file.id);
        }
      }}
    >
      <Icon icon={fileIcon(file)} />
      <span className="file-main">
        <span className="file-name">{shortName(name)}</span>
        <span className="file-meta">{meta.line}</span>
      </span>
      {state.kind === 'error' ? (
        <span className="file-badge error" title={state.message}>
          오류
        </span>
      ) : state.kind === 'empty' ? (
        <span className="file-badge muted">{state.message}</span>
      ) : state.kind === 'needs-ai' ? (
        // Reading pictures with the AI comes with a later part of the shelf.
        <button type="button" className="btn ghost small" disabled>
          {state.personal ? '가리고 읽기' : 'AI로 읽기'}
        </button>
      ) : null}
      <button
        type="button"
        className="btn ghost small"
        aria-label={`${name} 빼기`}
        onClick={() => void getPageStore().getState().removeFile(file.id)}
      >
        빼기
      </button>
    </li>
  );
}

export function ReadingFileRow({ row }: { row: ReadingRow }) {
  const going = row.total !== undefined && row.sent !== undefined;
  return (
    <li className="file-row reading" data-local-id={row.localId}>
      <Icon icon={fileIcon({ name: row.name, kind: row.kind })} />
      <span className="file-main">
        <span className="file-name">{shortName(row.name)}</span>
        <span className="file-meta">{kindLabel({ name: row.name, kind: row.kind })}</span>
        {going ? (
          <span className="file-progress">
            <progress
              aria-label={`${row.name} 올리는 중`}
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={row.total}
              aria-valuenow={row.sent}
              max={Math.max(1, row.total ?? 0)}
              value={row.sent}
            />
            <span className="file-sent">{`${formatSize(row.sent ?? 0)} / ${formatSize(row.total ?? 0)}`}</span>
          </span>
        ) : null}
      </span>
      <span className="file-badge spinning">읽는 중</span>
      {row.adding ? null : (
        <button
          type="button"
          className="btn ghost small"
          aria-label={`${row.name} 빼기`}
          onClick={() => getPageStore().getState().cancelReading(row.localId)}
        >
          빼기
        </button>
      )}
    </li>
  );
}
