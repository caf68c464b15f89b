// The checks list and the step `report`: the summary card, the further cards and the main
// button. The stop step shares the checks and the card.
import { reportView, type ReportCard } from './reportCards';
import { dropUnreadable, dropWide, goConfirm, startMarking } from './scanReview';
import type { ReviewUi } from './reviewStore';
import type { CheckRow } from './reviewTypes';

export function ReviewChecks({ checks }: { checks: CheckRow[] }) {
  return (
    <ul className="scan-checks" aria-label="살펴본 것">
      {checks.map((c, i) => (
        <li key={i} className={`scan-check ${c.tone}`} data-tone={c.tone}>
          {c.text}
        </li>
      ))}
    </ul>
  );
}

const act = { 'drop-wide': dropWide, 'drop-unreadable': dropUnreadable, mark: async () => startMarking() };

export function ReviewCard({ card, busy }: { card: ReportCard; busy?: boolean }) {
  return (
    <div className={`scan-card${card.warn ? ' warn' : ''}`}>
      {card.title && <h4>{card.title}</h4>}
      {card.figures && card.figures.length > 0 && (
        <dl className="scan-figures">
          {card.figures.map((f) => (
            <div key={f.label}>
              {f.value !== undefined && <dd>{f.value}</dd>}
              <dt>{f.label}</dt>
            </div>
          ))}
        </dl>
      )}
      {card.text && <p>{card.text}</p>}
      {card.actions && (
        <div className="card-actions">
          {card.actions.map((a) => (
            <button
              key={a.label}
              type="button"
              className="btn ghost"
              disabled={busy}
              onClick={() => void act[a.action]()}
            >
              {a.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function ReviewReport({ ui }: { ui: ReviewUi }) {
  const view = reportView(ui.report, ui.unreadable, ui.choices, ui.roster);
  return (
    <section className="scan-step">
      <ReviewChecks checks={ui.checks} />
      <ReviewCard card={view.summary} />
      {view.cards.map((c) => (
        <ReviewCard key={c.title} card={c} busy={ui.busy} />
      ))}
      <div className="sheet-actions">
        <button type="button" className="btn primary" disabled={view.button.disabled || ui.busy} onClick={goConfirm}>
          {view.button.label}
        </button>
      </div>
    </section>
  );
}
