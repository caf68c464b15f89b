// Draft messages of a student conversation as cards, numbered per section: the live card (label,
// number, gauge, main line, text with lint marks, notes, actions), the edit card, the earlier
// cards with "이걸로 넣기", and the fold button of the section's folded cards.
import { useMemo, useState, memo } from 'react';
import type { ChatMessage, DraftRecord, DraftVersion } from '../../bridge/records';
import { getPageStore, usePage } from '../../store';
import { selectOpenClass } from '../classes';
import { gauge, lintLines, lintMarks, recordLintContext } from '../../lib/recordView';
import { ByteGauge, MarkedText } from '../../ui/LintedText';
import { cleanEditedText, foldLabel, numberDrafts, planCards, type NumberedMessage } from './draftNumbers';

export type CardRole =
  | { kind: 'live' | 'earlier'; n: number | null; inUse: boolean }
  | { kind: 'fold'; label: string; group: string; open: boolean }
  | { kind: 'hidden' };

/** How each draft message of a conversation is shown, by message id. */
export function cardRoles(
  chatKey: string,
  messages: readonly ChatMessage[],
  draftOf: (sectionKey: string) => DraftRecord | null,
  writingSection: string | null,
  openFolds: readonly string[],
): Map<string, CardRole[]> {
  const roles = new Map<string, CardRole[]>();
  const sections = [...new Set(messages.filter((m) => m.role === 'draft').map((m) => String(m.sectionKey ?? '')))];
  for (const sectionKey of sections) {
    const numbers = numberDrafts(draftOf(sectionKey));
    const entries: NumberedMessage<ChatMessage>[] = messages
      .filter((m) => m.role === 'draft' && m.sectionKey === sectionKey)
      .map((message) => ({ message, n: numbers.byVersion[String(message.versionId)] ?? null }));
    const plan = planCards(entries, numbers.inUse, writingSection === sectionKey);
    const group = `${chatKey}:${sectionKey}`;
    const open = openFolds.includes(group);
    const folded = new Set(plan.folded);
    let foldShown = false;
    for (const entry of entries) {
      const list: CardRole[] = [];
      if (folded.has(entry)) {
        if (!foldShown) list.push({ kind: 'fold', label: foldLabel(plan.folded, open), group, open });
        foldShown = true;
        if (!open) {
          roles.set(entry.message.id, list.length > 0 ? list : [{ kind: 'hidden' }]);
          continue;
        }
      }
      const inUse = entry === plan.use;
      list.push({ kind: entry === plan.live ? 'live' : 'earlier', n: entry.n, inUse });
      roles.set(entry.message.id, list);
    }
  }
  return roles;
}

interface CardProps {
  message: ChatMessage;
  studentId: string;
  role: Extract<CardRole, { kind: 'live' | 'earlier' }>;
  busy: boolean;
}

const versionOf = (draft: DraftRecord | null, id: unknown) => draft?.versions?.find((v) => v.id === id) ?? null;
const lastAi = (draft: DraftRecord | null): DraftVersion | null =>
  [...(draft?.versions ?? [])].reverse().find((v) => v.source === 'ai') ?? null;

function EditCard({
  studentId,
  sectionKey,
  text,
  limit,
}: {
  studentId: string;
  sectionKey: string;
  text: string;
  limit: number;
}) {
  const store = getPageStore();
  const [value, setValue] = useState(text);
  const close = () => store.getState().editDraft(null);
  const save = async () => {
    close();
    if (await store.getState().saveDraftText(studentId, sectionKey, cleanEditedText(value), true)) {
      store.getState().notify('고친 글을 저장했어요');
    }
  };
  return (
    <div className="edit-card">
      <textarea
        className="field"
        aria-label="고칠 글"
        value={value}
        rows={6}
        onChange={(e) => setValue(e.target.value)}
      />
      <ByteGauge text={value} limit={limit} />
      <div className="card-actions">
        <button type="button" className="btn small" onClick={() => void save()}>
          저장
        </button>
        <button type="button" className="btn small ghost" onClick={close}>
          취소
        </button>
      </div>
    </div>
  );
}

