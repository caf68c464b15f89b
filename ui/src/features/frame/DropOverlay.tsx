// Files dragged over the window: an overlay that says where a drop goes (a counter of enter and
// leave events over the whole window keeps it steady while the pointer crosses child elements),
// the folder under the pointer lit, and a drop that never lets the browser open the file in place
// of the page. Files dropped on an element declaring a drop folder (a folder of the shelf) go to
// that folder; elsewhere on the side or right panel to the open class's folder; on the
// conversation into its folder, attached to it. A shelf file dropped on the conversation is
// attached to it.
import { useEffect, useRef, useState } from 'react';
import { getPageStore } from '../../store';

export const SHELF_FILE_TYPE = 'application/x-mrd-file';
const PANELS = '.side, .right-panel';

const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
const overPanel = (target: EventTarget | null) => target instanceof Element && target.closest(PANELS) !== null;
const overCentre = (target: EventTarget | null) => target instanceof Element && target.closest('.centre') !== null;
const DROP_FOLDER = '[data-drop-folder]';
const folderUnder = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>(DROP_FOLDER) : null;

function lightFolder(folder: HTMLElement | null) {
  for (const lit of document.querySelectorAll('[data-drop-over]'))
    if (lit !== folder) lit.removeAttribute('data-drop-over');
  folder?.setAttribute('data-drop-over', '');
}

function addDropped(event: DragEvent) {
  const files = Array.from(event.dataTransfer?.files ?? []);
  if (files.length === 0) return;
  const folder = folderUnder(event.target);
  const added = files.map((local) => ({ local }));
  if (folder?.dataset.dropFolder) void getPageStore().getState().addFiles(added, folder.dataset.dropFolder);
  else if (overPanel(event.target)) void getPageStore().getState().addFiles(added, false);
  else if (overCentre(event.target)) void getPageStore().getState().addFiles(added, true);
}

// A shelf file dropped on the conversation is attached to it as it is.
function attachShelfFile(event: DragEvent) {
  const id = event.dataTransfer?.getData(SHELF_FILE_TYPE) ?? '';
  const key = getPageStore().getState().shownKey();
  if (id && key && overCentre(event.target)) getPageStore().getState().attachIds(key, [id]);
}

export function DropOverlay() {
  const [shown, setShown] = useState<'panel' | 'centre' | null>(null);
  const depth = useRef(0);

  useEffect(() => {
    const onEnter = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth.current += 1;
      setShown(overPanel(event.target) ? 'panel' : 'centre');
    };
    const onOver = (event: DragEvent) => {
      const transfer = event.dataTransfer;
      if (!transfer) return;
      if (carriesFiles(event)) {
        event.preventDefault();
        transfer.dropEffect = 'copy';
        setShown(overPanel(event.target) ? 'panel' : 'centre');
        lightFolder(folderUnder(event.target));
        return;
      }
      // One of the shelf's own files: a copy into the conversation, not onto the panels.
      if (Array.from(transfer.types).includes(SHELF_FILE_TYPE)) {
        const centre = event.target instanceof Element && event.target.closest('.centre') !== null;
        if (centre) event.preventDefault();
        transfer.dropEffect = centre ? 'copy' : 'none';
      }
    };
    const onLeave = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) {
        setShown(null);
        lightFolder(null);
      }
    };
    const onDrop = (event: DragEvent) => {
      // The browser would otherwise open a dropped file in place of the page.
      event.preventDefault();
      depth.current = 0;
      setShown(null);
      lightFolder(null);
      if (carriesFiles(event)) addDropped(event);
      else if (Array.from(event.dataTransfer?.types ?? []).includes(SHELF_FILE_TYPE)) attachShelfFile(event);
    };
    window.addEventListener('dragenter', onEnter);
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragenter', onEnter);
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, []);

  if (!shown) return null;
  return (
    <div className="drop-overlay" aria-hidden="true">
      <div className="drop-card glass-strong">
        {shown === 'panel' ? '놓으면 반 폴더에 넣어요' : '놓으면 이 대화 폴더에 넣고 붙여요'}
      </div>
    </div>
  );
}
