// The guide sheet ("이렇게 써 보세요"): eleven short lessons on how the page is used, shown once
// after the first class, from the settings and with F1. Item 6 names the model button as it reads
// now; item 10 the memo shortcut.
import type { ReactNode } from 'react';
import { workbenchOf } from '../../lib/workbenchSettings';
import { getPageStore, usePage } from '../../store';
import { SheetLayer } from '../../ui/SheetLayer';
import { currentChoice } from '../connection';
import { modelButtonLabel } from '../connection';

const MASKING =
  '학생 기록·초안·명단과 보관함 ‘예’ 파일은 이름을 가려서 보냅니다. 입력창에 직접 붙인 파일과 일반 대화는 그대로 갑니다.';

const close = () => getPageStore().getState().closeSheet();

function guideItems(props: { modelButton: string; shortcut: string }): ReactNode[] {
  return [
    <>
      <b>평소 쓰는 AI 채팅처럼</b> 아래 입력창에 적어 보세요. 파일은 끌어다 놓거나, + 버튼으로 고르거나, Ctrl+V로 붙이면
      돼요. 붙인 파일에서 이 학생이 나오는 줄은 AI도 함께 봅니다. 「행동특성 및 종합의견 써 줘」처럼 보내면 기록을 모아
      칸에 써 넣습니다.
    </>,
    <>
      <b>＋ 새 대화</b>는 학생·반 없이 무엇이든 시키는 대화예요(가정통신문 다듬기, 요약, 엑셀 정리). 한 학생과도 대화를
      여럿 열 수 있어요(학생 이름 오른쪽 클릭).
    </>,
    <>
      <b>보관함</b>(오른쪽)은 공용 · 반 · 대화 폴더예요. 대화는 제 폴더와 그 반, 공용만 봐요. 「명렬표에 행동특성 및
      종합의견 채워 둬」처럼 시키면 앱이 파일을 고쳐 「고친 파일」로 따로 남겨요(원래 파일은 그대로).
    </>,
    <>
      <b>반 전체</b>(왼쪽 위)를 누르면 반 단위 대화방이 열려요. 「자료에서 학생별 기록 모두 찾아 줘」, 「쓸 수 있는 학생
      행동특성 및 종합의견 한꺼번에 써 줘」처럼 시켜 보세요. 학생 이름은 학생07처럼 번호로 바뀌어 나갑니다(도구를 못
      쓰는 AI면 반 현황만 정리해요).
    </>,
    <>
      <b>자료에서 찾기</b>는 적은 낱말을 기록·글·보관함 파일·대화에서 이 PC 안에서만 찾아요. <b>사진·스캔한 PDF</b>는
      보내기 전에 한 번 묻고, PC 안에서 이름을 찾아 가린 그림만 AI가 받아 적어요.
    </>,
    <>
      입력창의 <b>「{props.modelButton}」</b>을 누르면 빠르게·꼼꼼하게로 바꿀 수 있어요.
    </>,
    <>
      <b>기록이 없는 학생</b>은 AI가 보기 카드로 물어요. 고르기만 하면 기록이 쌓이고 「행동특성 및 종합의견 초안
      쓰기」가 나옵니다. 기록이 하나라도 있으면 「1500바이트로 써 줘」처럼 길이를 정해 시킬 수 있고, 근거가 모자라면
      지어내지 않고 무엇이 더 필요한지 물어요.
    </>,
    <>
      <b>교과 반</b>: 왼쪽 위 반 고르기의 「＋ 교과 반 만들기」에서 교과 반을 고르고 과목 이름과 명단(여러 반이 섞여도
      돼요)을 넣으면, 그 반에서는 「과목별 세부능력 및 특기사항」 칸 하나를 같은 방식으로 써요.
    </>,
    <>
      초안이 나오면 「더 따뜻하게」처럼 말로 고치거나 「다시」, 「더 짧게」, 「나이스로 복사」를 눌러 보세요. 이유나
      결과가 빈 곳은 「더 살아 있는 글이 되려면」 질문으로 채웁니다.
    </>,
    <>
      <b>3초 메모</b>:
      {props.shortcut && (
        <>
          {' '}
          어느 창에서든 <kbd className="keycap">{props.shortcut}</kbd>,
        </>
      )}{' '}
      「서연 토론에서 반대 의견도 정리해 발표함」처럼 적어 보세요. 같은 이름이 두 명이면 누구인지 묻습니다.
    </>,
    <>
      보관함에서 파일을 누르면 「AI가 보는 내용」에서 이름이 어떻게 가려지는지 보여요. 설정에서 「AI에 보낸 글 보기」를
      켜면 실제로 나간 글도 볼 수 있어요.
    </>,
  ];
}

export function GuideSheet() {
  const modelButton = usePage((s) => {
    const { provider, choice } = currentChoice(s);
    return modelButtonLabel(provider, choice, s.settings);
  });
  const shortcut = usePage((s) => workbenchOf(s.settings).memoShortcut);
  return (
    <SheetLayer label="이렇게 써 보세요" onCancel={close} className="guide-sheet">
      <div className="sheet-head">
        <h2>이렇게 써 보세요</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      <ol className="guide-list">
        {guideItems({ modelButton, shortcut }).map((item, index) => (
          <li key={index}>{item}</li>
        ))}
      </ol>
      <p className="hint">AI 답은 이 PC에서 선생님이 로그인한 본인 계정(Claude Code·Codex)이나 무료 키로 나갑니다.</p>
      <p className="hint">{MASKING}</p>
      <div className="sheet-actions">
        <button type="button" className="btn primary" onClick={close}>
          시작하기
        </button>
      </div>
    </SheetLayer>
  );
}
