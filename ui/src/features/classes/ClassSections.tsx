// The class parts of the settings sheet and of the class settings sheet ("반 설정"): the open
// class's name, kind, writing level, subject, yearly activities, roster, deletion and the whole
// class copied for a spreadsheet. Every change is saved at once; text fields save when left.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { DEFAULT_ACTIVITIES, CLASS_KINDS, KIND_LABELS } from '../../lib/classNaming';
import { usePage } from '../../store';
import { classWideLevel, LEVEL_HINTS, LEVEL_LABELS, LEVELS } from '../../lib/writingLevels';
import { selectOpenClass } from './classesSlice';
import { classSections } from '../../lib/sections';
import type { ClassRecord } from '../../bridge/records';
import { LeaveSavedField } from '../../ui/LeaveSavedField';

function KindChips({ cls }: { cls: ClassRecord }) {
  const classes = usePage((s) => s.classes);
  const working = usePage((s) => s.isAiWorking());
  const save = usePage((s) => s.saveClassSettings);
  const otherHomerooms = classes.filter((c) => c.kind === 'homeroom' && c.id !== cls.id);
  return (
    <div className="field-label">
      종류
      <div className="chips" role="group" aria-label="종류">
        {CLASS_KINDS.map((kind) => (
          <button
            key={kind}
            type="button"
            className="chip"
            aria-pressed={kind === cls.kind}
            disabled={working}
            onClick={() => kind !== cls.kind && void save({ kind })}
          >
            {KIND_LABELS[kind]}
          </button>
        ))}
      </div>
      {cls.kind === 'homeroom' && otherHomerooms.length > 0 && (
        <p className="warn">
          {`담임 반이 둘이에요(「${otherHomerooms.map((c) => c.name).join('」, 「')}」). 교과 반이나 동아리면 종류를 바꿔 주세요.`}
        </p>
      )}
    </div>
  );
}

