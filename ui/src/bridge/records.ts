// The page store's records as the core sends them (only the fields the page reads are named)
// and the store's own value types.
import type { ClassKind } from '../lib/classNaming';

export type SectionKey = 'behavior' | 'autonomy' | 'career' | 'club' | 'subject_detail';

export interface SectionInfo {
  label: string;
  bytes: number;
  short: string;
  budget?: { key: string; subjects: string[]; note?: string };
}

export type ClassLevel = 'basic' | 'growth' | 'strength' | 'outstanding';

export interface ClassRecord {
  id: string;
  name: string;
  kind: ClassKind;
  schoolYear: number;
  grade: number;
  ban?: number;
  subject?: string;
  memberIds: string[];
  activityNames?: string[];
  levels?: Record<string, ClassLevel>;
  createdAt?: string;
  updatedAt?: string;
  rev?: number;
  updatedBy?: string;
  deletedAt?: string;
}

export interface StudentRecord {
  id: string;
  name: string;
  schoolYear: number;
  grade: number;
  ban: number;
  no: number;
  key?: string;
  rev?: number;
}

export interface NoteRecord {
  id: string;
  studentId?: string;
  classId?: string | null;
  sectionKeys?: string[] | null;
  domain?: string | null;
  [more: string]: unknown;
}

export interface DraftRecord {
  studentId: string;
  sectionKey: string;
  classId?: string | null;
  current?: string;
  updatedAt?: string;
  [more: string]: unknown;
}

export interface ChatTarget {
  kind: 'student' | 'room' | 'general';
  studentId?: string;
  classId?: string;
  chatId?: string;
}

export interface ChatSummary {
  id: string;
  target: ChatTarget;
  title?: string;
  pinned?: boolean;
  createdAt?: string;
  updatedAt?: string;
  [more: string]: unknown;
}

export interface ChatMessage {
  id: string;
  at: string;
  // me, ai, draft, note, job or wrote
  role?: string;
  job?: { id?: string; status?: string; current?: unknown; [more: string]: unknown };
  [more: string]: unknown;
}

export interface Conversation {
  messages: ChatMessage[];
  profile: Record<string, unknown> | null;
  idk: number;
  [more: string]: unknown;
}

export interface Notice {
  id: number;
  msg: string;
  tone: 'ok' | 'err';
  actLabel?: string;
  act?: () => void;
}

export interface BusyEntry {
  kind: 'turn' | 'draft' | 'agent';
  sectionKey?: string;
  label?: string;
  [more: string]: unknown;
}

export interface Place {
  classId: string | null;
  studentId: string | null;
}

export type SheetName =
  | 'onboard' | 'settings' | 'batch' | 'guide' | 'copy' | 'file' | 'files' | 'consent' | 'keys'
  | 'search' | 'neis' | 'replace' | 'ailog' | 'trial' | 'trial-reset' | 'scan' | 'class'
  | 'student' | 'move';
