// The messages of a conversation as shown: the teacher's bubble with its file chips, the AI's
// answer with its sources, questions and footer, and the page's notes.
import { cardReading, useReadingFacts } from '../pictureReading';
import { openScanReview, rowScan, useScanJob } from '../scans';
import { memo, useEffect, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import type { ChatMessage } from '../../bridge/records';
import { getPageStore, usePage } from '../../store';
import { classSections } from '../../lib/sections';
import { useEvidenceOf } from '../record';
import { selectOpenClass } from '../classes';
import { draftKey } from '../drafts';
import { isReady } from '../record';
import { AnswerText, SourceLinks, sourcesOf } from './AnswerBody';
import { targetOf } from './jobKeys';
import { tookText } from './messageView';
import { FilePreview } from '../viewer';
import { chipIsGone } from '../composer';

export const SUBJECT_SECTION_NOTICE =
  '「과목별 세부능력 및 특기사항」은 교과 반에서 써요. 교과 반을 만들면 그 반의 학생마다 이 칸 하나를 같은 방식으로 써요.';
const DONT_KNOW = '잘 모르겠어요';
const ARRIVAL_MS = 4000;

const SERVICE_DOTS: ReadonlyArray<[RegExp, string]> = [
  [/^Claude/u, 'claude'],
  [/^ChatGPT/u, 'chatgpt'],
  [/^Gemini/u, 'gemini'],
  [/^OpenRouter/u, 'openrouter'],
];

interface FileTag {
  id: string;
  name: string;
}

// A file of a teacher message by its name; "지운 파일" once the stored files are known and it is
// not among them (a file still being added is not gone).
function FileChip({ file }: { file: FileTag }) {
  const gone = usePage((s) => chipIsGone(file.id, s.files, s.filesLoaded));
  const stored = usePage((s) => s.files.find((f) => f.id === file.id));
  const facts = useReadingFacts(file.id);
  const reading = facts.reading;
  const readingLabel = stored ? cardReading(stored, facts) : null;
  const job = useScanJob(file.id);
  if (gone) return <span className="file-chip gone">지운 파일</span>;
  const scan = stored ? rowScan(stored, job) : null;
  const chip = (
    <button
      type="button"
      className="file-chip"
      title="읽은 글 보기"
      onClick={() => getPageStore().getState().openReadText(file.id)}
    >
      <FilePreview id={file.id} />
      {file.name}
      {reading?.running ? <span className="file-chip-state">{readingLabel}</span> : null}
    </button>
  );
  // A scan waiting for the teacher's check gets its check button beside the chip.
  if (scan?.kind !== 'waiting') return chip;
  return (
    <span className="file-chip-group">
      {chip}
      <button
        type="button"
        className="btn small file-chip-check"
        aria-label={`${file.name} ${scan.badge}`}
        onClick={() => void openScanReview(file.id)}
      >
        {scan.badge}
      </button>
    </span>
  );
}

export const TeacherMessage = memo(function TeacherMessage({
  message,
  chatKey,
}: {
  message: ChatMessage;
  chatKey: string;
}) {
  const store = getPageStore();
  const files = (Array.isArray(message.files) ? message.files : []) as FileTag[];
  const text = typeof message.text === 'string' ? message.text : '';
  const unsent = usePage((s) => s.sendFails[message.id] !== undefined);
  const found = usePage((s) => s.foundMessage === message.id);
  return (
    <div className="msg msg-me">
      {files.length > 0 && (
        <div className="file-chips">
          {files.map((file) => (
            <FileChip key={file.id} file={file} />
          ))}
        </div>
      )}
      {text && (
        <div className={`bubble-me${found ? ' found' : ''}`} data-ctx="bubble" data-role="me" data-msg-id={message.id}>
          {text}
        </div>
      )}
      {unsent && (
        <div className="unsent">
          <span>보내지 못함</span>
          <button
            type="button"
            className="link small"
            onClick={() => void store.getState().resendUnsent(chatKey, message.id)}
          >
            다시 보내기
          </button>
        </div>
      )}
    </div>
  );
});

interface Question {
  text: string;
  options?: string[];
  multi?: boolean;
}
interface Answer {
  picked?: string[];
  own?: string;
}

function Questions({ message, chatKey, live }: { message: ChatMessage; chatKey: string; live: boolean }) {
  const store = getPageStore();
  const owner = `${chatKey}:${message.id}`;
  const chips = usePage((s) => (s.chips?.owner === owner ? s.chips : null));
  const questions = (Array.isArray(message.questions) ? message.questions : []) as Question[];
  const answers = (Array.isArray(message.answers) ? message.answers : []) as Answer[];
  if (questions.length === 0) return null;
  const anyAnswer =
    chips !== null &&
    questions.some((_, i) => (chips.picked[i]?.length ?? 0) > 0 || (chips.own[i] ?? '').trim() !== '');
  const send = () => {
    if (anyAnswer) void store.getState().sendComposer();
  };
  return (
    <div className="questions">
      {questions.map((question, index) => {
        const options = [...(question.options ?? []), DONT_KNOW];
        const answered = message.answered === true ? answers[index] : undefined;
        const picked = answered ? (answered.picked ?? []) : (chips?.picked[index] ?? []);
        return (
          <div key={index} className="question">
            <div className="question-text">{question.text}</div>
            {question.multi === true && <div className="question-hint">여러 개 골라도 돼요</div>}
            <div className="chips">
              {options.map((option) => (
                <button
                  key={option}
                  type="button"
                  className="chip"
                  aria-pressed={picked.includes(option)}
                  disabled={!live}
                  onClick={() => store.getState().toggleChip(owner, index, option, question.multi === true)}
                >
                  {option}
                </button>
              ))}
            </div>
            {answered?.own && <div className="own-answer">직접 적음: {answered.own}</div>}
            {live && (
              <input
                className="field small"
                aria-label="직접 적기"
                placeholder="직접 적기"
                value={chips?.own[index] ?? ''}
                onChange={(e) => store.getState().setOwnAnswer(owner, index, e.target.value)}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
                  e.preventDefault();
                  send();
                }}
              />
            )}
          </div>
        );
      })}
      {live && (
        <div className="question-send">
          <button type="button" className="btn small" disabled={!anyAnswer} onClick={send}>
            보내기
          </button>
          <span className="hint">고른 뒤 보내기</span>
        </div>
      )}
    </div>
  );
}

