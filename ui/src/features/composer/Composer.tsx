// The composer under the conversation: a field that grows up to 160 px with the longest
// placeholder of its view that fits, Shift+Enter for a new line, the cards of the attached files,
// the file and web search buttons, the model button and the send button, which stops the work
// ("멈추기") while the conversation is busy. Enter sends.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { getPageStore, usePage } from '../../store';
import { cardReading, useReadingFacts } from '../pictureReading';
import { cardScan, useScanJob } from '../scans';
import { attachmentCards } from './attachments';
import { ModelButton } from './ModelButton';
import { useEvidenceOf } from '../record';
import { selectOpenClass } from '../classes';
import { isReady } from '../record';
import { classSubject } from '../../lib/recordView';
import { fittedPlaceholder, placeholderList, suggestions } from './starters';
import { FilePreview } from '../viewer';

const MAX_HEIGHT = 160;
const WEB_PROVIDERS = ['claude-cli', 'codex-cli'];

let canvas: HTMLCanvasElement | null = null;
function measurer(field: HTMLTextAreaElement): (text: string) => number {
  canvas ??= document.createElement('canvas');
  const context = canvas.getContext('2d');
  const style = getComputedStyle(field);
  if (context) context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  return (text) => context?.measureText(text).width ?? text.length * 8;
}

function innerWidth(field: HTMLTextAreaElement): number {
  const style = getComputedStyle(field);
  return field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
}

