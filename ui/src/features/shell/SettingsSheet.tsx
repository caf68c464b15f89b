// The settings sheet ("설정"): a close button, then its parts top to bottom: the AI connection,
// the teacher's names, the classes line with "새 반 만들기" and the open class's sections, the
// look, the tray and the memo shortcut, the check of what was sent, the data folders and the
// version.
import { useState } from 'react';
import { getPageStore, usePage } from '../../store';
import { ClassSections, type RosterSlot } from '../classes';
import { RosterSection } from '../roster';
import { AiSettingsSection } from '../connection';
import { AboutSection, DataSection, DesktopSections, TeacherSection } from '../settings';

const rosterSection: RosterSlot = (place) => <RosterSection {...place} />;

export function SettingsSheet() {
  const [focus] = useState(() => getPageStore().getState().takeSettingsFocus());
  const openClassStep = usePage((s) => s.openClassStep);
  const close = () => getPageStore().getState().closeSheet();
  return (
    <div
      className="sheet-layer"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && !e.nativeEvent.isComposing) close();
      }}
    >
      <div className="sheet glass-strong roster-sheet settings-sheet" role="dialog" aria-modal="true" aria-label="설정">
        <div className="sheet-head">
          <h2>설정</h2>
          <button type="button" className="btn ghost" onClick={close}>
            닫기
          </button>
        </div>
        <AiSettingsSection />
        <TeacherSection />
        <section className="sheet-section" aria-label="반">
          <h3>반</h3>
          <p>담임 반과 교과 반(과목별 세부능력 및 특기사항)을 함께 둘 수 있어요. 왼쪽 위에서 반을 바꿔요.</p>
          <button type="button" className="btn" onClick={() => openClassStep()}>
            새 반 만들기
          </button>
        </section>
        <ClassSections sheet="settings" focus={focus} roster={rosterSection} />
        <DesktopSections />
        <DataSection />
        <AboutSection />
      </div>
    </div>
  );
}
