// What "AI로 읽기" / "가리고 읽기" does with a picture file, as a tagged answer. Pure.

export type ReadMode = 'masked' | 'unmasked';

export type ReadPlan =
  /** The chosen AI cannot read pictures: a toast, nothing sent. */
  | { kind: 'no-pictures' }
  | { kind: 'read'; mode: ReadMode }
  /** This PC masks names through a scan first. */
  | { kind: 'scan' }
  /** The teacher decides in the consent sheet. */
  | { kind: 'ask' };

export function readPlan(facts: { readsPictures: boolean; personal: boolean; scanOcr: boolean }): ReadPlan {
  if (!facts.readsPictures) return { kind: 'no-pictures' };
  if (!facts.personal) return { kind: 'read', mode: 'unmasked' };
  if (facts.scanOcr) return { kind: 'scan' };
  return { kind: 'ask' };
}

/** "Holds no personal information" is only a `personal` false; an absent flag counts as holding it. */
export const holdsPersonal = (file: { personal?: unknown }) => file.personal !== false;