function LiveCard({ message, studentId, role, busy }: CardProps) {
  const store = getPageStore();
  const sectionKey = String(message.sectionKey ?? '');
  const draft = usePage((s) => s.draftOf(studentId, sectionKey));
  const info = usePage((s) => s.sections[sectionKey as keyof typeof s.sections]);
  const editing = usePage((s) => s.editingDraft === `${studentId}:${sectionKey}`);
  const rules = usePage((s) => s.lintRules);
  const settings = usePage((s) => s.settings);
  const cls = usePage(selectOpenClass);
  const text = draft?.current ?? '';
  const context = useMemo(() => recordLintContext(settings, cls), [settings, cls]);
  const marks = useMemo(() => lintMarks(text, sectionKey, rules, context), [text, sectionKey, rules, context]);
  if (!draft) return null;
  const lines = lintLines(marks);
  const ai = lastAi(draft);
  const latest = draft.versions?.[draft.versions.length - 1];
  const aiText = latest?.source === 'ai' && latest.text === text;
  const numbers = numberDrafts(draft);
  const changed = role.inUse && numbers.edited;
  const limit = info?.bytes ?? 0;
  const sent = typeof message.sent === 'string' ? message.sent : '';
  return (
    <div
      className="draft-card live"
      data-ctx="draft"
      data-student-id={studentId}
      data-section={sectionKey}
      data-msg-id={message.id}
    >
      <div className="card-head">
        <span className="card-label">{info?.label ?? sectionKey}</span>
        {role.n !== null && (
          <button type="button" className="link small" onClick={() => store.getState().flashSection(sectionKey)}>
            초안 {role.n}
            {role.inUse ? (changed ? ' · 생기부에서 고침' : ' · 생기부에 들어감') : ''}
          </button>
        )}
        {aiText && <span className="tag">AI 초안</span>}
        <ByteGauge text={text} limit={limit} />
      </div>
      {ai?.thread && (
        <div className="card-thread">
          <span className="tag">줄기</span> {ai.thread}
        </div>
      )}
      {editing ? (
        <EditCard studentId={studentId} sectionKey={sectionKey} text={text} limit={limit} />
      ) : (
        <MarkedText className="card-text" text={text} marks={marks} />
      )}
      {lines.errors && <p className="lint-line err">{lines.errors}</p>}
      {lines.warnings && <p className="lint-line warn">{lines.warnings}</p>}
      {ai?.short && <p className="card-note">{ai.short}</p>}
      {aiText && <p className="card-note">AI 초안입니다. 사실과 다른 곳을 고친 뒤 넣으세요.</p>}
      <div className="card-actions">
        <button
          type="button"
          className="btn small"
          disabled={editing}
          onClick={() => store.getState().editDraft(`${studentId}:${sectionKey}`)}
        >
          고치기
        </button>
        <button
          type="button"
          className="btn small ghost"
          disabled={busy}
          onClick={() => void store.getState().redraft(studentId, sectionKey, 'again')}
        >
          다시
        </button>
        <button
          type="button"
          className="btn small ghost"
          disabled={busy}
          onClick={() => void store.getState().redraft(studentId, sectionKey, 'shorter')}
        >
          더 짧게
        </button>
        <button
          type="button"
          className="btn small"
          onClick={() => void store.getState().copyToNeis(studentId, sectionKey)}
        >
          나이스로 복사
        </button>
        {(draft.versions?.length ?? 0) > 1 && (
          <button
            type="button"
            className="btn small ghost"
            disabled={busy}
            onClick={() => void store.getState().restorePrevious(studentId, sectionKey)}
          >
            이전 글로 되돌리기
          </button>
        )}
      </div>
      {!busy && ai?.ask && ai.ask.length > 0 && <AskBox studentId={studentId} sectionKey={sectionKey} version={ai} />}
      {sent && (
        <button type="button" className="link small" onClick={() => store.getState().showSent(sent)}>
          AI에 보낸 글 보기
        </button>
      )}
    </div>
  );
}

const OTHER = '기타';
const DONT_KNOW = '잘 모르겠어요';

