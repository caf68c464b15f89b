// The dialogs of the conversation list: the delete question with its file choices, and the
// writing rules card. Escape and a click outside close both.
import { useEffect, useState } from 'react';
import { getPageStore, usePage } from '../../store';
import { deleteDialog } from './threadList';

const RULES_PLACEHOLDER = '한 줄에 하나씩\n예) 문장 끝은 ~함\n예) 동아리 이야기는 빼기';

function useEscape(open: boolean, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      close();
    };
    addEventListener('keydown', key, true);
    return () => removeEventListener('keydown', key, true);
  }, [open, close]);
}

const closeDelete = () => getPageStore().setState({ deleteQuestion: null });
const closeRules = () => getPageStore().setState({ rulesCard: null });

export function DeleteThreadDialog() {
  const store = getPageStore();
  const question = usePage((s) => s.deleteQuestion);
  useEscape(question !== null, closeDelete);
  if (!question) return null;
  const dialog = deleteDialog(question.title, question.files, question.folder);
  return (
    <div className="sheet-layer" onClick={closeDelete}>
      <div
        className="sheet small glass-strong"
        role="alertdialog"
        aria-label={dialog.title}
        onClick={(e) => e.stopPropagation()}
      >
        <h2>{dialog.title}</h2>
        {dialog.filesLine && <p>{dialog.filesLine}</p>}
        <div className="sheet-actions">
          {dialog.choices.map((choice, i) => (
            <button
              key={choice.label}
              type="button"
              className={`btn${choice.files === 'delete' ? ' danger' : ''}`}
              autoFocus={i === 0}
              onClick={() => void store.getState().deleteThread(question.chatId, choice.files)}
            >
              {choice.label}
            </button>
          ))}
          <button type="button" className="btn ghost" onClick={closeDelete}>
            그만두기
          </button>
        </div>
      </div>
    </div>
  );
}

function RulesForm({ title, initial }: { title: string; initial: string }) {
  const store = getPageStore();
  const [text, setText] = useState(initial);
  return (
    <div
      className="sheet glass-strong rules-card"
      role="dialog"
      aria-label="작성 기준"
      onClick={(e) => e.stopPropagation()}
    >
      <h2>
        작성 기준 <span className="hint">{title}</span>
      </h2>
      <textarea
        className="field"
        aria-label="작성 기준"
        rows={7}
        placeholder={RULES_PLACEHOLDER}
        value={text}
        autoFocus
        onChange={(e) => setText(e.target.value)}
      />
      <div className="sheet-actions">
        <button type="button" className="btn ghost" onClick={closeRules}>
          닫기
        </button>
        <button
          type="button"
          className="btn"
          disabled={text === initial}
          onClick={() => void store.getState().saveRules(text)}
        >
          저장
        </button>
      </div>
    </div>
  );
}

export function RulesCardDialog() {
  const card = usePage((s) => s.rulesCard);
  useEscape(card !== null, closeRules);
  if (!card) return null;
  return (
    <div className="sheet-layer" onClick={closeRules}>
      <RulesForm title={card.title} initial={card.text} />
    </div>
  );
}
