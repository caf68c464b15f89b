// The personal-information question asked before files go into a folder: "예" (names are masked
// before anything is sent), "아니요" (sent as they are), Escape or a click beside it adds nothing.
import { useEffect, useRef } from 'react';
import { SheetLayer } from '../../ui/SheetLayer';
import { getPageStore, usePage } from '../../store';

export function personalQuestionNames(names: readonly string[]): string {
  const first = names[0] ?? '';
  return names.length > 1 ? `「${first}」 외 ${names.length - 1}개` : `「${first}」`;
}

export function PersonalAsk() {
  const ask = usePage((s) => s.personalAsk);
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (ask) yes.current?.focus();
  }, [ask]);
  if (!ask) return null;
  const answer = (value: boolean | null) => getPageStore().getState().answerPersonal(value);
  const several = ask.names.length > 1;
  return (
    <SheetLayer label="개인정보가 들어 있나요?" onCancel={() => answer(null)} className="personal-ask">
      <h2>개인정보가 들어 있나요?</h2>
      <p className="personal-names">{personalQuestionNames(ask.names)}</p>
      <p className="personal-explain">
        {ask.explain
          ? `아니요를 고르면 ${several ? '이 파일들은' : '이 파일은'} 가리지 않고 그대로 AI에 보내요. 학생 이름·학번이 없는지 꼭 확인해 주세요.`
          : '아니요: 가리지 않고 보내요.'}
      </p>
      <div className="sheet-actions">
        <button ref={yes} type="button" className="btn" onClick={() => answer(true)}>
          예
        </button>
        <button type="button" className="btn ghost" onClick={() => answer(false)}>
          아니요
        </button>
      </div>
    </SheetLayer>
  );
}
