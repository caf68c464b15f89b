// The draft sheet ("초안 받기"): the masked text that will leave the PC and what was masked, the
// clipboard road (copy, open the AI site, paste the answer back) or the one-shot run with its
// progress line, then the candidates with their gauge, lint marks and local findings, one of
// which the teacher puts into the record. Every failure is shown here with its own sentence.
import { useEffect, useMemo, useRef } from 'react';
import type { DraftCandidate } from '../../bridge/commands';
import { getPageStore, usePage } from '../../store';
import { ByteGauge, MarkedText } from '../../ui/LintedText';
import { SheetLayer } from '../../ui/SheetLayer';
import { selectOpenClass } from '../classes';
import { lintMarks, recordLintContext } from '../../lib/recordView';
import type { CandidateCheck, PreparedDraft } from './preparedDraftSlice';
import { candidateText, madeReplacements, maskedCount } from './preparedView';
import { progressLine, providerLabel } from './progressLine';
import { BUTTON_LABELS, type SheetButton } from './sheetSteps';
import '../../ui/styles/prepared.css';

const COPIED_TEXT =
  '복사했어요. AI 사이트에 붙여 넣고, 답이 다 나오면 답 전체를 복사한 뒤 「답 붙여 넣기」를 누르세요.';
const SHOWN_FINDINGS = 3;

const close = () => getPageStore().getState().closeSheet();

function press(button: SheetButton) {
  const store = getPageStore().getState();
  const actions: Record<SheetButton, () => unknown> = {
    copyAndOpen: () => store.copyPreparedPrompt(true),
    copyOnly: () => store.copyPreparedPrompt(false),
    copyAgain: () => store.copyPreparedPrompt(false),
    paste: () => store.pastePreparedAnswer(false),
    pasteAgain: () => store.pastePreparedAnswer(false),
    withoutMarkers: () => store.pastePreparedAnswer(true),
    send: () => store.runPreparedRequest(),
    sendAgain: () => store.runPreparedRequest(),
    stop: () => store.stopPreparedRun(),
    prepareAgain: () => store.preparePreparedDraft(false),
    another: () => store.preparePreparedDraft(true),
    close,
  };
  void actions[button]();
}

function Preview({ draft }: { draft: PreparedDraft }) {
  const prepared = draft.prepared;
  if (!prepared) return null;
  const made = madeReplacements(prepared.replacements);
  return (
    <section className="prepared-preview" aria-label="AI에 보낼 글">
      <h3>AI에 보낼 글</h3>
      <p className="prepared-masked">가린 곳 {maskedCount(made)}곳</p>
      {made.length > 0 && (
        <ul className="prepared-replacements">
          {made.map((row) => (
            <li key={`${row.placeholder}:${row.original}`}>
              {row.placeholder} ← {row.original}
            </li>
          ))}
        </ul>
      )}
      <textarea className="field prepared-text" readOnly rows={8} value={prepared.scrubbedPreview} />
      {prepared.warnings.map((warning, index) => (
        <p key={index} className="prepared-warning">
          {warning.message}
        </p>
      ))}
    </section>
  );
}

