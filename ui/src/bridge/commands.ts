// The typed command map: for every command the page calls, the arguments it sends (the JSON
// object of POST /invoke/<name>) and the answer it reads. The client's methods take their types
// from here, so a call site can neither send another shape nor pick its own answer type. An
// answer the page does not read yet is `unknown`; it gets its type with the screen that reads it.
import type { LintRuleSet } from '../lib/lint';
import type { CommandName } from './commandNames';
import type {
  AppInfo,
  BackupAnswer,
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
  MaterialRecord,
  MemoSaved,
  NoteInput,
  NoteRecord,
  ProviderStatus,
  RosterImportAnswer,
  RosterRow,
  SettingsRecord,
  SetupRun,
  StudentInput,
  StudentRecord,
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

export interface CommandMap {
  settings_get: NoArgs<SettingsRecord>;
  class_list: NoArgs<ClassRecord[]>;
  // The catalog's sections, read defensively by sectionsFromCatalog.
  sections_list: NoArgs<unknown>;
  lint_rules: NoArgs<LintRuleSet | null>;
  ai_usage_refresh: NoArgs<ProviderStatus[]>;
  ai_usage_check_claude: NoArgs<ProviderStatus[]>;
  ai_windows_info: NoArgs<WindowsInfo | null>;
  backup_now: NoArgs<BackupAnswer>;
  app_info: NoArgs<AppInfo>;
  update_check: NoArgs;
  update_status: NoArgs<UpdateInfo | null>;
  update_install: NoArgs;
  upload_begin: NoArgs;
  files_pick: NoArgs;
  file_list: NoArgs;
  ocr_available: NoArgs<boolean>;
  scan_status: NoArgs;
  desktop_status: NoArgs;
  trial_open: NoArgs;
  trial_leave: NoArgs;
  trial_reset: NoArgs;

  class_save: Input<ClassInput, ClassRecord>;
  student_save: Input<StudentInput, StudentRecord>;
  roster_import_rows: Input<{ classId: string; schoolYear: number; rows: RosterRow[] }, RosterImportAnswer>;
  note_save: Input<NoteInput, NoteRecord>;
  draft_save: Input<DraftSaveInput, DraftRecord>;
  draft_restore_version: Input<{ draftId: string; versionId: string }, DraftRecord>;
  export_zip: Input<Obj>;
  import_zip: Input<Obj>;
  neis_fill: Input<Obj>;
  chat_save: Input<ChatSaveInput>;
  chat_turn: Input<Obj>;
  draft_write: Input<Obj>;
  chat_update: Input<Obj>;
  chat_delete: Input<Obj>;
  chat_rules_save: Input<Obj>;
  chat_agent: Input<Obj>;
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
  window_control: Input<Obj>;

  class_get: ById<ClassRecord>;
  class_delete: ById;
  student_get: ById<StudentRecord>;
  student_delete: ById;
  note_delete: ById;
  file_open: ById;
  material_text: ById<string>;
  material_delete: ById;
  scan_result: ById;
  scan_stop: ById;

  student_list: Query<StudentFilter, StudentRecord[]>;
  note_list: Query<RecordFilter, NoteRecord[]>;
  draft_list: Query<RecordFilter, DraftRecord[]>;
  ai_log_list: Query<Obj, unknown>;

  draft_get: Command<{ key: DraftKey }, DraftRecord | null>;
  chat_get: Command<{ target: ChatTarget }, ChatRecord | null>;
  chat_compact: Command<{ target: ChatTarget }, unknown>;
  chat_memory: Command<{ target: ChatTarget }, unknown>;
  open_path: Command<{ target: FolderName }, unknown>;
  settings_set: Command<{ next: SettingsRecord }, SettingsRecord>;
  log_frontend: Command<{ entry: { level: string; message: string } }, unknown>;
  neis_read: Command<{ path: string }, unknown>;
  chat_list: Command<{ classId?: string | null }, ChatSummary[]>;
  material_list: Command<{ classId?: string | null }, MaterialRecord[]>;
  chat_cancel: Command<{ targetKey: string }, unknown>;
  class_levels_set: Command<{ classId: string; studentIds: string[]; level?: ClassLevel | null }, ClassRecord>;
  ai_provider_status: Command<{ refresh?: boolean }, ProviderStatus[]>;
  ai_set_secret: Command<{ providerId: string; key: string | null }, unknown>;
  ai_setup_start: Command<{ provider: string }, unknown>;
  ai_setup_cancel: Command<{ provider: string }, boolean>;
  ai_setup_send: Command<{ provider: string; code: string | null; deviceAuth: true | null }, unknown>;
  memo_close: Command<{ saved: MemoSaved | null }, unknown>;
  material_add: Command<{ input: Obj; upload: unknown; personal: unknown }, unknown>;
  upload_discard: Command<{ token: string }, unknown>;
  // The two range commands answer raw bytes; upload_chunk sends raw bytes (x-token, x-offset).
  upload_range: Command<{ token: string; offset: number; length: number }, ArrayBuffer>;
  material_range: Command<{ id: string; offset: number; length: number }, ArrayBuffer>;
  file_set_personal: Command<{ id: string; personal: boolean }, unknown>;
  material_preview: Command<{ id: string; target: Obj }, unknown>;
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
}
