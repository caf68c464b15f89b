// The scan report as the core answers it (`scan_finish`, `scan_result`) and the pieces of the
// review the pure helpers share.

export type GroupStatus = 'auto' | 'check' | 'none' | 'nobody' | 'unmatched';

export interface ScanCandidate {
  studentId: string;
  /** 0..1; absent for a student proposed from the roster order. */
  share?: number;
}

export interface ScanGroup {
  index: number;
  pages: number[];
  status: GroupStatus;
  why?: string;
  studentId?: string;
  candidates?: ScanCandidate[];
  nameCrop?: string;
  numberCrop?: string;
}

export interface ScanStudentRef {
  studentId: string;
  no: number;
  name: string;
}

export interface ScanReport {
  pages: number;
  turned: number[];
  turnedBy: number[];
  batch: boolean;
  form?: { name: string; savedBefore: boolean; marked: boolean };
  needsBoxes: boolean;
  firstPage?: string;
  className: string;
  roster: number;
  rosterBans: number[];
  unmatched?: string;
  groups: ScanGroup[];
  missing: ScanStudentRef[];
  presenterPages: number[];
  marginPages: number[];
  wide: { page: number; percent: number }[];
  unreadable: number[];
  stamped: number;
  unlisted: number;
  assign?: 'one' | 'order' | 'class-wide' | 'unknown';
  classWide: boolean;
  shiftFrom?: number;
}

/** The teacher's choice for one group, as `scan_choose` and `scan_confirm` take it. */
export interface ScanChoice {
  index: number;
  studentId?: string;
  exclude?: boolean;
}

/** A student of the roster as the review shows them. */
export interface RosterStudent {
  id: string;
  no: number;
  name: string;
}

export type Tone = 'ok' | 'info' | 'warn' | 'stop';

export interface CheckRow {
  tone: Tone;
  text: string;
}

/** Groups whose owner the teacher still has to settle. */
export const TO_CHECK: readonly GroupStatus[] = ['check', 'none', 'unmatched'];

/** "학생07": the alias the masked pictures use for a student number. */
export function studentAlias(no: number): string {
  return `학생${String(no).padStart(2, '0')}`;
}

/** A report read leniently: missing lists become empty, so older kept results still open. */
export function readReport(raw: unknown): ScanReport {
  const r = (raw ?? {}) as Partial<ScanReport>;
  const list = <T>(v: T[] | undefined): T[] => (Array.isArray(v) ? v : []);
  return {
    ...r,
    pages: typeof r.pages === 'number' ? r.pages : 0,
    turned: list(r.turned),
    turnedBy: list(r.turnedBy),
    batch: r.batch === true,
    needsBoxes: r.needsBoxes === true,
    className: r.className ?? '',
    roster: typeof r.roster === 'number' ? r.roster : 0,
    rosterBans: list(r.rosterBans),
    groups: list(r.groups),
    missing: list(r.missing),
    presenterPages: list(r.presenterPages),
    marginPages: list(r.marginPages),
    wide: list(r.wide),
    unreadable: list(r.unreadable),
    stamped: typeof r.stamped === 'number' ? r.stamped : 0,
    unlisted: typeof r.unlisted === 'number' ? r.unlisted : 0,
    classWide: r.classWide === true,
  };
}
