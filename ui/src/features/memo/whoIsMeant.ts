// Who a one-line memo is about: the students named or numbered at the start of the line
// ("2 발표에서…", "가람, 나래 모둠 발표를…", "김가람이 …"). Pure.
//
// The first four pieces of the line (split at white space, "," and "·") are read in turn; each
// must name exactly one student, else the scan ends there: a piece that names nobody ends it
// quietly, a piece that names several ends it as ambiguous. A line that starts with no name at
// all falls back to every student whose full name occurs anywhere in it.

export interface MemoStudent {
  id: string;
  name: string;
  no: number;
}

export interface MeantStudents<S extends MemoStudent> {
  found: S[];
  ambiguous: S[];
}

const MAX_PIECES = 4;
// Longest first, so "이랑" is dropped whole rather than leaving "랑".
const PARTICLES = [
  '이랑',
  '하고',
  '이가',
  '이는',
  '이를',
  '이',
  '가',
  '은',
  '는',
  '을',
  '를',
  '와',
  '과',
  '랑',
  '도',
  ',',
];
const NUMBER = /^([0-9]{1,2})번?$/;

function withoutParticle(piece: string): string {
  for (const particle of PARTICLES) {
    if (piece.length > particle.length && piece.endsWith(particle)) return piece.slice(0, -particle.length);
  }
  return piece;
}

// The students one piece names: by number, else by full name, else by given name (for pieces of
// two or more characters and names of three or more).
function matches<S extends MemoStudent>(piece: string, students: readonly S[]): S[] {
  const forms = [...new Set([piece, withoutParticle(piece)])];
  for (const form of forms) {
    const number = NUMBER.exec(form);
    if (number) return students.filter((s) => s.no === Number(number[1]));
  }
  const byName = students.filter((s) => forms.includes(s.name));
  if (byName.length > 0) return byName;
  const given = forms.filter((form) => form.length >= 2);
  return students.filter((s) => s.name.length >= 3 && given.includes(s.name.slice(1)));
}

export function whoIsMeant<S extends MemoStudent>(text: string, students: readonly S[]): MeantStudents<S> {
  const pieces = text
    .split(/[\s,·]+/)
    .filter((piece) => piece !== '')
    .slice(0, MAX_PIECES);
  const found: S[] = [];
  for (const piece of pieces) {
    const named = matches(piece, students);
    if (named.length === 0) break;
    if (named.length > 1) return { found, ambiguous: named };
    const [only] = named;
    if (only && !found.includes(only)) found.push(only);
  }
  if (found.length === 0) {
    return { found: students.filter((s) => s.name !== '' && text.includes(s.name)), ambiguous: [] };
  }
  return { found, ambiguous: [] };
}
