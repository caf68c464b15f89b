// The typed command map: for every command the page calls, the arguments it sends (the JSON
// object of POST /invoke/<name>) and the answer it reads. The client's methods take their types
// from here, so a call site can neither send another shape nor pick its own answer type. An
// answer the page does not read yet is `unknown`; it gets its type with the screen that reads it.
import type { LintRuleSet } from '../lib/lint';
import type { ChatAgentAnswer, ChatTurnAnswer, DraftWriteAnswer } from './answers';
import type { CommandName } from './commandNames';
import type {
  AiLogLine,
  AppInfo,
  BackupAnswer,
  CatalogSection,
  ChatMemory,
  ChatRecord,
  ChatSaveInput,
  ChatSummary,
  ChatTarget,
  ClassInput,
  ClassLevel,
  ClassRecord,
  ConnectDone,
  DraftKey,
  DraftRecord,
  DraftSaveInput,
  DraftSentence,
  DesktopStatus,
  ExportAnswer,
  MaterialPreview,
  MaterialRecord,
  MemoSaved,
  PickedFile,
  NoteInput,
  NoteRecord,
  ProviderStatus,
  RosterImportAnswer,
  RosterRow,
  SettingsRecord,
  SetupRun,
  StudentInput,
  StudentRecord,
  UpdateCheckAnswer,
  UpdateInfo,
  WindowsInfo,
} from './records';

type Obj = Record<string, unknown>;
type Command<Args, Answer> = { args: Args; answer: Answer };
type NoArgs<Answer = unknown> = Command<undefined, Answer>;
type Input<Value, Answer = unknown> = Command<{ input: Value }, Answer>;
type ById<Answer = unknown> = Command<{ id: string }, Answer>;
type Query<Filter, Answer> = Command<{ query?: Filter }, Answer>;

export type FolderName = 'dataDir' | 'backupDir' | 'logDir';

export interface StudentFilter {
  classId?: string;
}
export interface RecordFilter {
  classId?: string;
  studentId?: string;
}

// Prepared AI requests. A request is prepared (masked, sealed and kept by the core, nothing
// sent), then either copied for an AI site and its answer pasted back (mode "roundtrip") or run
// at once by a provider (mode "sync"); the answer comes back with the names restored. Their
// failures are the AI error value (errors.ts).
export type ProviderId = 'claude-cli' | 'codex-cli' | 'gemini-api' | 'openai-compat' | 'clipboard';

export interface AiWarning {
  code: string;
  message: string;
}

/** One masked name: the original stays in the page, only the placeholder leaves the PC. */
export interface Replacement {
  kind: string;
  original: string;
  placeholder: string;
  count: number;
}

export interface PreparedRequest {
  requestId: string;
  providerId: ProviderId;
  mode: 'roundtrip' | 'sync';
  nonce: string;
  /** Exactly the text that goes out. */
  scrubbedPreview: string;
  replacements: Replacement[];
  warnings: AiWarning[];
  promptHash?: string;
  expiresAt?: string;
}

export interface AiRequestOptions {
  model?: string;
}

export interface DraftPrepareInput {
  studentId: string;
  sectionKey: string;
  classId?: string;
  providerId: ProviderId;
  skeleton?: string;
  regenerate?: boolean;
  excludedNoteIds?: string[];
  previous?: string[];
  options?: AiRequestOptions;
}

export interface DraftCandidate {
  focus: string;
  skeleton: string;
  sentences: DraftSentence[];
  insufficient: boolean;
}

export interface AiRunResult {
  requestId: string;
  text: string;
  warnings: AiWarning[];
  durationMs: number;
  providerId: ProviderId;
  model?: string;
  otherStudents?: string[];
  stage?: string;
  candidates?: DraftCandidate[];
  [more: string]: unknown;
}

export interface CheckInput {
  studentId: string;
  sectionKey: string;
  classId?: string;
  candidate: DraftCandidate;
  evidenceNoteIds: string[];
  mode?: 'draft' | 'polish' | 'stored';
}

export interface CheckIssue {
  code: string;
  severity: 'error' | 'warn';
  sentence?: number;
  message: string;
  terms?: string[];
  [more: string]: unknown;
}

export interface DraftCheck {
  issues: CheckIssue[];
  errors: number;
  warnings: number;
  bytes: number;
  limitBytes: number;
  [more: string]: unknown;
}

