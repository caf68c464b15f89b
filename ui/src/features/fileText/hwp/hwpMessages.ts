// What the HWP reader tells the teacher: the sentence of each failure (an Error whose message it
// is) and the notes of a partial read, each written once.

export const NOT_HWP = '한글 파일 형식이 아니에요. 아주 오래된 한글 파일이면 한글에서 새로 저장해 넣어 주세요.';
export const NO_DIRECTORY = '한글 파일 안의 목록을 찾지 못했어요.';
export const NO_FILE_HEADER = '한글 문서 정보를 찾지 못했어요. 한글에서 새로 저장해 넣어 주세요.';
export const PASSWORD = '암호가 걸린 한글 파일이에요. 암호를 풀고 저장해 넣어 주세요.';
export const DISTRIBUTION = '배포용 문서(편집이 막힌 문서)라 읽을 수 없어요. 원본 파일을 넣어 주세요.';
export const NO_BODY = '한글 문서 본문을 찾지 못했어요.';
export const NO_INFLATER = '이 브라우저는 한글 파일을 풀 수 없어요. 크롬이나 엣지 최신 버전으로 열어 주세요.';
export const NOT_INFLATED = '한글 파일 본문을 풀지 못했어요. 한글에서 새로 저장해 넣어 주세요.';

export const DISTRIBUTION_NOTE = '배포용 문서라 앞부분만 읽었어요';
export const NO_BODY_NOTE = '본문이 없어 앞부분만 읽었어요';
export const DAMAGED_TAIL_NOTE = '뒷부분이 손상돼 앞부분만 읽었어요';
export const DAMAGED_BODY_NOTE = '본문이 손상돼 앞부분만 읽었어요';

/** A failure of the reader: its message is the sentence the teacher sees. */
export const failure = (sentence: string) => new Error(sentence);
