// The settings sheet's own parts below and above the class parts: the teacher's names, the look,
// the tray and the memo shortcut, the check of what was sent, the data folders and backups, and
// the version with automatic updates. Every change is saved at once; text fields when left.
import type { WorkbenchBlock } from '../../bridge/records';
import { workbenchOf } from '../../lib/workbenchSettings';
import { getPageStore, usePage } from '../../store';
import { SITE_URL } from '../../lib/addresses';
import { LeaveSavedField } from '../../ui/LeaveSavedField';
import { MemoShortcutControl } from './MemoShortcutControl';
import '../../ui/styles/settings.css';

const store = () => getPageStore().getState();

// The teacher's names may be cleared: a blank name is saved too.
function ProfileField(props: { label: string; field: 'teacherName' | 'schoolName' }) {
  const saved = usePage((s) => {
    const value = s.settings?.profile?.[props.field];
    return typeof value === 'string' ? value : '';
  });
  return (
    <LeaveSavedField
      label={props.label}
      value={saved}
      blankAllowed
      save={(value) => void store().saveProfile({ [props.field]: value })}
    />
  );
}

type Flag = 'lowfx' | 'closeToTray' | 'showSent' | 'autoUpdate';

function WorkbenchCheck(props: { flag: Flag; label: string }) {
  const on = usePage((s) => workbenchOf(s.settings)[props.flag] === true);
  return (
    <label className="check-row">
      <input
        type="checkbox"
        checked={on}
        onChange={(e) => void store().saveWorkbench({ [props.flag]: e.target.checked } as WorkbenchBlock)}
      />
      {props.label}
    </label>
  );
}

export function TeacherSection() {
  return (
    <section className="sheet-section" aria-label="교사 정보">
      <h3>교사 정보</h3>
      <ProfileField label="이름" field="teacherName" />
      <ProfileField label="학교 이름" field="schoolName" />
      <p className="hint">AI에 보낼 때 [교사], [학교]로 바꿉니다.</p>
    </section>
  );
}

export function DesktopSections() {
  return (
    <>
      <section className="sheet-section" aria-label="화면">
        <h3>화면</h3>
        <WorkbenchCheck flag="lowfx" label="유리 효과 줄이기 (오래된 PC에서 화면이 느릴 때)" />
      </section>
      <section className="sheet-section" aria-label="트레이·3초 메모">
        <h3>트레이·3초 메모</h3>
        <WorkbenchCheck flag="closeToTray" label="창을 닫아도 트레이에 남기 (반 전체 초안도 계속 써요)" />
        <MemoShortcutControl />
        <p className="hint">
          다른 프로그램을 쓰다가도 단축키를 누르면 작은 메모 창이 떠요. 「민준 모둠 발표에서 자료를 먼저 나눠 줌」처럼
          이름과 한 줄을 적고 Enter.
        </p>
      </section>
      <section className="sheet-section" aria-label="확인용">
        <h3>확인용</h3>
        <WorkbenchCheck flag="showSent" label="AI에 보낸 글 보기 (이름이 학생A·학생07로 바뀌었는지 확인)" />
      </section>
    </>
  );
}

export function DataSection() {
  const dataDir = usePage((s) => (typeof s.app?.dataDir === 'string' ? s.app.dataDir : null));
  return (
    <section className="sheet-section" aria-label="데이터">
      <h3>데이터</h3>
      <div className="button-row">
        <button type="button" className="btn" onClick={() => void store().openFolder('dataDir')}>
          자료 폴더 열기
        </button>
        <button type="button" className="btn" onClick={() => void store().openFolder('backupDir')}>
          백업 폴더 열기
        </button>
        <button type="button" className="btn" onClick={() => void store().backupNow()}>
          지금 백업
        </button>
      </div>
      {dataDir !== null && <p className="hint data-dir">자료 폴더: {dataDir}</p>}
    </section>
  );
}

export function AboutSection() {
  const version = usePage((s) => s.app?.version ?? '');
  return (
    <section className="sheet-section" aria-label="정보">
      <h3>정보</h3>
      <p>미르담 {version}</p>
      <div className="button-row">
        <button type="button" className="btn" onClick={() => void store().checkUpdate()}>
          새 버전 확인
        </button>
        <button type="button" className="btn" onClick={() => void store().openAddress(SITE_URL)}>
          미르담 웹사이트
        </button>
        <button type="button" className="btn" onClick={() => store().openSheet('guide')}>
          안내 다시 보기
        </button>
      </div>
      <WorkbenchCheck flag="autoUpdate" label="새 버전 자동 확인 (켠 뒤 30초, 그다음 6시간마다)" />
      <p className="hint">
        학생 기록·초안·명단과 보관함 ‘예’ 파일은 이름을 가려서 보냅니다. 입력창에 직접 붙인 파일과 일반 대화는 그대로
        갑니다.
      </p>
    </section>
  );
}