export type AiProgressPhase = 'starting' | 'running' | 'parsing' | 'done' | 'failed' | 'cancelled';

/** "ai:progress": sent to every window for every run; told apart by `requestId`. */
export interface AiProgress {
  requestId: string;
  phase: AiProgressPhase;
  elapsedMs: number;
  message?: string;
}

type ByRequest<Answer> = Command<{ requestId: string }, Answer>;

export interface PreparedRequestCommands {
  ai_draft_prepare: Input<DraftPrepareInput, { prepared: PreparedRequest; plan: unknown }>;
  ai_clipboard_send: Command<{ requestId: string; openSite: boolean }, null>;
  ai_clipboard_paste: Command<{ requestId: string; acceptWithoutMarkers?: boolean }, AiRunResult>;
  ai_run: ByRequest<AiRunResult>;
  ai_cancel: ByRequest<null>;
  ai_check: Input<CheckInput, DraftCheck>;
}

// The AI exchanges of a conversation. Their answers are what the readers of answers.ts make of
// the core's; their failures are the AI error value.
export interface ChatTurnInput {
  target: ChatTarget;
  teacherMessage: string;
  attachedFileIds?: string[];
}

export interface ChatAgentInput extends ChatTurnInput {
  /** Lets a tool-using AI search the web (general conversations only). */
  web?: boolean;
}

/** A filled copy of a read NEIS workbook: the texts go into the area's column of the rows. */
export interface NeisFillInput {
  source: string;
  dest: string;
  kind: string;
  cells: Array<{ row: number; text: string }>;
}

export interface DraftWriteInput {
  studentId: string;
  sectionKey: string;
  mode: 'new' | 'again' | 'edit' | 'shorter';
  instruction?: string;
  batch?: boolean;
  chatId?: string;
  classId?: string;
  targetBytes?: number;
  /** The text the teacher chose to start from. */
  basis?: string;
}

export interface CommandMap extends PreparedRequestCommands {
  settings_get: NoArgs<SettingsRecord>;
  class_list: NoArgs<ClassRecord[]>;
  sections_list: NoArgs<CatalogSection[]>;
  lint_rules: NoArgs<LintRuleSet | null>;
  ai_usage_refresh: NoArgs<ProviderStatus[]>;
  ai_usage_check_claude: NoArgs<ProviderStatus[]>;
  ai_windows_info: NoArgs<WindowsInfo | null>;
  backup_now: NoArgs<BackupAnswer>;
  app_info: NoArgs<AppInfo>;
  update_check: NoArgs<UpdateCheckAnswer>;
  update_status: NoArgs<UpdateInfo | null>;
  update_install: NoArgs<null>;
  upload_begin: NoArgs<string>;
  /** Empty when the teacher closed the dialog. */
  files_pick: NoArgs<PickedFile[]>;
  file_list: NoArgs<MaterialRecord[]>;
  ocr_available: NoArgs<boolean>;
  scan_status: NoArgs;
  desktop_status: NoArgs<DesktopStatus>;
  // The mode switches answer once the program's restart is arranged.
  trial_open: NoArgs<null>;
  trial_leave: NoArgs<null>;
  trial_reset: NoArgs<null>;

  class_save: Input<ClassInput, ClassRecord>;
  student_save: Input<StudentInput, StudentRecord>;
  roster_import_rows: Input<{ classId: string; schoolYear: number; rows: RosterRow[] }, RosterImportAnswer>;
  note_save: Input<NoteInput, NoteRecord>;
  draft_save: Input<DraftSaveInput, DraftRecord>;
  draft_restore_version: Input<{ draftId: string; versionId: string }, DraftRecord>;
  export_zip: Input<{ path: string }, ExportAnswer>;
  import_zip: Input<Obj>;
  neis_fill: Input<NeisFillInput, { filled: number; skipped: number }>;
  chat_save: Input<ChatSaveInput>;
  chat_turn: Input<ChatTurnInput, ChatTurnAnswer>;
  draft_write: Input<DraftWriteInput, DraftWriteAnswer>;
  chat_update: Input<{ id: string; title?: string; pinned?: boolean }, ChatSummary>;
  /** `files`: what becomes of the files the conversation brought in. */
  chat_delete: Input<{ id: string; files: 'move' | 'delete' }, null>;
  chat_rules_save: Input<{ target: ChatTarget; rules: string[] }, ChatMemory>;
  chat_agent: Input<ChatAgentInput, ChatAgentAnswer>;
  material_transcribe: Input<Obj>;
  file_move: Input<Obj>;
  file_rename: Input<Obj>;
  file_restore: Input<Obj>;
  file_export: Input<Obj>;
  file_from_text: Input<Obj>;
  scan_start: Input<Obj>;
  scan_page: Input<Obj>;
  scan_finish: Input<Obj>;
  scan_choose: Input<Obj>;
  scan_mark: Input<Obj>;
  scan_preview: Input<Obj>;
  scan_confirm: Input<Obj>;
  /** True when the window is full screen after a `fullscreen`. */
  window_control: Input<{ action: 'quit' | 'fullscreen' | 'zoom' | 'print'; scale?: number }, boolean>;