function Findings({ check }: { check: CandidateCheck | undefined }) {
  if (!check) return <p className="candidate-check">확인하는 중…</p>;
  if ('failed' in check) return <p className="candidate-check error-text">{check.failed}</p>;
  const { errors, warnings, issues } = check.check;
  return (
    <div className="candidate-check">
      <p>
        확인할 곳: 오류 {errors} · 주의 {warnings}
      </p>
      {issues.length > 0 && (
        <ul className="candidate-issues">
          {issues.slice(0, SHOWN_FINDINGS).map((issue, index) => (
            <li key={index} className={issue.severity === 'error' ? 'err' : 'warn'}>
              {issue.message}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Candidate({ draft, candidate, index }: { draft: PreparedDraft; candidate: DraftCandidate; index: number }) {
  const limit = usePage((s) => s.sections[draft.sectionKey].bytes);
  const rules = usePage((s) => s.lintRules);
  const settings = usePage((s) => s.settings);
  const cls = usePage(selectOpenClass);
  const text = candidateText(candidate);
  const context = useMemo(() => recordLintContext(settings, cls), [settings, cls]);
  const marks = useMemo(
    () => lintMarks(text, draft.sectionKey, rules, context),
    [text, draft.sectionKey, rules, context],
  );
  return (
    <article className="candidate" aria-label={`초안 ${index + 1}`}>
      <div className="card-head">
        <span className="card-label">초안 {index + 1}</span>
        <ByteGauge text={text} limit={limit} />
      </div>
      <MarkedText className="card-text" text={text} marks={marks} />
      <Findings check={draft.checks[index]} />
      <div className="card-actions">
        <button
          type="button"
          className="btn small primary"
          disabled={draft.working || text === ''}
          onClick={() => void getPageStore().getState().takePreparedCandidate(index)}
        >
          이걸로 넣기
        </button>
      </div>
    </article>
  );
}

function Results({ draft }: { draft: PreparedDraft }) {
  const result = draft.result;
  if (!result) return null;
  const candidates = result.candidates ?? [];
  const others = result.otherStudents ?? [];
  return (
    <section className="prepared-results">
      <h3>받은 초안 {candidates.length}개</h3>
      {others.length > 0 && (
        <p className="prepared-warning">다른 학생 이름이 들어 있어요: {others.join(', ')}. 맞는지 확인해 주세요.</p>
      )}
      {candidates.length === 0 && <textarea className="field prepared-text" readOnly rows={6} value={result.text} />}
      {candidates.map((candidate, index) => (
        <Candidate key={index} draft={draft} candidate={candidate} index={index} />
      ))}
      {draft.saveError && (
        <p className="error-text" role="alert">
          {draft.saveError}
        </p>
      )}
    </section>
  );
}

// Moves the focus to the sheet's first action whenever the sheet shows another step.
function useFirstAction(draft: PreparedDraft | null) {
  const body = useRef<HTMLDivElement>(null);
  const opened = useRef(false);
  const key = draft ? `${draft.session}:${draft.step}:${draft.buttons.join(',')}:${draft.working}` : '';
  useEffect(() => {
    const active = document.activeElement;
    const inside = body.current?.contains(active) ?? false;
    // Once open, the focus is not taken from where the teacher put it outside the sheet.
    if (opened.current && active && active !== document.body && !inside) return;
    const first = body.current?.querySelector<HTMLButtonElement>('button:not(:disabled)');
    if (first) {
      first.focus();
      opened.current = true;
    }
  }, [key]);
  return body;
}

export function PreparedDraftSheet() {
  const draft = usePage((s) => s.preparedDraft);
  const label = usePage((s) => (s.preparedDraft ? s.sections[s.preparedDraft.sectionKey].label : ''));
  const name = usePage((s) => s.students.find((st) => st.id === s.preparedDraft?.studentId)?.name ?? '');
  const service = usePage((s) =>
    providerLabel(s.preparedDraft?.providerId, s.settings?.ai?.openaiCompatBaseUrl as string | undefined),
  );
  const body = useFirstAction(draft);
  if (!draft) return null;
  const showPreview = draft.step !== 'results' && draft.step !== 'raw';
  return (
    <SheetLayer label={`초안 받기 · ${label}`} onCancel={close} className="roster-sheet prepared-sheet">
      <div ref={body} className="prepared-body" data-step={draft.step}>
        <div className="prepared-head">
          <h2>초안 받기 · {label}</h2>
          <p className="prepared-student">{name} 학생</p>
        </div>
        {draft.step === 'preparing' && <p className="prepared-status">AI에 보낼 글을 만드는 중…</p>}
        {showPreview && <Preview draft={draft} />}
        {draft.step === 'paste' && <p className="prepared-status">{COPIED_TEXT}</p>}
        {draft.step === 'running' && (
          <p className="prepared-status progress-line" role="status">
            {progressLine(draft.progress, service)}
          </p>
        )}
        {draft.message && (
          <p className={draft.tone === 'error' ? 'error-text' : 'prepared-status'} role="alert">
            {draft.message}
          </p>
        )}
        {draft.step === 'raw' && draft.result && (
          <textarea className="field prepared-text" readOnly rows={6} value={draft.result.text} />
        )}
        {draft.step === 'results' && <Results draft={draft} />}
        <div className="sheet-actions">
          {draft.buttons.map((button) => (
            <button
              key={button}
              type="button"
              className={`btn${button === 'close' ? ' ghost' : ''}`}
              disabled={draft.working && button !== 'close' && button !== 'stop'}
              onClick={() => press(button)}
            >
              {BUTTON_LABELS[button]}
            </button>
          ))}
        </div>
      </div>
    </SheetLayer>
  );
}
