// A text file: its first 4 MiB decoded as the text reader decodes them, shown as plain text at
// the zoom's percentage.
import { useRef } from 'react';
import { decodeText, readFileMessage, TEXT_READ_LIMIT, type ByteSource } from '../fileText';
import { readBytes, useDomFind, useLoaded, type FindState } from './viewHooks';
import { Failed, Opening } from './ViewStates';

export function TextView(props: { source: ByteSource; pct: number; find: FindState; onCount: (n: number) => void }) {
  const { source } = props;
  const loaded = useLoaded(
    async () => decodeText(await readBytes(source, TEXT_READ_LIMIT), source.size > TEXT_READ_LIMIT),
    (error) => readFileMessage('txt', error),
  );
  const root = useRef<HTMLPreElement>(null);
  useDomFind(root, loaded, props.find, props.onCount);
  if (loaded.state === 'loading') return <Opening />;
  if (loaded.state === 'failed') return <Failed message={loaded.message} />;
  return (
    <div className="viewer-scroll">
      <pre ref={root} className="viewer-text" style={{ zoom: props.pct / 100 }}>
        {loaded.value}
      </pre>
    </div>
  );
}