  class_get: ById<ClassRecord>;
  class_delete: ById<null>;
  student_get: ById<StudentRecord>;
  student_delete: ById<null>;
  note_delete: ById<null>;
  file_open: ById;
  material_text: ById<string>;
  material_delete: ById;
  scan_result: ById;
  scan_stop: ById;

  student_list: Query<StudentFilter, StudentRecord[]>;
  note_list: Query<RecordFilter, NoteRecord[]>;
  draft_list: Query<RecordFilter, DraftRecord[]>;
  ai_log_list: Command<{ query: { month: string } }, AiLogLine[]>;

  draft_get: Command<{ key: DraftKey }, DraftRecord | null>;
  chat_get: Command<{ target: ChatTarget }, ChatRecord | null>;
  /** True when memory was folded. */
  chat_compact: Command<{ target: ChatTarget }, boolean | { compacted: boolean; warnings: AiWarning[] }>;
  chat_memory: Command<{ target: ChatTarget }, ChatMemory>;
  open_path: Command<{ target: FolderName }, null>;
  settings_set: Command<{ next: SettingsRecord }, SettingsRecord>;
  log_frontend: Command<{ entry: { level: string; message: string } }, unknown>;
  neis_read: Command<{ path: string }, unknown>;
  chat_list: Command<{ classId?: string | null }, ChatSummary[]>;
  material_list: Command<{ classId?: string | null }, MaterialRecord[]>;
  chat_cancel: Command<{ targetKey: string }, null>;
  class_levels_set: Command<{ classId: string; studentIds: string[]; level?: ClassLevel | null }, ClassRecord>;
  ai_provider_status: Command<{ refresh?: boolean }, ProviderStatus[]>;
  ai_set_secret: Command<{ providerId: string; key: string | null }, null>;
  // The setup goes on in the core; its steps come as "ai:setup" events.
  ai_setup_start: Command<{ provider: string }, null>;
  ai_setup_cancel: Command<{ provider: string }, boolean>;
  ai_setup_send: Command<{ provider: string; code: string | null; deviceAuth: true | null }, null>;
  memo_close: Command<{ saved: MemoSaved | null }, null>;
  material_add: Command<{ input: Obj; upload: unknown; personal: unknown }, MaterialRecord>;
  upload_discard: Command<{ token: string }, unknown>;
  // The two range commands answer raw bytes; upload_chunk sends raw bytes (x-token, x-offset).
  upload_range: Command<{ token: string; offset: number; length: number }, ArrayBuffer>;
  material_range: Command<{ id: string; offset: number; length: number }, ArrayBuffer>;
  file_set_personal: Command<{ id: string; personal: boolean }, unknown>;
  material_preview: Command<{ id: string; target: Obj }, MaterialPreview>;
  upload_chunk: Command<{ token: string; offset: number }, unknown>;
}

export type CommandArgs<N extends CommandName> = CommandMap[N]['args'];
export type CommandAnswer<N extends CommandName> = CommandMap[N]['answer'];

// The map names exactly the commands of the closed name list: a name missing on either side
// fails to compile here.
type SameKeys<A, B> = [Exclude<keyof A, B>, Exclude<B, keyof A>] extends [never, never] ? true : false;
const mapCoversNames: SameKeys<CommandMap, CommandName> = true;
void mapCoversNames;

/** The payload of each page event. */
export interface EventMap {
  'chat:progress': unknown;
  'ai:connect-done': ConnectDone | null;
  'ai:setup': SetupRun | null;
  'memo:saved': MemoSaved | null;
  'memo:shown': undefined;
  'settings:changed': SettingsRecord;
  'app:quit-requested': undefined;
  'update:ready': UpdateInfo | null;
  'ai:progress': AiProgress;
}
