// The records the core sends and takes, as the page reads them: only the fields the page uses are
// named; an index signature marks a record whose other fields the page hands back unchanged.

export type ClassKind = 'homeroom' | 'subject' | 'club';

export type SectionKey = 'behavior' | 'autonomy' | 'career' | 'club' | 'subject_detail';

export type ClassLevel = 'basic' | 'growth' | 'strength' | 'outstanding';

export interface RecordMeta {
  createdAt?: string;
  updatedAt?: string;
  rev?: number;
  updatedBy?: string;
  deletedAt?: string;
}

export interface ClassRecord extends RecordMeta {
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
}

/** A class as class_save takes it: without its record metadata; an id (with the revision the
 *  page last read) saves over an existing class. */
export type ClassInput = Omit<ClassRecord, 'id' | keyof RecordMeta> & { id?: string; expectedRev?: number };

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

export interface StudentInput {
  id: string;
  expectedRev?: number;
  name: string;
  schoolYear: number;
  grade: number;
  ban: number;
  no: number;
}

/** One pasted roster line as roster_import_rows takes it. */
export interface RosterRow {
  grade: number;
  ban: number;
  no: number;
  name: string;
}

export interface RosterImportAnswer {
  created: number;
  updated: number;
  renamed: number;
  skipped: number;
  duplicateKeys: string[];
  conflicts?: string[];
  students: StudentRecord[];
}

export interface NoteRecord {
  id: string;
  studentId?: string;
  classId?: string | null;
  sectionKeys?: string[] | null;
  domain?: string | null;
  [more: string]: unknown;
}

export interface NoteInput {
  studentId: string;
  /** Set for a note of a subject class. */
  classId?: string;
  date: string;
  domain: string;
  activity: string;
  evidence: string;
  tags: string[];
  sectionKeys: string[];
}

export type DraftSource = 'ai' | 'manual' | 'import';

export interface DraftAsk {
  text: string;
  options?: string[];
}

export interface DraftVersion {
  id: string;
  at: string;
  text: string;
  source: DraftSource | string;
  thread?: string;
  short?: string;
  ask?: DraftAsk[];
  target?: number;
}

/** A record draft; draft_list answers it without its versions. */
export interface DraftRecord extends RecordMeta {
  id: string;
  studentId: string;
  sectionKey: string;
  classId?: string | null;
  current?: string | null;
  updatedAt?: string;
  versions?: DraftVersion[];
}

export interface DraftKey {
  studentId: string;
  sectionKey: string;
  classId?: string;
}

export interface DraftSaveInput extends DraftKey {
  /** The revision the page last read; the core refuses the save when the draft changed since. */
  expectedRev?: number;
  text: string;
  source: DraftSource;
  snapshot: boolean;
  /** An AI version: the prepared request it came from, its sentences and skeleton. */
  aiRequestId?: string;
  sentences?: DraftSentence[];
  skeleton?: string;
}

/** One sentence of an AI draft with the evidence it rests on ("E3") and those notes' ids. */
export interface DraftSentence {
  text: string;
  evidence: string[];
  noteIds?: string[];
}

/** Where a file lies: the shared folder, a class's folder or a conversation's. */
export type FileFolder = { kind: 'shared' } | { kind: 'class'; classId: string } | { kind: 'chat'; chatId: string };

export interface FileVersion {
  n: number;
  at?: string;
  label?: string;
  ext?: string;
  size?: number;
}

export interface MaterialRecord {
  id: string;
  /** "" for a file outside every class folder. */
  classId?: string;
  name?: string;
  kind?: string;
  size?: number;
  pages?: number;
  status?: string;
  note?: string;
  scan?: 'image' | 'scan';
  aiRead?: boolean;
  readUpTo?: number;
  textLength?: number;
  example?: boolean;
  /** Absent for a file of its class's folder. */
  folder?: FileFolder;
  versions?: FileVersion[];
  personal?: boolean;
  createdAt?: string;
  [more: string]: unknown;
}

/** A file the core's file dialog picked and holds as an upload. */
export interface PickedFile {
  token: string;
  name: string;
  size: number;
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
  sectionKey?: string;
  versionId?: string;
  job?: { id?: string; status?: string; current?: unknown; [more: string]: unknown };
  [more: string]: unknown;
}

export type ChatProfile = Record<string, unknown>;

/** A conversation as chat_get answers it and chat_save takes it (`idk` is its count of
 *  questions the teacher could not answer). */
export interface ChatRecord {
  messages?: ChatMessage[];
  profile?: ChatProfile | null;
  idk?: number;
}

export interface ChatSaveInput {
  target: ChatTarget;
  messages: ChatMessage[];
  profile: ChatProfile | null;
  idk: number;
}

