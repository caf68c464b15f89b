// The files shelf "보관함": "파일 넣기" and the order button, the tree of folders with their files,
// the files being added under "읽는 중", and the foot line naming what the conversation sees.
// Folder heads and their lists declare their folder for files dropped on them; a shelf file dropped
// on a head moves there. F2 on the head of a class or conversation folder renames it.
import { useEffect, useMemo, type DragEvent, type KeyboardEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { getPageStore, usePage } from '../../store';
import { selectOpenClass } from '../classes';
import { shownTitle, targetOf } from '../conversations';
import { SHELF_FILE_TYPE } from '../frame';
import { checkName } from '../../lib/names';
import { NameField } from '../../ui/NameField';
import { EXAMPLE_NAMES } from '../onboarding';
import { readyViewerSoon } from '../viewer';
import { FileRow, ReadingFileRow } from './ShelfRow';
import type { NamedStudent } from '../../lib/namesInText';
import { shelfTree, type FolderNode } from './shelfTree';
import '../../ui/styles/files.css';

const TITLE = 'PDF · 한글(hwp·hwpx) · 워드 · 엑셀 · txt · 사진';
const NO_STUDENTS: readonly NamedStudent[] = [];

function useCurrentChatId(): string | null {
  return usePage((s) => {
    const key = s.shownKey();
    return key ? (targetOf(key)?.chatId ?? null) : null;
  });
}

const carriesShelfFile = (event: DragEvent) => Array.from(event.dataTransfer.types).includes(SHELF_FILE_TYPE);
const renamable = (key: string) => key.startsWith('class:') || key.startsWith('chat:');

function lit(event: DragEvent, on: boolean) {
  const folder = (event.currentTarget as HTMLElement).closest('.folder');
  if (on) folder?.setAttribute('data-drop-over', '');
  else folder?.removeAttribute('data-drop-over');
}

const depth = new WeakMap<EventTarget, number>();

// The head's own handlers come first: the window's would refuse a shelf file over the panels.
const headDrop = (key: string | undefined) =>
  key
    ? {
        onDragOver(event: DragEvent) {
          if (!carriesShelfFile(event)) return;
          event.preventDefault();
          event.stopPropagation();
          event.dataTransfer.dropEffect = 'move';
          lit(event, true);
        },
        // Enter and leave come for each part of the head the pointer crosses: counted, so that the
        // head stays lit until the pointer has left all of it.
        onDragEnter(event: DragEvent) {
          if (!carriesShelfFile(event)) return;
          depth.set(event.currentTarget, (depth.get(event.currentTarget) ?? 0) + 1);
          lit(event, true);
        },
        onDragLeave(event: DragEvent) {
          if (!carriesShelfFile(event)) return;
          const left = (depth.get(event.currentTarget) ?? 1) - 1;
          depth.set(event.currentTarget, left);
          if (left <= 0) lit(event, false);
        },
        onDrop(event: DragEvent) {
          if (!carriesShelfFile(event)) return;
          event.preventDefault();
          event.stopPropagation();
          depth.delete(event.currentTarget);
          lit(event, false);
          const id = event.dataTransfer.getData(SHELF_FILE_TYPE);
          if (id) void getPageStore().getState().moveFile(id, key);
        },
      }
    : {};

function FolderNameField({ node }: { node: FolderNode }) {
  const classes = usePage((s) => s.classes);
  const chats = usePage((s) => s.chats);
  const studentName = usePage((s) => s.studentName);
  const store = getPageStore();
  const isClass = node.key.startsWith('class:');
  const id = node.key.slice(isClass ? 6 : 5);
  const others = isClass
    ? classes.filter((c) => c.id !== id).map((c) => c.name)
    : chats.filter((c) => c.id !== id).map((c) => shownTitle(c, studentName));
  return (
    <div className="folder-head renaming">
      <NameField
        value={node.label}
        label={isClass ? '반 이름' : '대화 이름'}
        check={(text) => checkName(text, others)}
        save={(text) => store.getState().renameFolder(node.key, text)}
        cancel={() => store.getState().startRename(null)}
        notify={(message) => void store.getState().notifyError(message)}
      />
    </div>
  );
}

function Folder({ node }: { node: FolderNode }) {
  const renaming = usePage((s) => s.renameOf?.kind === 'folder' && s.renameOf.id === node.key);
  const { texts, students, student } = usePage(
    useShallow((s) => ({
      texts: s.materialTexts,
      students: s.students,
      student: s.view === 'student' ? (s.students.find((st) => st.id === s.selectedStudentId) ?? null) : null,
    })),
  );
  const drop = node.drop ? node.key : undefined;
  // Other classes' files are counted against their own roster, which is not loaded here.
  const other = node.key.startsWith('class:') && !node.home;
  const counted = other ? NO_STUDENTS : students;
  return (
    <li
      className={`folder depth-${node.depth}${node.home ? ' home' : ''}`}
      data-drop-folder={drop}
      role="treeitem"
      aria-expanded={node.open}
    >
      {renaming ? (
        <FolderNameField node={node} />
      ) : (
        <button
          type="button"
          className="folder-head"
          data-ctx="folder"
          data-folder-key={node.key}
          data-open={node.open ? 'true' : 'false'}
          onClick={() => getPageStore().getState().flipFolder(node.key, node.open)}
          onKeyDown={(event: KeyboardEvent) => {
            if (event.key !== 'F2' || event.shiftKey || event.ctrlKey || event.altKey) return;
            event.preventDefault();
            if (renamable(node.key)) getPageStore().getState().startRename({ kind: 'folder', id: node.key });
          }}
          {...headDrop(node.drop ? node.key : undefined)}
        >
          <span className="folder-mark" aria-hidden="true">
            {node.open ? '▾' : '▸'}
          </span>
          <span className="folder-label">{node.label}</span>
          {node.tag ? <span className="folder-tag">{node.tag}</span> : null}
          {node.note ? <span className="folder-note">{node.note}</span> : null}
        </button>
      )}
      {node.open ? (
        <ul className="folder-body" role="group">
          {node.children.map((child) => (
            <Folder key={child.key} node={child} />
          ))}
          {node.files.map((file) => (
            <FileRow
              key={file.id}
              file={file}
              text={texts[file.id]}
              students={counted}
              student={other ? null : student}
            />
          ))}
        </ul>
      ) : null}
    </li>
  );
}

export function Shelf() {
  const currentChatId = useCurrentChatId();
  const input = usePage(
    useShallow((s) => ({
      files: s.files,
      classes: s.classes,
      classId: s.classId,
      chats: s.chats,
      general: s.view === 'general',
      openFolders: s.openFolders,
      fileSort: s.fileSort,
      studentName: s.studentName,
    })),
  );
  const reading = usePage((s) => s.reading);
  const className = usePage((s) => selectOpenClass(s)?.name ?? null);
  // A PDF on the shelf is likely to be opened: its view gets ready meanwhile.
  useEffect(() => readyViewerSoon(input.files), [input.files]);
  const tree = useMemo(
    () =>
      shelfTree({
        ...input,
        currentChatId,
        titleOf: (chat) => shownTitle(chat, input.studentName),
      }),
    [input, currentChatId],
  );
  const store = getPageStore();
  const examples = usePage(
    (s) =>
      s.classId !== null &&
      EXAMPLE_NAMES.every((name) => s.students.some((st) => st.name === name)) &&
      !s.materials.some((m) => m.example === true),
  );
  const foot = input.general
    ? '이 대화가 보는 파일: 이 대화 폴더 + 공용'
    : `이 대화가 보는 파일: 이 대화 폴더 + ${className ?? '반'} + 공용`;
  return (
    <section className="shelf" aria-label="보관함" data-ctx="files">
      <div className="shelf-head">
        <button
          type="button"
          className="btn small"
          title={TITLE}
          onClick={() => void store.getState().pickFiles(false)}
        >
          파일 넣기
        </button>
        {input.files.length > 1 ? (
          <button
            type="button"
            className="btn ghost small"
            title="차례 바꾸기"
            onClick={() => store.getState().toggleFileSort()}
          >
            {input.fileSort === 'name' ? '이름 순' : '넣은 순'}
          </button>
        ) : null}
      </div>
      {examples ? (
        <button
          type="button"
          className="btn ghost small shelf-examples"
          onClick={() => void store.getState().addExampleFiles()}
        >
          예시 자료 3개 넣기
        </button>
      ) : null}
      <ul className="shelf-tree" role="tree" aria-label="보관함">
        {tree.map((node) => (
          <Folder key={node.key} node={node} />
        ))}
        {reading.length > 0 ? (
          <li className="folder reading-folder" role="treeitem" aria-expanded>
            <div className="folder-head static">
              <span className="folder-label">읽는 중</span>
              <span className="folder-note">{reading.length}</span>
            </div>
            <ul className="folder-body" role="group">
              {reading.map((row) => (
                <ReadingFileRow key={row.localId} row={row} />
              ))}
            </ul>
          </li>
        ) : null}
      </ul>
      <p className="shelf-foot">{foot}</p>
    </section>
  );
}
