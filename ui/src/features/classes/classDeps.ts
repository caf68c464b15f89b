// What the class and roster actions need of the page store: the fields they read, one way to
// change fields, and the store's own actions they call (notices, sheets, opening a class). The
// store hands itself in; tests hand in a small fake. Page thread only.

import type { CommandClient } from '../../bridge/client';
import type { ClassKind } from '../../lib/classNaming';
import type { ClassRecord, StudentRecord } from '../../bridge/records';

export type { ClassLevel, ClassRecord, StudentRecord } from '../../bridge/records';

export interface RosterImportAnswer {
  created: number;
  updated: number;
  renamed: number;
  skipped: number;
  duplicateKeys: string[];
  conflicts?: string[];
  students: StudentRecord[];
}

export interface OnboardingState {
  step: 'ai' | 'connect' | 'class';
  reconnect?: boolean;
  kind?: ClassKind;
  provider?: string | null;
  checking?: boolean;
  conflicts?: string[];
  busy?: boolean;
  err?: string | null;
}

export interface RosterEdit {
  mode: 'add' | 'rename' | 'remove';
  studentId?: string | null;
}

export interface ClassStoreFields {
  settings: {
    profile?: { schoolYear?: number } & Record<string, unknown>;
    workbench?: { guided?: boolean } & Record<string, unknown>;
  } & Record<string, unknown> | null;
  classes: ClassRecord[];
  classId: string | null;
  students: StudentRecord[];
  currentId: string | null;
  drafts: Record<string, { current?: string | null } | undefined>;
  rosterSort?: 'no' | 'name';
  onb: OnboardingState;
  rosterEdit: RosterEdit | null;
  renameOf: { kind: string; id: string } | null;
}

export interface ClassDeps {
  client: CommandClient;
  get(): ClassStoreFields;
  set(fields: Partial<ClassStoreFields> & Record<string, unknown>): void;
  notify(message: string): void;
  notifyError(message: string): void;
  reportError(error: unknown): void;
  isAiWorking(): boolean;
  openClass(classId: string, studentId?: string | null): Promise<void>;
  openSheet(name: string, fields?: Record<string, unknown>): void;
  closeSheet(force?: boolean): void;
  /** Saves workbench changes over the saved settings (the settings actions' `saveWorkbench`). */
  saveWorkbench(changes: Record<string, unknown>): Promise<void>;
  /** Writes text to the clipboard; false when the clipboard refused. */
  writeClipboard(text: string): Promise<boolean>;
}

const META_FIELDS = ['id', 'createdAt', 'updatedAt', 'rev', 'updatedBy', 'deletedAt'] as const;

/** A class record as class_save takes it back: without its record metadata. */
export function classFields(record: ClassRecord): Omit<ClassRecord, (typeof META_FIELDS)[number]> {
  const copy: Record<string, unknown> = { ...record };
  for (const field of META_FIELDS) delete copy[field];
  return copy as Omit<ClassRecord, (typeof META_FIELDS)[number]>;
}

export function openClassRecord(fields: ClassStoreFields): ClassRecord | null {
  return fields.classes.find((c) => c.id === fields.classId) ?? null;
}