function LevelChips({ cls }: { cls: ClassRecord }) {
  const students = usePage((s) => s.students);
  const setClassLevel = usePage((s) => s.setClassLevel);
  if (students.length === 0) return null;
  const current = classWideLevel(
    cls,
    students.map((s) => s.id),
  );
  return (
    <div className="field-label">
      반 전체 글 수준
      <div className="chips" role="group" aria-label="반 전체 글 수준">
        {LEVELS.map((level) => (
          <button
            key={level}
            type="button"
            className="chip"
            aria-pressed={current === level}
            title={LEVEL_HINTS[level]}
            onClick={() => void setClassLevel(current === level ? null : level)}
          >
            {LEVEL_LABELS[level]} <span className="chip-hint">{LEVEL_HINTS[level]}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function Deletion({ cls, askFirst }: { cls: ClassRecord; askFirst: boolean }) {
  const only = usePage((s) => s.classes.length < 2);
  const working = usePage((s) => s.isAiWorking());
  const noteCount = usePage((s) => s.notes.length);
  const deleteOpenClass = usePage((s) => s.deleteOpenClass);
  const [asking, setAsking] = useState(askFirst);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (askFirst) box.current?.scrollIntoView({ block: 'center' });
  }, [askFirst]);
  const hint = working ? 'AI 작업 중' : only ? '반이 하나뿐이라 지울 수 없어요.' : null;
  return (
    <div className="sheet-section" ref={box}>
      <button
        type="button"
        className="btn danger"
        disabled={hint !== null}
        title={hint ?? undefined}
        onClick={() => setAsking(true)}
      >
        이 반 지우기
      </button>
      {hint && <span className="hint">{hint}</span>}
      {asking && hint === null && (
        <div className="roster-box" role="alertdialog" aria-label="반 지우기">
          <p>
            <b>{`「${cls.name}」 반을 지울까요?`}</b>
            {` 이 반의 기록 ${noteCount}개와 글, 대화는 앱에서 더 보이지 않아요. 지우기 직전에 백업을 만들어 두니 그 백업에는 남아 있어요. 다른 반에도 있는 학생의 기록은 그대로예요.`}
          </p>
          <div className="row-buttons">
            <button type="button" className="btn danger" onClick={() => void deleteOpenClass()}>
              지우기
            </button>
            <button type="button" className="btn ghost" onClick={() => setAsking(false)}>
              그만두기
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

function Activities({ cls }: { cls: ClassRecord }) {
  const save = usePage((s) => s.saveClassSettings);
  const [text, setText] = useState('');
  const list = cls.activityNames && cls.activityNames.length > 0 ? cls.activityNames : DEFAULT_ACTIVITIES;
  const add = async () => {
    const trimmed = text.trim();
    if (trimmed === '') return;
    if (await save({ activityNames: [...list, trimmed] })) setText('');
  };
  return (
    <div className="field-label">
      올해 행사·학급 활동 (AI가 질문 보기로 씁니다)
      <div className="chips">
        {list.map((name) => (
          <span key={name} className="chip">
            {name}
            <button
              type="button"
              className="chip-x"
              title="빼기"
              aria-label={`${name} 빼기`}
              onClick={() => void save({ activityNames: list.filter((n) => n !== name) })}
            >
              ×
            </button>
          </span>
        ))}
      </div>
      <div className="row-buttons">
        <input
          className="field"
          placeholder="예: 11월 학급 독서 토론"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) void add();
          }}
        />
        <button type="button" className="btn" onClick={() => void add()}>
          추가
        </button>
      </div>
    </div>
  );
}

function ClassExport({ cls }: { cls: ClassRecord }) {
  const sections = usePage((s) => s.sections);
  const copyClassTable = usePage((s) => s.copyClassTable);
  const keys = classSections(cls);
  const [sec, setSec] = useState<string>(keys[0] ?? 'behavior');
  const subject = cls.kind === 'subject';
  const info = sections[sec as keyof typeof sections];
  return (
    <section className="sheet-section" aria-label="내보내기">
      <h3>내보내기</h3>
      <label className="field-label">
        내보낼 영역
        <select className="field" value={sec} onChange={(e) => setSec(e.target.value)}>
          {keys.map((key) => (
            <option key={key} value={key}>
              {sections[key].label}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="btn" onClick={() => void copyClassTable(sec, info?.short ?? sec)}>
        {subject ? '반 전체 복사 (반·번호·이름·글)' : '반 전체 복사 (번호·이름·글)'}
      </button>
      <p className="fine">{`엑셀에 붙이면 ${subject ? '네' : '세'} 칸으로 나뉩니다.`}</p>
    </section>
  );
}

/** `sheet` "settings" or "class"; `focus` the part asked for when the sheet opened. */
/** The roster's own section, placed among the class sections by the sheet that shows them. */
export type RosterSlot = (place: { mixed: boolean; focus: boolean }) => ReactNode;

export function ClassSections({
  sheet,
  focus,
  roster,
}: {
  sheet: 'settings' | 'class';
  focus: string | null;
  roster: RosterSlot;
}) {
  const cls = usePage(selectOpenClass);
  const save = usePage((s) => s.saveClassSettings);
  if (!cls) return null;
  const subject = cls.kind === 'subject';
  const canDelete = sheet === 'class' || subject;
  return (
    <div className="class-sections" key={cls.id}>
      <h3>{subject ? `반 정보 · 교과 반(${cls.subject ?? ''})` : '반 정보'}</h3>
      <LeaveSavedField key={`name-${cls.name}`} label="반 이름" value={cls.name} save={(name) => void save({ name })} />
      <KindChips cls={cls} />
      {sheet === 'class' && <LevelChips cls={cls} />}
      {subject && (
        <LeaveSavedField
          key={`subject-${cls.subject ?? ''}`}
          label="과목 이름 (질문·글 규칙·검사가 이 과목을 따라요)"
          value={cls.subject ?? ''}
          save={(value) => void save({ subject: value })}
        />
      )}
      {canDelete && <Deletion cls={cls} askFirst={focus === 'delete'} />}
      {!subject && <Activities cls={cls} />}
      {roster({ mixed: cls.kind !== 'homeroom', focus: focus === 'roster' })}
      <ClassExport cls={cls} />
    </div>
  );
}