/** The settings' `workbench` block: the page's own preferences. */
export interface WorkbenchBlock {
  model?: string;
  lowfx?: boolean;
  showSent?: boolean;
  guided?: boolean;
  closeToTray?: boolean;
  memoShortcut?: string;
  trayHinted?: boolean;
  picks?: Record<string, unknown>;
  zoom?: number;
  autoUpdate?: boolean;
  [more: string]: unknown;
}

export interface SettingsRecord {
  schemaVersion?: number;
  ai?: { defaultProvider?: string; extraScrubTerms?: unknown; [more: string]: unknown };
  profile?: { schoolYear?: number; schoolName?: unknown; [more: string]: unknown };
  workbench?: WorkbenchBlock;
  [more: string]: unknown;
}

export interface AppInfo {
  version?: string;
  dataDir?: string;
  backupDir?: string;
  logDir?: string;
  trial?: boolean;
  trialExports?: string;
  trialSamples?: string;
  [more: string]: unknown;
}

/** A prepared update (update_status, "update:ready"). */
export interface UpdateInfo {
  version?: string;
  notes?: string;
  required?: boolean;
  [more: string]: unknown;
}

export interface BackupAnswer {
  fileName: string;
}

/** The "memo:saved" event: the quick memo window saved notes of these students. */
export interface MemoSaved {
  classId?: string;
  studentIds?: string[];
}

// The AI connection's records: one provider's status (ai_provider_status and the two usage
// commands answer the list), the setup run's event, the closed login window and the Windows note.
export interface ProviderProblem {
  code?: string;
  message?: string;
  helpSteps?: string[];
  helpUrl?: string;
  [more: string]: unknown;
}

export interface ProviderModel {
  id: string;
  label?: string;
  free?: boolean;
  images?: boolean;
  efforts?: string[];
}

export interface UsageWindow {
  minutes?: number;
  usedPercent?: number;
  resetsAt?: string;
}

export interface UsageCredits {
  usedCents?: number;
  limitCents?: number;
  remainingCents?: number;
}

export interface ProviderUsage {
  checkedAt?: string;
  windows?: UsageWindow[];
  credits?: UsageCredits;
}

export interface ProviderStatus {
  id: string;
  name?: string;
  installed?: boolean;
  loggedIn?: boolean;
  hasKey?: boolean;
  version?: string;
  account?: string;
  plan?: string;
  models?: ProviderModel[];
  problem?: ProviderProblem;
  free?: boolean;
  usage?: ProviderUsage;
  usageUrl?: string;
  readsImages?: boolean;
  imageNote?: string;
  [more: string]: unknown;
}

export type SetupStage =
  'checking' | 'installing' | 'loginOpened' | 'needCode' | 'deviceCode' | 'cancelled' | 'done' | 'failed';

/** The "ai:setup" event: the last step of a provider's setup run, as the core sent it. */
export interface SetupRun {
  provider: string;
  stage: SetupStage;
  message?: string;
  percent?: unknown;
  url?: string;
  code?: string;
  failure?: string;
  domains?: string[];
  window?: boolean;
  method?: string;
  plan?: string;
  detail?: string;
}

/** The "ai:connect-done" event: a login or install window of the core has closed. */
export interface ConnectDone {
  provider?: string;
  action?: string;
  ok?: boolean;
}

export interface WindowsInfo {
  build?: number;
  ubr?: number;
  codexNote?: string;
}

/** What update_check answers: the running version, the newest one and what became of it. */
export interface UpdateCheckAnswer {
  current: string;
  latest?: string;
  available: boolean;
  notes?: string;
  required?: boolean;
  ready?: boolean;
  checkedAt: string;
  problem?: string;
}

/** What desktop_status answers: the memo shortcut and why it could not be bound, if it could not. */
export interface DesktopStatus {
  shortcut: string;
  shortcutError?: string;
}

/** What export_zip answers: where the archive went, its size and what it holds. */
export interface ExportAnswer {
  path: string;
  sizeBytes: number;
  counts: { classes?: number; students?: number; notes?: number; [more: string]: number | undefined };
}

/** A conversation's memory as chat_memory and chat_rules_save answer it. */
export interface ChatMemory {
  summary: string;
  summaryThrough?: string;
  rules: string[];
  rulesThrough?: string;
  masked?: boolean;
}

/** One line of the monthly AI usage log (ai_log_list). */
export interface AiLogLine {
  at: string;
  requestId: string;
  providerId: string;
  model?: string;
  sectionKey: string;
  studentId: string;
  classId?: string;
  status: string;
  replacementCount: number;
  durationMs?: number;
  [more: string]: unknown;
}

/** One record section of the catalog (sections_list), read defensively by sectionsFromCatalog. */
export interface CatalogSection {
  key?: unknown;
  label?: unknown;
  limit?: { bytes?: unknown };
  budgetGroup?: { key?: unknown; subjects?: unknown; note?: unknown } | null;
  [more: string]: unknown;
}

/** What an AI would receive of a stored text for a chat target. */
export interface MaterialPreview {
  raw: string;
  scrubbed: string;
  hidden: number;
}