function Footer({ message, say }: { message: ChatMessage; say: string }) {
  const store = getPageStore();
  const [stepsOpen, setStepsOpen] = useState(false);
  const steps = (Array.isArray(message.steps) ? message.steps : []).filter((s): s is string => typeof s === 'string');
  const via = typeof message.via === 'string' ? message.via : '';
  if (!say && steps.length === 0) return null;
  const dot = SERVICE_DOTS.find(([pattern]) => pattern.test(via))?.[1];
  return (
    <div className="answer-foot">
      {steps.length > 0 && (
        <button type="button" className="link small" aria-expanded={stepsOpen} onClick={() => setStepsOpen(!stepsOpen)}>
          한 일 {steps.length}가지
        </button>
      )}
      {typeof message.took === 'number' && <span className="took">{tookText(message.took)}</span>}
      {via && (
        <span className="via">
          {dot && <span className={`service-dot dot-${dot}`} aria-hidden="true" />}
          {via.split(' · ').slice(0, 2).join(' · ')}
        </span>
      )}
      {say && (
        <button
          type="button"
          className="link small"
          onClick={() => void store.getState().copyWithNotice(say, '복사했어요.')}
        >
          복사
        </button>
      )}
      <button
        type="button"
        className="link small"
        disabled={!say}
        data-ctx="answer-file"
        data-msg-id={message.id}
        title="이 대화 폴더에 워드 파일로 저장(오른쪽 클릭: 엑셀·글 파일)"
        onClick={() => void store.getState().saveAnswerAsFile(say, 'docx')}
      >
        파일로 저장
      </button>
      {stepsOpen && (
        <div className="steps">
          <ul>
            {steps.map((step, i) => (
              <li key={i}>{step}</li>
            ))}
          </ul>
          {via && <div className="via-full">{via}</div>}
        </div>
      )}
    </div>
  );
}

function useArrival(at: string): boolean {
  const [fresh] = useState(() => Date.now() - Date.parse(at) < ARRIVAL_MS);
  return fresh;
}

