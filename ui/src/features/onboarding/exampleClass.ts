// The example homeroom class a teacher can try first: twelve fictional students, sixteen short
// observation memos and three conversation profiles. Every name and sentence here is made up.

export const EXAMPLE_NAMES: readonly string[] = [
  '김하린',
  '이도윤',
  '박서아',
  '최지호',
  '정예린',
  '강민준',
  '조수빈',
  '윤태오',
  '장나연',
  '임건우',
  '한소율',
  '오시현',
];

export interface ExampleNote {
  name: string;
  /** "MM-DD" within the school year. */
  date: string;
  text: string;
}

export const EXAMPLE_NOTES: readonly ExampleNote[] = [
  { name: '김하린', date: '03-14', text: '학급 임원 선거에 나가 공약을 조리 있게 발표함.' },
  { name: '김하린', date: '04-22', text: '쉬는 시간마다 친구의 수학 질문을 끝까지 들어 주고 풀이를 함께 찾음.' },
  { name: '김하린', date: '09-05', text: '진로의 날에 데이터 분석가 특강을 듣고 질문을 세 개 준비해 감.' },
  { name: '이도윤', date: '05-17', text: '체육대회 반 티셔츠 주문을 맡아 친구들의 치수를 하나하나 확인함.' },
  { name: '이도윤', date: '06-03', text: '과학 실험 동아리에서 전기 회로 실험 보고서를 정리해 부원들과 나눔.' },
  { name: '박서아', date: '03-28', text: '아침 독서 시간에 읽은 책의 한 구절을 칠판에 적어 두는 일을 스스로 시작함.' },
  { name: '박서아', date: '10-11', text: '축제 학급 부스에서 안내문을 만들고 손님 줄을 정리함.' },
  { name: '최지호', date: '04-09', text: '모둠 수업에서 의견이 갈리자 각자의 생각을 표로 정리해 보여 줌.' },
  { name: '최지호', date: '07-08', text: '진로 상담에서 건축가가 되고 싶다며 견학할 곳을 스스로 찾아봄.' },
  { name: '정예린', date: '05-02', text: '몸이 아픈 친구의 가방을 보건실까지 들어 주고 수업 내용을 전해 줌.' },
  { name: '강민준', date: '06-19', text: '1인 1역으로 맡은 화분 물 주기를 한 번도 빠뜨리지 않음.' },
  { name: '강민준', date: '09-26', text: '독서 토론 동아리 부장으로 다음 달 읽을 책 목록을 부원들과 정함.' },
  { name: '조수빈', date: '04-30', text: '수업 중 틀린 답을 말한 뒤에도 다시 손을 들어 끝까지 풀이를 설명함.' },
  { name: '윤태오', date: '07-15', text: '학급 회의에서 축제 준비 역할을 나누는 방법을 제안함.' },
  { name: '장나연', date: '10-02', text: '직업 탐색 활동에서 간호사의 하루를 조사해 발표 자료를 만듦.' },
  { name: '임건우', date: '11-06', text: '청소 구역이 바뀌자 새 구역의 청소 순서를 적어 붙여 둠.' },
];

export interface ExampleProfile {
  name: string;
  profile: { role?: string; club?: string };
}

export const EXAMPLE_PROFILES: readonly ExampleProfile[] = [
  { name: '김하린', profile: { role: '학급 반장' } },
  { name: '이도윤', profile: { club: '과학 실험 동아리' } },
  { name: '강민준', profile: { club: '독서 토론 동아리' } },
];
