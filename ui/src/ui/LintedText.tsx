// A record text as the page shows it outside the editor: its lint marks (the rule's message as
// the title) and its NEIS byte gauge, a bar with "{bytes} / {limit}B", marked over the limit.
import { gauge, markedPieces, type Mark } from '../lib/recordView';

export function ByteGauge({ text, limit }: { text: string; limit: number }) {
  const size = gauge(text, limit);
  return (
    <span className={`card-gauge${size.over ? ' over' : ''}`}>
      <span className="gauge-bar">
        <span className="gauge-fill" style={{ width: `${size.percent}%` }} />
      </span>
      <span className={`gauge-text${size.over ? ' over' : ''}`}>{size.text}</span>
    </span>
  );
}

export function MarkedText({ text, marks, className }: { text: string; marks: readonly Mark[]; className: string }) {
  return (
    <div className={className}>
      {markedPieces(text, marks).map((piece, index) =>
        piece.mark ? (
          <mark
            key={index}
            className={piece.mark.issue.severity === 'warn' ? 'lint-warn' : 'lint-err'}
            title={piece.mark.issue.message}
          >
            {piece.text}
          </mark>
        ) : (
          <span key={index}>{piece.text}</span>
        ),
      )}
    </div>
  );
}
