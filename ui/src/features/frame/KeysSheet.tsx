// The keys sheet ("단축키"): the page's keyboard shortcuts with the current memo shortcut, the keys
// of a row split into separate key caps.
import { workbenchOf } from '../../lib/workbenchSettings';
import { getPageStore, usePage } from '../../store';
import { keysList } from './keyMap';

export function KeysSheet() {
  const shortcut = usePage((s) => workbenchOf(s.settings).memoShortcut);
  const close = () => getPageStore().getState().closeSheet();
  return (
    <div
      className="sheet-layer"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="sheet glass-strong keys-sheet" role="dialog" aria-modal="true" aria-label="단축키">
        <div className="sheet-head">
          <h2>단축키</h2>
          <button type="button" className="btn ghost" onClick={close} autoFocus>
            닫기
          </button>
        </div>
        <ul className="keys-rows">
          {keysList(shortcut).map(([keys, what]) => (
            <li key={keys} className="keys-row">
              <span className="keys-caps">
                {keys.split(' / ').map((key) => (
                  <kbd key={key} className="keycap">
                    {key}
                  </kbd>
                ))}
              </span>
              <span className="keys-what">{what}</span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
