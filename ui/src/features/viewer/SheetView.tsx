// A workbook: each sheet as a table of its formatted cells (at most 2,000 non-blank rows of 60
// cells, each row led by its number), a line under a longer sheet, and the sheets as pills of
// the tab list "시트" below the table.
import { useRef, useState } from 'react';
import { readFileMessage, sheetGrid, type ByteSource } from '../fileText';
import { readBytes, useDomFind, useLoaded, type FindState } from './viewHooks';
import { Failed, Opening } from './ViewStates';

export const ROWS_LEFT_OUT = '앞의 2,000줄만 보여요.';

export function SheetView(props: { source: ByteSource; pct: number; find: FindState; onCount: (n: number) => void }) {
  const { source } = props;
  const loaded = useLoaded(
    async (signal) => sheetGrid(await readBytes(source), signal),
    (error) => readFileMessage('sheet', error),
  );
  const [shown, setShown] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  useDomFind(root, [loaded, shown], props.find, props.onCount);
  if (loaded.state === 'loading') return <Opening />;
  if (loaded.state === 'failed') return <Failed message={loaded.message} />;
  const sheets = loaded.value;
  const sheet = sheets[Math.min(shown, sheets.length - 1)];
  return (
    <div className="viewer-sheet">
      <div className="viewer-scroll">
        <div ref={root} style={{ zoom: props.pct / 100 }}>
          <table className="viewer-table sheet-grid">
            <tbody>
              {sheet?.rows.map((row) => (
                <tr key={row.n}>
                  <th scope="row">{row.n}</th>
                  {row.cells.map((cell, c) => (
                    <td key={c}>{cell}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
          {sheet?.more ? <p className="sheet-more">{ROWS_LEFT_OUT}</p> : null}
        </div>
      </div>
      <div className="sheet-pills" role="tablist" aria-label="시트">
        {sheets.map((s, i) => (
          <button
            key={i}
            type="button"
            role="tab"
            aria-selected={i === shown}
            className={`pill${i === shown ? ' on' : ''}`}
            onClick={() => setShown(i)}
          >
            {s.name}
          </button>
        ))}
      </div>
    </div>
  );
}
