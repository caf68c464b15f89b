// One row of the shelf: a stored file (icon, shortened name or its name field, meta line, read
// state, "빼기"; dragged onto a folder to move it, F2 to rename it) or a file being added (its badge "읽는 중", the bar of a page file going up, "빼기" until its add is
// under way).
import { useMemo, type DragEvent, type KeyboardEvent } from 'react';
import type { MaterialRecord } from '../../bridge/records';
import { formatSize } from '../../lib/format';
import '../../ui/styles/scanRun.css';
import { keepExtension } from '../../lib/names';
import type { NamedStudent } from '../../lib/namesInText';
import { getPageStore, usePage } from '../../store';
import { NameField } from '../../ui/NameField';
import { SHELF_FILE_TYPE } from '../frame';
import { readyViewerFor } from '../viewer';
import { renameProblem, stemOf } from './fileNames';
import { folderKeyOf } from './shelfTree';
import { fileIcon, kindLabel, rowMeta, rowState, rowTooltip, shortName, type FileIcon } from './fileRows';
import type { ReadingRow } from './filesSlice';
import { readingTooltip, rowReading, useReadingFacts, type RowReading } from '../pictureReading';
import { openScanReview, rowScan, stopScan, useScanJob, type RowScan } from '../scans';

// A running scan's bar under the file's meta line.
function ScanBar({ file, scan }: { file: MaterialRecord; scan: RowScan }) {
  if (scan?.kind !== 'running' || scan.queued) return null;
  return (
    <span className="file-progress">
      <progress aria-label={`${file.name ?? ''} 살펴보는 중`} max={Math.max(1, scan.total)} value={scan.done} />
    </span>
  );
}

// A file's scan: running (its badge and "멈추기"; its bar is under the name), left running by an earlier page life,
// or waiting for the teacher (its badge a button opening the review).
function ScanControl({ file, scan }: { file: MaterialRecord; scan: NonNullable<RowScan> }) {
  if (scan.kind === 'waiting')
    return (
      <button type="button" className="btn small file-scan-review" onClick={() => void openScanReview(file.id)}>
        {scan.badge}
      </button>
    );
  if (scan.kind === 'held') return <span className="file-badge muted file-scan-badge">{scan.badge}</span>;
  return (
    <span className="file-scan">
      {scan.queued ? null : (
        <progress aria-label={`${file.name ?? ''} 살펴보는 중`} max={Math.max(1, scan.total)} value={scan.done} />
      )}
      <span className="file-badge spinning file-scan-badge">{scan.badge}</span>
      <button type="button" className="btn ghost small" onClick={() => void stopScan(file.id)}>
        멈추기
      </button>
    </span>
  );
}

// The AI reading of a picture file: running (with "멈추기"), to be read, to be put in again, not
// readable by this AI, or to be read on.
function ReadingControl({ file, state }: { file: MaterialRecord; state: NonNullable<RowReading> }) {
  const store = getPageStore();
  if (state.kind === 'running')
    return (
      <>
        <span className="file-badge spinning">{state.label}</span>
        <button type="button" className="btn ghost small" onClick={() => void store.getState().stopReading(file.id)}>
          멈추기
        </button>
      </>
    );
  if (state.kind === 'cannot')
    return (
      <span className="file-badge muted" title={state.title}>
        못 읽음
      </span>
    );
  if (state.kind === 'again')
    return (
      <button
        type="button"
        className="btn ghost small"
        title={state.title}
        onClick={() => void store.getState().pickFiles(folderKeyOf(file))}
      >
        다시 넣기
      </button>
    );
  if (state.kind === 'resume')
    return (
      <button type="button" className="btn ghost small" onClick={() => void store.getState().resumeReading(file.id)}>
        이어 읽기
      </button>
    );
  return (
    <button
      type="button"
      className="btn ghost small"
      disabled={state.disabled}
      onClick={() => void store.getState().readWithAi(file.id)}
    >
      {state.label}
    </button>
  );
}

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

// The small label the pointer carries while a row is dragged.
function dragLabel(event: DragEvent, name: string) {
  const label = document.createElement('div');
  label.className = 'file-drag-label';
  label.textContent = `${shortName(name)} 이동`;
  document.body.appendChild(label);
  event.dataTransfer.setDragImage(label, 8, 8);
  setTimeout(() => label.remove(), 0);
}

function FileNameField({ file }: { file: MaterialRecord }) {
  const files = usePage((s) => s.files);
  const name = file.name ?? '';
  const here = folderKeyOf(file);
  const others = files.filter((f) => f.id !== file.id && folderKeyOf(f) === here).map((f) => f.name ?? '');
  const store = getPageStore();
  return (
    <NameField
      value={stemOf(name)}
      label="파일 이름"
      check={(text) => renameProblem(text, name, others)}
      save={(text) => store.getState().renameFile(file.id, keepExtension(text, name))}
      cancel={() => store.getState().startRename(null)}
      notify={(message) => void store.getState().notifyError(message)}
    />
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
  const facts = useReadingFacts(file.id);
  const reading = rowReading(file, facts);
  const scan = rowScan(file, useScanJob(file.id));
  const name = file.name ?? '';
  const renaming = usePage((s) => s.renameOf?.kind === 'file' && s.renameOf.id === file.id);
  const onKey = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'F2' && !event.shiftKey && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      getPageStore().getState().startRename({ kind: 'file', id: file.id });
    } else if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
      event.preventDefault();
      getPageStore().getState().openInViewer(file.id);
    }
  };
  return (
    <li
      className={`file-row${meta.studentCount > 0 ? ' named' : ''}`}
      title={readingTooltip(file, facts, rowTooltip(file))}
      data-file-id={file.id}
      data-ctx="file"
      tabIndex={0}
      onDoubleClick={(e) => {
        if (!(e.target instanceof Element && e.target.closest('button')))
          getPageStore().getState().openInViewer(file.id);
      }}
      draggable={!renaming}
      onFocus={() => readyViewerFor(file)}
      onPointerEnter={() => readyViewerFor(file)}
      onKeyDown={onKey}
      onDragStart={(event) => {
        event.dataTransfer.setData(SHELF_FILE_TYPE, file.id);
        event.dataTransfer.effectAllowed = 'copyMove';
        dragLabel(event, name);
      }}
    >
      <Icon icon={fileIcon(file)} />
      <span className="file-main">
        {renaming ? <FileNameField file={file} /> : <span className="file-name">{shortName(name)}</span>}
        <span className="file-meta">{meta.line}</span>
        <ScanBar file={file} scan={scan} />
      </span>
      {scan && !facts.reading?.running ? (
        <ScanControl file={file} scan={scan} />
      ) : reading ? (
        <ReadingControl file={file} state={reading} />
      ) : state.kind === 'error' ? (
        <span className="file-badge error" title={state.message}>
          오류
        </span>
      ) : state.kind === 'empty' ? (
        <span className="file-badge muted">{state.message}</span>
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
