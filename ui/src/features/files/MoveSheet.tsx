// The move sheet "옮기기": the file in 「」, the folders it can go to under "옮길 폴더" with its
// own folder chosen first and marked "지금 폴더", "옮기기" (not on that folder) and "그만두기".
import { useMemo, useState } from 'react';
import { getPageStore, usePage } from '../../store';
import { SheetLayer } from '../../ui/SheetLayer';
import { classDisplayLabel } from '../classes';
import { shownTitle } from '../conversations';
import { moveChoices } from './shelfTree';

const close = () => getPageStore().getState().chooseMoveFile(null);

function MoveSheetBody({ fileId }: { fileId: string }) {
  const file = usePage((s) => s.files.find((f) => f.id === fileId) ?? null);
  const classes = usePage((s) => s.classes);
  const bans = usePage((s) => s.memberClasses);
  const chats = usePage((s) => s.chats);
  const studentName = usePage((s) => s.studentName);
  const choices = useMemo(
    () =>
      file
        ? moveChoices(
            file,
            classes.map((c) => ({ id: c.id, label: classDisplayLabel(c, bans) })),
            chats,
            (chat) => shownTitle(chat, studentName),
          )
        : [],
    [file, classes, bans, chats, studentName],
  );
  const [chosen, setChosen] = useState(() => choices.find((c) => c.current)?.key ?? '');
  if (!file) return null;
  const current = choices.find((c) => c.key === chosen)?.current ?? true;
  const move = () => {
    close();
    void getPageStore().getState().moveFile(fileId, chosen);
  };
  return (
    <SheetLayer label="옮기기" onCancel={close} className="move-sheet">
      <div className="sheet-head">
        <h2>옮기기</h2>
      </div>
      <p className="move-file">{`「${file.name ?? ''}」`}</p>
      <div className="move-list" role="listbox" aria-label="옮길 폴더">
        <p className="move-list-head">옮길 폴더</p>
        {choices.map((choice) => (
          <button
            type="button"
            role="option"
            key={choice.key}
            aria-selected={choice.key === chosen}
            className={`move-choice${choice.key === chosen ? ' chosen' : ''}`}
            onClick={() => setChosen(choice.key)}
          >
            <span className="move-label">{choice.label}</span>
            {choice.current ? <span className="move-here">지금 폴더</span> : null}
          </button>
        ))}
      </div>
      <div className="sheet-actions">
        <button type="button" className="btn ghost" onClick={close}>
          그만두기
        </button>
        <button type="button" className="btn primary" disabled={current} onClick={move}>
          옮기기
        </button>
      </div>
    </SheetLayer>
  );
}

export function MoveSheet() {
  const open = usePage((s) => s.sheet === 'move');
  const fileId = usePage((s) => s.moveFileId);
  if (!open || !fileId) return null;
  return <MoveSheetBody key={fileId} fileId={fileId} />;
}