// "쓸 수 있어요": the sections without text that the answer or the student's records make ready,
// and "조금 더 묻기".
// It follows only what it shows: the page's other changes (a key typed into the composer) neither
// render it again nor read the student's notes and class files again.
function ReadyButtons({ message, studentId }: { message: ChatMessage; studentId: string }) {
  const store = getPageStore();
  const { drafts, sectionInfo, openClass } = usePage(
    useShallow((s) => ({ drafts: s.drafts, sectionInfo: s.sections, openClass: selectOpenClass(s) })),
  );
  const evidence = useEvidenceOf(studentId);
  const ready = Array.isArray(message.ready) ? message.ready : [];
  const sections = classSections(openClass).filter(
    (key) =>
      (drafts[draftKey(studentId, key)]?.current ?? '') === '' && (ready.includes(key) || isReady(evidence, key)),
  );
  return (
    <div className="ready-row" role="group" aria-label="쓸 수 있어요">
      {sections.length > 0 && <span className="hint">쓸 수 있어요</span>}
      {sections.map((key) => (
        <button
          key={key}
          type="button"
          className="btn small"
          onClick={() => {
            const mode = (store.getState().draftOf(studentId, key)?.current ?? '') !== '' ? 'again' : 'new';
            void store.getState().writeDraft(studentId, key, { mode });
          }}
        >
          {sectionInfo[key].short} 초안 쓰기
        </button>
      ))}
      <button type="button" className="btn small ghost" onClick={() => void store.getState().askMore(studentId)}>
        조금 더 묻기
      </button>
    </div>
  );
}

export const AiMessage = memo(function AiMessage({
  message,
  chatKey,
  live,
  last = false,
}: {
  message: ChatMessage;
  chatKey: string;
  live: boolean;
  /** The last AI message of a student conversation that is not busy. */
  last?: boolean;
}) {
  const store = getPageStore();
  const say = typeof message.say === 'string' ? message.say : '';
  const arriving = useArrival(message.at);
  const sent = typeof message.sent === 'string' ? message.sent : '';
  return (
    <div className={`msg msg-ai${arriving ? ' arriving' : ''}`}>
      {say && <AnswerText message={message} />}
      <SourceLinks sources={sourcesOf(message)} />
      <Questions message={message} chatKey={chatKey} live={live} />
      {say.trim() === SUBJECT_SECTION_NOTICE && (
        <button
          type="button"
          className="btn small"
          onClick={() => store.getState().openOnboarding({ step: 'class', reconnect: true, kind: 'subject' })}
        >
          교과 반 만들기
        </button>
      )}
      {sent && (
        <button type="button" className="link small" onClick={() => store.getState().showSent(sent)}>
          AI에 보낸 글 보기
        </button>
      )}
      {last && targetOf(chatKey)?.kind === 'student' && (
        <ReadyButtons message={message} studentId={targetOf(chatKey)?.studentId ?? ''} />
      )}
      <Footer message={message} say={say} />
    </div>
  );
});

export const NoteMessage = memo(function NoteMessage({ message, chatKey }: { message: ChatMessage; chatKey: string }) {
  const store = getPageStore();
  const link = message.link as Parameters<ReturnType<typeof store.getState>['openLink']>[0] | undefined;
  const busy = usePage((s) => s.busy[chatKey] !== undefined);
  return (
    <div className="msg msg-note">
      <span>{typeof message.text === 'string' ? message.text : ''}</span>
      {message.retry !== undefined && message.retry !== null && (
        <button
          type="button"
          className="link small"
          disabled={busy}
          onClick={() => void store.getState().retryMessage(chatKey, message.id)}
        >
          다시 보내기
        </button>
      )}
      {link && (
        <button type="button" className="link small" onClick={() => void store.getState().openLink(link)}>
          열기
        </button>
      )}
    </div>
  );
});

/** The sent text of a message, shown on demand. */
export function SentTextCard() {
  const store = getPageStore();
  const text = usePage((s) => s.sentText);
  useEffect(() => {
    if (text === null) return;
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') store.getState().showSent(null);
    };
    addEventListener('keydown', key);
    return () => removeEventListener('keydown', key);
  }, [text, store]);
  if (text === null) return null;
  return (
    <div className="sheet-layer" onClick={() => store.getState().showSent(null)}>
      <div className="sheet glass-strong" role="dialog" aria-label="AI에 보낸 글" onClick={(e) => e.stopPropagation()}>
        <h2>AI에 보낸 글</h2>
        <pre className="sent-text">{text}</pre>
        <button type="button" className="btn" onClick={() => store.getState().showSent(null)}>
          닫기
        </button>
      </div>
    </div>
  );
}
