// The main store's shape: every field with its value at start, and the environment the actions
// run in (the command client, page storage, clock, random bytes, window title). The actions
// live in one module per area (notices, sheets, saves, boot, classes, conversations) and are
// put together in index.ts.
import type { CommandClient } from './bridge/client';
import type { CompiledLintRuleSet } from './lib/lint';
import type { KeyValueStorage } from './lib/pageStorage';
import { readDismissedAsks } from './lib/pageStorage';
import { BUILT_IN_SECTIONS } from './lib/sections';
import type {
  BusyEntry, ChatSummary, ClassRecord, Conversation, DraftRecord, NoteRecord, Notice,
  SectionInfo, SectionKey, SheetName, StudentRecord,
} from './bridge/records';

export interface PageEnv {
  client: CommandClient;
  storage: KeyValueStorage | null;
  now: () => number;
  randomBytes: (n: number) => Uint8Array;
  setTitle: (title: string) => void;
  // Takes the focus off the focused element before pending saves run (the field's own save on
  // blur then happens first).
  blurActive: () => void;
}

export interface PageData {
  booted: boolean;
  bootError: string | null;
  settings: Record<string, unknown> | null;
  sections: Record<SectionKey, SectionInfo>;
  rules: CompiledLintRuleSet | null;
  providers: unknown[];
  app: Record<string, unknown> | null;
  update: unknown;
  updateReady: Record<string, unknown> | null;
  updateInstalling: boolean;
  classes: ClassRecord[];
  classBans: Record<string, string>;
  classId: string | null;
  students: StudentRecord[];
  notes: NoteRecord[];
  drafts: Record<string, DraftRecord>;
  materials: Array<Record<string, unknown>>;
  texts: Record<string, string>;
  reading: unknown[];
  convs: Record<string, Conversation>;
  chats: ChatSummary[];
  active: Record<string, string>;
  roomChat: string | null;
  generalChat: string | null;
  startSec: string | null;
  renaming: string | null;
  deleting: string | null;
  renameOf: { kind: 'class' | 'file' | 'folder'; id: string } | null;
  files: Array<Record<string, unknown>>;
  rightTab: 'record' | 'shelf';
  openFolders: string[];
  webOn: boolean;
  msgFilter: 'all' | 'draft' | 'question' | 'file' | 'memo';
  listFilter: { kind: 'all' | 'student' | 'general'; sec: string | null; query: string };
  view: 'student' | 'room' | 'general';
  currentId: string | null;
  busy: Record<string, BusyEntry>;
  attach: Record<string, string[]>;
  editing: { studentId: string; sec: string } | null;
  panelSec: string | null;
  secFlash: string | null;
  draftJump: string | null;
  foldOpen: string[];
  panelOpen: boolean;
  panelHidden: boolean;
  factsOpen: boolean;
  menu: boolean;
  sheet: SheetName | null;
  settingsFocus: string | null;
  onb: { step: string; reconnect?: boolean; kind?: string; [more: string]: unknown };
  fileId: string | null;
  fileFind: string;
  copyText: string;
  batch: { running?: boolean; [more: string]: unknown } | null;
  neis: unknown;
  toast: Notice | null;
  memoOpen: boolean;
  memoSeed: string;
  ctxMenu: { x: number; y: number; target: unknown } | null;
  rosterEdit: { mode: 'add' | 'rename' | 'remove'; studentId?: string } | null;
  personalAsk: unknown;
  sendFails: Record<string, { text: string; att: string[] }>;
  viewTabs: unknown[];
  viewOn: string | null;
  dismissedAsks: string[];
  agentOff: boolean;
  jobRunning: string | null;
  aiReads: Record<string, { running: boolean; note?: string }>;
  consentIds: string[];
  imgConsent: Record<string, boolean>;
  ocr: boolean;
  connecting: unknown;
  setup: Record<string, unknown>;
  fileSort: 'added' | 'name';
  rosterSort: 'no' | 'name';
  studentInfo: string | null;
  searchSeed: string;
  confirm: { title: string; body: string; ok: string; run: () => void } | null;
}

export function initialData(storage: KeyValueStorage | null): PageData {
  return {
    booted: false, bootError: null, settings: null, sections: { ...BUILT_IN_SECTIONS },
    rules: null, providers: [], app: null, update: null, updateReady: null,
    updateInstalling: false, classes: [], classBans: {}, classId: null, students: [], notes: [],
    drafts: {}, materials: [], texts: {}, reading: [], convs: {}, chats: [], active: {},
    roomChat: null, generalChat: null, startSec: null, renaming: null, deleting: null,
    renameOf: null, files: [], rightTab: 'record', openFolders: [], webOn: true,
    msgFilter: 'all', listFilter: { kind: 'all', sec: null, query: '' }, view: 'student',
    currentId: null, busy: {}, attach: {}, editing: null, panelSec: null, secFlash: null,
    draftJump: null, foldOpen: [], panelOpen: false, panelHidden: false, factsOpen: false,
    menu: false, sheet: null, settingsFocus: null, onb: { step: 'ai' }, fileId: null,
    fileFind: '', copyText: '', batch: null, neis: null, toast: null, memoOpen: false,
    memoSeed: '', ctxMenu: null, rosterEdit: null, personalAsk: null, sendFails: {},
    viewTabs: [], viewOn: null, dismissedAsks: readDismissedAsks(storage), agentOff: false,
    jobRunning: null, aiReads: {}, consentIds: [], imgConsent: {}, ocr: false, connecting: null,
    setup: {}, fileSort: 'added', rosterSort: 'no', studentInfo: null, searchSeed: '',
    confirm: null,
  };
}

type Setter<S> = (partial: Partial<S> | ((state: S) => Partial<S>)) => void;
export type SliceContext<S> = { set: Setter<S>; get: () => S; env: PageEnv };
