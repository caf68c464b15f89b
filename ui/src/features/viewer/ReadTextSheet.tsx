// The read-text sheet "읽은 글 보기": the file's stored text ("원래 내용") and, for the target of
// the screen, what an AI would receive after masking ("AI가 보는 내용"), with the naming rule in
// one sentence. Answers that arrive after the sheet moved to another file or chip are dropped.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { normalizeError } from '../../bridge/errors';
import type { ChatTarget } from '../../bridge/records';
import { SheetLayer } from '../../ui/SheetLayer';
import { getPageStore, usePage, type PageState } from '../../store';
import { aiLine, originalLine, shownPieces, type ReadTarget } from './readTextLines';

type Chip = 'ai' | 'raw';
type Answer =
  { state: 'waiting' } | { state: 'ready'; scrubbed: string; hidden: number } | { state: 'failed'; message: string };

/** The chat target of the screen: the class room, the shown student's conversation, or none. */
function screenTarget(s: PageState): { target: ChatTarget; shown: ReadTarget } | null {
  if (s.view === 'room' && s.classId) {
    const subject = s.classes.find((c) => c.id === s.classId)?.kind === 'subject';
    return { target: { kind: 'room', classId: s.classId }, shown: { kind: 'room', classId: s.classId, subject } };
  }
  if (s.view === 'student' && s.selectedStudentId) {
    // The student's conversation: in a subject class it names the class too.
    const studentId = s.selectedStudentId;
    const subject = s.classes.find((c) => c.id === s.classId)?.kind === 'subject';
    const name = s.students.find((st) => st.id === studentId)?.name ?? '';
    const target: ChatTarget =
      subject && s.classId ? { kind: 'student', studentId, classId: s.classId } : { kind: 'student', studentId };
    return { target, shown: { kind: 'student', name } };
  }
  return null;
}

function Body({ text, find }: { text: string; find: string }) {
  const first = useRef<HTMLElement>(null);
  const pieces = shownPieces(text, find);
  useLayoutEffect(() => {
    first.current?.scrollIntoView({ block: 'center' });
  }, [text, find]);
  let marked = false;
  return (
    <pre className="read-text-body">
      {pieces.map((piece, i) => {
        if (!piece.mark) return piece.text;
        const isFirst = !marked;
        marked = true;
        return (
          <mark key={i} ref={isFirst ? first : undefined}>
            {piece.text}
          </mark>
        );
      })}
    </pre>
  );
}

export function ReadTextSheet() {
  const fileId = usePage((s) => s.fileId);
  const file = usePage((s) => s.files.find((f) => f.id === s.fileId) ?? null);
  const screenText = usePage((s) => JSON.stringify(screenTarget(s)));
  const screen = JSON.parse(screenText) as ReturnType<typeof screenTarget>;
  const [find] = useState(() => getPageStore().getState().takeFileFind());
  const [chip, setChip] = useState<Chip>(find !== '' || !screen ? 'raw' : 'ai');
  const [stored, setStored] = useState<{ id: string; text: string } | { id: string; error: string } | null>(null);
  const [answer, setAnswer] = useState<Answer>({ state: 'waiting' });
  const close = () => getPageStore().getState().closeSheet();
  const personal = file?.personal !== false;
  const hasFile = file !== null;

  useEffect(() => {
    if (!fileId || !hasFile) return;
    let live = true;
    getPageStore()
      .getState()
      .storedText(fileId)
      .then(
        (text) => live && setStored({ id: fileId, text }),
        (error: unknown) => live && setStored({ id: fileId, error: normalizeError(error).message }),
      );
    return () => {
      live = false;
    };
  }, [fileId, hasFile]);

  useEffect(() => {
    setAnswer({ state: 'waiting' });
    if (!fileId || !hasFile || chip !== 'ai' || !screen) return;
    let live = true;
    getPageStore()
      .getState()
      .previewFor(fileId, screen.target)
      .then(
        (preview) => live && setAnswer({ state: 'ready', scrubbed: preview.scrubbed, hidden: preview.hidden }),
        (error: unknown) => live && setAnswer({ state: 'failed', message: normalizeError(error).message }),
      );
    return () => {
      live = false;
    };
    // The screen's target is compared by its text.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fileId, hasFile, chip, screenText]);

  const text = stored && stored.id === fileId && 'text' in stored ? stored.text : null;
  const storedError = stored && stored.id === fileId && 'error' in stored ? stored.error : null;

  return (
    <SheetLayer label="읽은 글 보기" onCancel={close} className="read-text-sheet">
      <div className="sheet-head">
        <h2>읽은 글 보기</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      {!file ? (
        <p className="read-text-line">파일이 없어요</p>
      ) : (
        <>
          <p className="read-text-name">{file.name}</p>
          <div className="read-text-chips" role="group" aria-label="보기">
            {screen ? (
              <button type="button" className="chip" aria-pressed={chip === 'ai'} onClick={() => setChip('ai')}>
                AI가 보는 내용
              </button>
            ) : null}
            <button type="button" className="chip" aria-pressed={chip === 'raw'} onClick={() => setChip('raw')}>
              원래 내용
            </button>
          </div>
          {file.aiRead ? <p className="read-text-note">AI가 받아 적은 글이에요. 틀린 글자가 있을 수 있어요.</p> : null}
          {chip === 'ai' && screen ? (
            <>
              {!personal ? (
                <p className="read-text-line">가리지 않고 그대로 보내요.</p>
              ) : answer.state === 'ready' && text !== null ? (
                <p className="read-text-line">{aiLine(true, screen.shown, answer.hidden, text)}</p>
              ) : null}
              {answer.state === 'ready' ? (
                <Body text={answer.scrubbed} find="" />
              ) : answer.state === 'failed' ? (
                <p className="read-text-body failed" role="alert">
                  {answer.message}
                </p>
              ) : (
                <p className="read-text-body waiting">가리는 중…</p>
              )}
            </>
          ) : text !== null ? (
            <>
              <p className="read-text-line">
                {originalLine(text)}
                {originalLine(text) !== '이 PC에만 있어요.' ? (
                  <button
                    type="button"
                    className="btn small"
                    onClick={() => {
                      close();
                      getPageStore().getState().openInViewer(file.id);
                    }}
                  >
                    원본 보기
                  </button>
                ) : null}
              </p>
              <Body text={text} find={find} />
            </>
          ) : storedError ? (
            <p className="read-text-body failed" role="alert">
              {storedError}
            </p>
          ) : null}
        </>
      )}
    </SheetLayer>
  );
}
