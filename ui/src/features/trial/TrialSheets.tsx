// The trial-mode sheets: what trial mode is, with the way back to the real data and the way to
// start the trial data afresh, and the question before doing so. Shown only in trial mode.
import { getPageStore, usePage } from '../../store';
import { SheetLayer } from '../../ui/SheetLayer';

const store = () => getPageStore().getState();

function TrialSheet() {
  const dataDir = usePage((s) => (typeof s.app?.dataDir === 'string' ? s.app.dataDir : null));
  const close = () => store().closeSheet();
  return (
    <SheetLayer className="small" label="체험 모드예요" onCancel={close}>
      <h2>체험 모드예요</h2>
      <p>
        지금 보이는 반·학생·기록·보관함 파일은 모두 <b>지어낸 체험 자료</b>예요. 실제 자료 폴더와 따로 있어서, 여기서
        무엇을 고치거나 지워도 실제 학생 자료는 그대로예요.
      </p>
      <p>
        AI는 실제로 불러요(사용량이 들어요). 이름은 늘 그렇듯 가린 뒤 보내요. 백업과 내보낸 파일도 체험 폴더에 따로
        남아요.
      </p>
      {dataDir !== null && <p className="hint data-dir">체험 자료 폴더: {dataDir}</p>}
      <div className="sheet-actions">
        <button type="button" className="btn primary" onClick={() => void store().leaveTrial()}>
          실제 자료로 돌아가기
        </button>
        <button type="button" className="btn" onClick={() => store().askTrialReset()}>
          체험 자료 처음으로…
        </button>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
    </SheetLayer>
  );
}

function TrialResetSheet() {
  const back = () => store().openSheet('trial');
  return (
    <SheetLayer className="small" label="체험 자료를 처음으로 되돌릴까요?" onCancel={back}>
      <h2>체험 자료를 처음으로 되돌릴까요?</h2>
      <p>
        체험 모드에서 쓴 글·기록·대화·파일과 체험 백업이 모두 지워지고, 처음의 체험 자료로 다시 만들어져요. 프로그램이
        잠깐 닫혔다가 다시 열려요.
      </p>
      <p>실제 자료 폴더는 건드리지 않아요.</p>
      <div className="sheet-actions">
        <button type="button" className="btn danger" onClick={() => void store().resetTrial()}>
          처음으로 되돌리기
        </button>
        <button type="button" className="btn ghost" onClick={back}>
          그만두기
        </button>
      </div>
    </SheetLayer>
  );
}

export function TrialSheets() {
  const sheet = usePage((s) => s.sheet);
  const trial = usePage((s) => s.app?.trial === true);
  if (!trial) return null;
  return (
    <>
      {sheet === 'trial' && <TrialSheet />}
      {sheet === 'trial-reset' && <TrialResetSheet />}
    </>
  );
}