// "더 살아 있는 글이 되려면": the questions of the latest AI version not yet answered or dismissed,
// one chip per question ("기타" with an own answer), sent as one interviewer turn.
function AskBox({ studentId, sectionKey, version }: { studentId: string; sectionKey: string; version: DraftVersion }) {
  const store = getPageStore();
  const dismissed = usePage((s) => s.dismissedAsks);
  const [picked, setPicked] = useState<Record<number, string>>({});
  const [own, setOwn] = useState<Record<number, string>>({});
  const asks = (version.ask ?? [])
    .map((ask, index) => ({ ask, index }))
    .filter(({ index }) => !dismissed.includes(`${version.id}:${index}`));
  if (asks.length === 0) return null;
  const answerOf = (index: number) => {
    const chip = picked[index];
    if (chip === OTHER) return (own[index] ?? '').trim();
    return chip ?? '';
  };
  const answered = asks.filter(({ index }) => answerOf(index) !== '');
  const send = () => {
    if (answered.length === 0) return;
    void store.getState().answerDraftQuestions(
      studentId,
      sectionKey,
      version.id,
      answered.map(({ ask, index }) => ({ index, question: ask.text, answer: answerOf(index) })),
    );
  };
  return (
    <div className="ask-box">
      <div className="ask-title">더 살아 있는 글이 되려면</div>
      {asks.map(({ ask, index }) => (
        <div key={index} className="question">
          <div className="question-text">{ask.text}</div>
          <div className="chips">
            {[...(ask.options ?? []), OTHER, DONT_KNOW].map((option) => (
              <button
                key={option}
                type="button"
                className="chip"
                aria-pressed={picked[index] === option}
                onClick={() =>
                  setPicked((before) => {
                    const next = { ...before };
                    if (next[index] === option) delete next[index];
                    else next[index] = option;
                    return next;
                  })
                }
              >
                {option}
              </button>
            ))}
          </div>
          {picked[index] === OTHER && (
            <input
              className="field small"
              aria-label="직접 적기"
              placeholder="직접 적기"
              value={own[index] ?? ''}
              onChange={(e) => setOwn((before) => ({ ...before, [index]: e.target.value }))}
              onKeyDown={(e) => {
                if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
                e.preventDefault();
                send();
              }}
            />
          )}
        </div>
      ))}
      <button type="button" className="btn small" disabled={answered.length === 0} onClick={send}>
        보내기
      </button>
    </div>
  );
}

function EarlierCard({ message, studentId, role, busy }: CardProps) {
  const store = getPageStore();
  const sectionKey = String(message.sectionKey ?? '');
  const draft = usePage((s) => s.draftOf(studentId, sectionKey));
  const info = usePage((s) => s.sections[sectionKey as keyof typeof s.sections]);
  const editing = usePage((s) => s.editingDraft === `${studentId}:${sectionKey}`);
  const version = versionOf(draft, message.versionId);
  if (!version) return null;
  const size = gauge(version.text, info?.bytes ?? 0);
  return (
    <div
      className="draft-card earlier"
      data-ctx="draft"
      data-student-id={studentId}
      data-section={sectionKey}
      data-msg-id={message.id}
    >
      <div className="card-head">
        <span className="card-label">{info?.short ?? sectionKey}</span>
        <span className="card-number">{role.n !== null ? `초안 ${role.n}` : '이전 글'}</span>
        <span className="gauge-text">{size.bytes}B</span>
      </div>
      <div className="card-text">{version.text}</div>
      {role.n !== null && !role.inUse && (
        <div className="card-actions">
          <button
            type="button"
            className="btn small"
            disabled={busy || editing}
            onClick={() => void store.getState().useDraftVersion(studentId, sectionKey, version.id, role.n!)}
          >
            이걸로 넣기
          </button>
        </div>
      )}
    </div>
  );
}

export const DraftMessage = memo(function DraftMessage({
  message,
  studentId,
  roles,
  busy,
}: {
  message: ChatMessage;
  studentId: string;
  roles: CardRole[];
  busy: boolean;
}) {
  const store = getPageStore();
  const jumped = usePage((s) => s.draftJump === message.id);
  return (
    <div className={`msg msg-draft${jumped ? ' jumped' : ''}`} data-draft-msg={message.id}>
      {roles.map((role, i) => {
        if (role.kind === 'hidden') return null;
        if (role.kind === 'fold') {
          return (
            <button
              key={i}
              type="button"
              className="fold-button"
              aria-expanded={role.open}
              onClick={() => store.getState().toggleFold(role.group)}
            >
              {role.label}
            </button>
          );
        }
        const Card = role.kind === 'live' ? LiveCard : EarlierCard;
        return <Card key={i} message={message} studentId={studentId} role={role} busy={busy} />;
      })}
    </div>
  );
});
