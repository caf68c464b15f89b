// Phone-width layouts: the caption "보관함 {n}" opens the same shelf as the sheet "반 자료"; and
// the layer of the files feature (the personal question, the move sheet, that sheet) the frame mounts once.
import { SheetLayer } from '../../ui/SheetLayer';
import { getPageStore, usePage } from '../../store';
import { MoveSheet } from './MoveSheet';
import { PersonalAsk } from './PersonalAsk';
import { Shelf } from './Shelf';

export function FilesSheet() {
  const close = () => getPageStore().getState().closeSheet();
  return (
    <SheetLayer label="반 자료" onCancel={close} className="files-sheet">
      <div className="sheet-head">
        <h2>반 자료</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      <Shelf />
    </SheetLayer>
  );
}

function ShelfCaption() {
  const count = usePage((s) => s.files.length);
  return (
    <button
      type="button"
      className="shelf-caption btn small"
      onClick={() => getPageStore().getState().openSheet('files')}
    >
      {`보관함 ${count}`}
    </button>
  );
}

export function FilesLayer() {
  const sheetOpen = usePage((s) => s.sheet === 'files');
  return (
    <>
      <ShelfCaption />
      {sheetOpen ? <FilesSheet /> : null}
      <PersonalAsk />
      <MoveSheet />
    </>
  );
}