export function Composer() {
  const store = getPageStore();
  const field = useRef<HTMLTextAreaElement>(null);
  const text = usePage((s) => s.composer);
  const view = usePage((s) => s.view);
  const webOn = usePage((s) => s.webOn);
  const provider = usePage((s) => s.settings?.ai?.defaultProvider ?? '');
  const chatKey = usePage((s) => s.shownKey());
  const busy = usePage((s) => (chatKey ? s.busy[chatKey] !== undefined : false));
  const classKind = usePage((s) => s.classes.find((c) => c.id === s.classId)?.kind);
  const list = useMemo(() => placeholderList(view, classKind), [view, classKind]);
  const [placeholder, setPlaceholder] = useState(list[0] ?? '');

  useLayoutEffect(() => {
    const element = field.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(element.scrollHeight, MAX_HEIGHT)}px`;
  }, [text]);

  useEffect(() => {
    const element = field.current;
    if (!element) return;
    const fit = () => setPlaceholder(fittedPlaceholder(list, innerWidth(element), measurer(element)));
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(element);
    void document.fonts?.ready.then(fit);
    return () => observer.disconnect();
  }, [list]);

  const webAllowed = WEB_PROVIDERS.includes(provider);
  return (
    <div className="composer" data-composer="">
      <Suggestions />
      <AttachmentCards />
      <textarea
        ref={field}
        className="composer-field"
        aria-label="보낼 말"
        rows={1}
        placeholder={placeholder}
        value={text}
        onChange={(e) => store.getState().setComposer(e.target.value)}
        onPaste={(e) => {
          // Files without text (a screenshot) are attached; any text stays a text paste.
          const data = e.clipboardData;
          const files = Array.from(data?.files ?? []);
          if (files.length === 0 || (data?.getData('text/plain') ?? '') !== '') return;
          e.preventDefault();
          void store.getState().addFiles(
            files.map((local) => ({ local })),
            true,
          );
        }}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing) return;
          e.preventDefault();
          void store.getState().sendComposer();
        }}
      />
      <div className="composer-tools">
        <button
          type="button"
          className="btn small ghost"
          disabled={!chatKey}
          onClick={() => void store.getState().pickFiles(true)}
        >
          파일 붙이기
        </button>
        {view === 'general' && (
          <button
            type="button"
            className="btn small ghost"
            aria-pressed={webOn && webAllowed}
            disabled={!webAllowed}
            title={webAllowed ? undefined : '무료 키로는 웹 검색을 쓸 수 없어요'}
            onClick={() => store.getState().setWebOn(!webOn)}
          >
            웹 검색
          </button>
        )}
        <span className="composer-gap" />
        <ModelButton />
        <button
          type="button"
          className="btn small send"
          disabled={!chatKey}
          title={busy ? '멈추기 (Esc)' : undefined}
          onClick={() => void (busy ? store.getState().stopWork() : store.getState().sendComposer())}
        >
          {busy ? '멈추기' : '보내기'}
        </button>
      </div>
    </div>
  );
}

// The buttons above the field, hidden while the conversation is busy and on the start screen.
// They follow only what they are made of: a key typed into the field neither renders them again
// nor reads the student's notes and class files again.
function Suggestions() {
  const store = getPageStore();
  const { key, conversation, busy, cls, view, studentId, materialTexts } = usePage(
    useShallow((s) => {
      const key = s.shownKey();
      return {
        key,
        conversation: key ? s.conversations[key] : undefined,
        busy: key ? Boolean(s.busy[key]) : false,
        cls: selectOpenClass(s),
        view: s.view,
        studentId: s.view === 'student' ? s.selectedStudentId : null,
        materialTexts: s.materialTexts,
      };
    }),
  );
  const shown = key !== null && conversation !== undefined && conversation.messages.length > 0 && !busy;
  const sent = shown && conversation.messages.some((m) => m.role === 'me');
  // The student's records count only before the teacher's first message.
  const evidence = useEvidenceOf(shown && !sent ? studentId : null);
  if (!shown) return null;
  const subject = cls?.kind === 'subject' ? classSubject(cls) : null;
  const list = suggestions({
    view,
    sent,
    hasStudent: studentId !== null,
    filesWithText: Object.values(materialTexts).some((t) => t.trim() !== ''),
    subject,
    ready: evidence !== null && isReady(evidence, subject ? 'subject_detail' : 'behavior'),
  });
  if (list.length === 0) return null;
  return (
    <div className="suggestions" role="group" aria-label="이렇게 해 보세요">
      {list.map((item) => (
        <button
          key={item.label}
          type="button"
          className="chip"
          disabled={item.send === undefined && !item.find && !item.pick}
          onClick={() => {
            if (item.pick) void store.getState().pickFiles(false);
            else if (item.find && studentId) void store.getState().findInMaterials(studentId);
            else if (item.send !== undefined) void store.getState().sendText(item.send);
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}

const NO_FILES: readonly string[] = [];

// A card's state, with a running scan or the AI reading of a picture file in place of the plain one.
function CardStatus({ id, status }: { id: string; status: string }) {
  const file = usePage((s) => s.files.find((f) => f.id === id));
  const facts = useReadingFacts(id);
  const scan = cardScan(useScanJob(id));
  const shown = (facts.reading?.running ? null : scan) ?? (file ? cardReading(file, facts) : null) ?? status;
  return shown ? <span className="attach-status">{shown}</span> : null;
}

// The files attached to the open conversation.
function AttachmentCards() {
  const store = getPageStore();
  const key = usePage((s) => s.shownKey());
  const ids = usePage((s) => (key ? (s.attach[key] ?? NO_FILES) : NO_FILES));
  const files = usePage((s) => s.files);
  const reading = usePage((s) => s.reading);
  if (!key || ids.length === 0) return null;
  return (
    <div className="attach-cards" role="group" aria-label="붙인 파일">
      {attachmentCards(ids, files, reading).map((card) => (
        <div key={card.id} className={`attach-card${card.gone ? ' gone' : ''}`}>
          <button
            type="button"
            className="attach-open"
            title="열기"
            onClick={() => store.getState().openInViewer(card.id)}
            disabled={card.gone}
          >
            <FilePreview id={card.id} />
            <span className="attach-name">{card.name}</span>
          </button>
          <CardStatus id={card.id} status={card.status} />
          <button
            type="button"
            className="link small"
            aria-label={`${card.name} 빼기`}
            onClick={() => store.getState().detachFile(key, card.id)}
          >
            빼기
          </button>
        </div>
      ))}
    </div>
  );
}

/** Puts text into the composer and focuses it with the cursor at the end. */
export function fillComposer(text: string): void {
  getPageStore().getState().setComposer(text);
  requestAnimationFrame(() => {
    const element = document.querySelector<HTMLTextAreaElement>('.composer-field');
    if (!element) return;
    element.focus();
    element.setSelectionRange(element.value.length, element.value.length);
  });
}
