// Class-room messages: the sections a room run wrote (one card per written item) and the card of
// a class-room drafting job with its counts, progress and names.
import { memo } from 'react';
import type { ChatMessage } from '../../bridge/records';
import { getPageStore, usePage } from '../../store';
import { gauge } from '../../lib/recordView';
import type { SectionKey } from '../../lib/sections';
import { textHead } from './readiness';
import { jobGoing, readJob } from './roomJobPlan';

interface WroteItem {
  studentId: string;
  sectionKey: string;
}

export const WroteMessage = memo(function WroteMessage({ message }: { message: ChatMessage }) {
  const store = getPageStore();
  const students = usePage((s) => s.students);
  const sections = usePage((s) => s.sections);
  const drafts = usePage((s) => s.draftOf);
  const items = (Array.isArray(message.items) ? message.items : []) as WroteItem[];
  const cards = items.flatMap((item) => {
    const student = students.find((st) => st.id === item.studentId);
    const text = drafts(item.studentId, item.sectionKey)?.current ?? '';
    if (!student || text === '') return [];
    const info = sections[item.sectionKey as keyof typeof sections];
    return [{ item, student, text, info }];
  });
  if (cards.length === 0) return null;
  return (
    <div className="msg msg-wrote">
      {cards.map(({ item, student, text, info }) => (
        <button
          key={`${item.studentId}:${item.sectionKey}`}
          type="button"
          className="wrote-card"
          onClick={() => void store.getState().selectStudent(student.id)}
        >
          <span className="card-head">
            <span className="card-label">
              {student.name} · {info?.short ?? item.sectionKey}
            </span>
            <span className="gauge-text">{gauge(text, info?.bytes ?? 0).text}</span>
          </span>
          <span className="card-text">{textHead(text)}</span>
        </button>
      ))}
    </div>
  );
});

export const JobMessage = memo(function JobMessage({ message }: { message: ChatMessage }) {
  const store = getPageStore();
  const students = usePage((s) => s.students);
  const sections = usePage((s) => s.sections);
  const jobRunning = usePage((s) => s.jobRunning);
  const job = readJob(message.job);
  if (!job) return null;
  const nameOf = (id: string) => students.find((st) => st.id === id)?.name ?? id;
  const total = job.studentIds.length;
  const { done, failed, need } = job;
  const short = sections[job.sectionKey as SectionKey]?.short ?? job.sectionKey;
  const going = jobGoing(job);
  const percent = total > 0 ? Math.round((done.length / total) * 100) : 0;
  // A done student's button: the sheet and the panel close, the student opens.
  const pick = (id: string) => {
    const state = store.getState();
    state.closeSheet();
    state.closePanel();
    void state.selectStudent(id);
  };
  return (
    <div className="msg msg-job job-card">
      <div className="card-head">
        <span className="card-label">
          {short} 초안 · {total}명
        </span>
        <span className="gauge-text">
          {done.length} / {total}
        </span>
      </div>
      <span className="gauge-bar">
        <span className="gauge-fill" style={{ width: `${percent}%` }} />
      </span>
      {going && (
        <div className="job-line">
          {job.current ? `${nameOf(job.current)} 쓰는 중…` : '준비 중…'}
          {/* Only the job this page runs can be stopped. */}
          <button
            type="button"
            className="btn small ghost"
            disabled={jobRunning !== job.id}
            onClick={() => void store.getState().stopRoomJob(job.id)}
          >
            멈추기
          </button>
        </div>
      )}
      {done.length > 0 && (
        <div className="chips">
          {done.map((id) => (
            <button key={id} type="button" className="chip" onClick={() => pick(id)}>
              {nameOf(id)}
            </button>
          ))}
        </div>
      )}
      {failed.length > 0 && (
        <div className="job-line">
          못 쓴 학생: {failed.map(nameOf).join(', ')}
          {job.halt ? ` · ${job.halt}` : ''}
        </div>
      )}
      {need.length > 0 && <div className="job-line">기록이 없어 건너뜀: {need.map(nameOf).join(', ')}</div>}
      {!going && <div className="job-status">{job.status === 'stopped' ? '멈춤' : '끝'}</div>}
    </div>
  );
});
