// A Word document: its body read into blocks and shown as headings, paragraphs with bold, italic
// and underlined runs, and bordered tables, at the zoom's percentage.
import { useRef, type ReactNode } from 'react';
import { openZip } from '../../lib/zip';
import { readFileMessage, type ByteSource } from '../fileText';
import { docModel, type DocBlock, type DocRun } from './docModel';
import { readBytes, useDomFind, useLoaded, type FindState } from './viewHooks';
import { Failed, Opening } from './ViewStates';

export const NO_WORD_BODY = '워드 문서 내용을 찾지 못했어요.';

async function readDoc(source: ByteSource): Promise<DocBlock[]> {
  const zip = await openZip(await readBytes(source));
  const part = zip.file('word/document.xml');
  if (!part) throw new Error(NO_WORD_BODY);
  return docModel(await part.async('string'));
}

function Run({ run }: { run: DocRun }) {
  let out: ReactNode = run.text;
  if (run.underline) out = <u>{out}</u>;
  if (run.italic) out = <i>{out}</i>;
  if (run.bold) out = <b>{out}</b>;
  return out;
}

function Blocks({ blocks }: { blocks: readonly DocBlock[] }) {
  return blocks.map((block, i) => {
    if (block.type === 'table')
      return (
        <table key={i} className="viewer-table doc-table">
          <tbody>
            {block.rows.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c}>
                    <Blocks blocks={cell} />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      );
    const runs = block.runs.map((run, r) => <Run key={r} run={run} />);
    const content = block.runs.length > 0 ? runs : <br />;
    if (block.level === 1) return <h1 key={i}>{content}</h1>;
    if (block.level === 2) return <h2 key={i}>{content}</h2>;
    if (block.level === 3) return <h3 key={i}>{content}</h3>;
    return <p key={i}>{content}</p>;
  });
}

export function DocView(props: { source: ByteSource; pct: number; find: FindState; onCount: (n: number) => void }) {
  const { source } = props;
  const loaded = useLoaded(
    () => readDoc(source),
    (error) => readFileMessage('docx', error),
  );
  const root = useRef<HTMLDivElement>(null);
  useDomFind(root, loaded, props.find, props.onCount);
  if (loaded.state === 'loading') return <Opening />;
  if (loaded.state === 'failed') return <Failed message={loaded.message} />;
  return (
    <div className="viewer-scroll">
      <div ref={root} className="viewer-doc" style={{ zoom: props.pct / 100 }}>
        <Blocks blocks={loaded.value} />
      </div>
    </div>
  );
}
