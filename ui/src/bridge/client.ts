// The command client: one method per command the page calls (the camelCase form of the
// command's name) and one registration method per event it listens to. Argument and answer types
// come from the command map (commands.ts). Every method is exactly one request: no timeout,
// retry, queue or cache. Results and failures are handed back as the core sent them; callers
// normalise failures with normalizeError.
import { readChatAgent, readChatCompactAnswer, readChatTurn, readDraftWrite } from './answers';
import type { CommandAnswer, CommandArgs, CommandMap, EventMap, FolderName } from './commands';
import { PAGE_EVENTS, type CommandName } from './commandNames';
import type { Transport } from './transport';

type Args = Record<string, unknown>;
type Obj = Record<string, unknown>;
export type ListenerHandle = () => void;
export type { FolderName };

type NoArgCommand = { [N in CommandName]: CommandArgs<N> extends undefined ? N : never }[CommandName];
type InputCommand = { [N in CommandName]: CommandArgs<N> extends { input: unknown } ? N : never }[CommandName];
type IdCommand = { [N in CommandName]: CommandArgs<N> extends { id: string } ? N : never }[CommandName];
type QueryCommand = { [N in CommandName]: CommandArgs<N> extends { query?: unknown } ? N : never }[CommandName];
type InputOf<N extends InputCommand> = CommandMap[N]['args'] extends { input: infer V } ? V : never;
type QueryOf<N extends QueryCommand> = CommandMap[N]['args'] extends { query?: infer F } ? F : never;

// Absent page-side fields are left out of the arguments, never sent as null.
function present(fields: Args): Args {
  const out: Args = {};
  for (const [key, value] of Object.entries(fields)) if (value !== undefined) out[key] = value;
  return out;
}

export function createClient(transport: Transport) {
  function call<N extends CommandName>(name: N, ...args: CommandArgs<N> extends undefined ? [] : [CommandArgs<N>]) {
    const [given] = args as [Args | undefined];
    const sent = given === undefined ? transport.invoke(name) : transport.invoke(name, present(given));
    return sent as Promise<CommandAnswer<N>>;
  }
  // The same call for the argument shapes the helpers below build from their parameters.
  const send = <N extends CommandName>(name: N, args: Args) =>
    transport.invoke(name, present(args)) as Promise<CommandAnswer<N>>;
  const none =
    <N extends NoArgCommand>(name: N) =>
    () =>
      transport.invoke(name) as Promise<CommandAnswer<N>>;
  const input =
    <N extends InputCommand>(name: N) =>
    (value: InputOf<N>) =>
      send(name, { input: value });
  const byId =
    <N extends IdCommand>(name: N) =>
    (id: string) =>
      send(name, { id });
  const query =
    <N extends QueryCommand>(name: N) =>
    (filter?: QueryOf<N>) =>
      send(name, filter === undefined ? {} : { query: filter });

  // The handle exists before the registration completes; called early, it removes the listener
  // as soon as the registration is in place, so no handler is ever left behind.
  const listen = (event: string, handler: (payload: unknown) => void): ListenerHandle => {
    let removed = false;
    let remove: (() => void) | null = null;
    transport.listen(event, handler).then(
      (unlisten) => {
        if (removed) unlisten();
        else remove = unlisten;
      },
      () => undefined, // the page works on without this event
    );
    return () => {
      removed = true;
      if (remove) {
        remove();
        remove = null;
      }
    };
  };
  const withPayload =
    <E extends keyof EventMap>(event: E) =>
    (handler: (payload: EventMap[E]) => void) =>
      listen(event, (payload) => handler(payload as EventMap[E]));
  const withoutPayload = (event: keyof EventMap) => (handler: () => void) => listen(event, () => handler());

  // The AI exchanges' answers go through their readers (answers.ts) before a caller sees them.
  return {
    settingsGet: none('settings_get'),
    classList: none('class_list'),
    sectionsList: none('sections_list'),
    lintRules: none('lint_rules'),
    aiUsageRefresh: none('ai_usage_refresh'),
    aiUsageCheckClaude: none('ai_usage_check_claude'),
    aiWindowsInfo: none('ai_windows_info'),
    backupNow: none('backup_now'),
    appInfo: none('app_info'),
    updateCheck: none('update_check'),
    updateStatus: none('update_status'),
    updateInstall: none('update_install'),
    uploadBegin: none('upload_begin'),
    filesPick: none('files_pick'),
    fileList: none('file_list'),
    ocrAvailable: none('ocr_available'),
    scanStatus: none('scan_status'),
    desktopStatus: none('desktop_status'),
    trialOpen: none('trial_open'),
    trialLeave: none('trial_leave'),
    trialReset: none('trial_reset'),

    classSave: input('class_save'),
    studentSave: input('student_save'),
    rosterImportRows: input('roster_import_rows'),
    noteSave: input('note_save'),
    draftSave: input('draft_save'),
    draftRestoreVersion: input('draft_restore_version'),
    exportZip: input('export_zip'),
    importZip: input('import_zip'),
    neisFill: input('neis_fill'),
    chatSave: input('chat_save'),
    chatTurn: (value: InputOf<'chat_turn'>) => transport.invoke('chat_turn', { input: value }).then(readChatTurn),
    draftWrite: (value: InputOf<'draft_write'>) =>
      transport.invoke('draft_write', { input: value }).then(readDraftWrite),
    chatUpdate: input('chat_update'),
    chatDelete: input('chat_delete'),
    chatRulesSave: input('chat_rules_save'),
    chatAgent: (value: InputOf<'chat_agent'>) => transport.invoke('chat_agent', { input: value }).then(readChatAgent),
    materialTranscribe: input('material_transcribe'),
    fileMove: input('file_move'),
    fileRename: input('file_rename'),
    fileRestore: input('file_restore'),
    fileExport: input('file_export'),
    fileFromText: input('file_from_text'),
    scanStart: input('scan_start'),
    scanPage: input('scan_page'),
    scanFinish: input('scan_finish'),
    scanChoose: input('scan_choose'),
    scanMark: input('scan_mark'),
    scanPreview: input('scan_preview'),
    scanConfirm: input('scan_confirm'),
    windowControl: input('window_control'),

    classGet: byId('class_get'),
    classDelete: byId('class_delete'),
    studentGet: byId('student_get'),
    studentDelete: byId('student_delete'),
    noteDelete: byId('note_delete'),
    fileOpen: byId('file_open'),
    materialText: byId('material_text'),
    materialDelete: byId('material_delete'),
    scanResult: byId('scan_result'),
    scanStop: byId('scan_stop'),

    studentList: query('student_list'),
    noteList: query('note_list'),
    draftList: query('draft_list'),
    aiLogList: (query: CommandArgs<'ai_log_list'>['query']) => call('ai_log_list', { query }),

    draftGet: (key: CommandArgs<'draft_get'>['key']) => call('draft_get', { key }),
    chatGet: (target: CommandArgs<'chat_get'>['target']) => call('chat_get', { target }),
    chatCompact: (target: CommandArgs<'chat_compact'>['target']) =>
      transport.invoke('chat_compact', { target }).then(readChatCompactAnswer),
    chatMemory: (target: CommandArgs<'chat_memory'>['target']) => call('chat_memory', { target }),
    openPath: (target: FolderName) => call('open_path', { target }),
    settingsSet: (next: CommandArgs<'settings_set'>['next']) => call('settings_set', { next }),
    logFrontend: (entry: { level: string; message: string }) => call('log_frontend', { entry }),
    neisRead: (path: string) => call('neis_read', { path }),
    chatList: (classId?: string | null) => call('chat_list', { classId }),
    materialList: (classId?: string | null) => call('material_list', { classId }),
    chatCancel: (targetKey: string) => call('chat_cancel', { targetKey }),
    classLevelsSet: (classId: string, studentIds: string[], level?: CommandArgs<'class_levels_set'>['level']) =>
      call('class_levels_set', { classId, studentIds, level }),
    aiProviderStatus: (options: { refresh?: boolean }) => call('ai_provider_status', { refresh: options.refresh }),
    aiSetSecret: (providerId: string, key: string) => {
      const trimmed = key.trim();
      return call('ai_set_secret', { providerId, key: trimmed === '' ? null : trimmed });
    },
    aiSetupStart: (provider: string) => call('ai_setup_start', { provider }),
    aiSetupCancel: (provider: string) => call('ai_setup_cancel', { provider }),
    aiSetupSend: (provider: string, answer: { code?: string; deviceAuth?: true }) =>
      call('ai_setup_send', {
        provider,
        code: answer.code ?? null,
        deviceAuth: answer.deviceAuth ?? null,
      }),
    memoClose: (saved: CommandArgs<'memo_close'>['saved']) => call('memo_close', { saved }),
    materialAdd: (value: Obj) => {
      const { upload, personal, ...rest } = value;
      return call('material_add', { input: rest, upload, personal });
    },
    uploadDiscard: (token: string) => call('upload_discard', { token }),
    uploadRange: (token: string, offset: number, length: number) =>
      transport.invokeBytes('upload_range', { token, offset, length }),
    materialRange: (id: string, offset: number, length: number) =>
      transport.invokeBytes('material_range', { id, offset, length }),
    fileSetPersonal: (id: string, personal: boolean) => call('file_set_personal', { id, personal }),
    materialPreview: (id: string, target: Obj) => call('material_preview', { id, target }),
    uploadChunk: (token: string, offset: number, bytes: Uint8Array) =>
      transport.invokeRaw('upload_chunk', bytes, {
        'x-token': token,
        'x-offset': String(offset),
      }) as Promise<CommandAnswer<'upload_chunk'>>,

    // Prepared AI requests. `acceptWithoutMarkers` is sent only once the teacher chose it.
    aiDraftPrepare: input('ai_draft_prepare'),
    aiClipboardSend: (requestId: string, openSite: boolean) => call('ai_clipboard_send', { requestId, openSite }),
    aiClipboardPaste: (requestId: string, acceptWithoutMarkers?: true) =>
      call('ai_clipboard_paste', { requestId, acceptWithoutMarkers }),
    aiRun: (requestId: string) => call('ai_run', { requestId }),
    aiCancel: (requestId: string) => call('ai_cancel', { requestId }),
    aiCheck: input('ai_check'),
    onAiProgress: withPayload(PAGE_EVENTS.aiProgress),

    // The shell's own functions beside the commands (dialogs, the browser opener, the frame).
    shell: {
      dialogOpen: (options: Obj) => transport.invoke('plugin:dialog|open', { options }),
      dialogSave: (options: Obj) => transport.invoke('plugin:dialog|save', { options }),
      openUrl: (url: string) => transport.invoke('plugin:opener|open_url', { url }),
      windowClose: () => transport.invoke('plugin:window|close'),
      windowMinimize: () => transport.invoke('plugin:window|minimize'),
      windowStartDragging: () => transport.invoke('plugin:window|start_dragging'),
      windowToggleMaximize: () => transport.invoke('plugin:window|toggle_maximize'),
    },

    onChatProgress: withPayload(PAGE_EVENTS.chatProgress),
    onAiConnectDone: withPayload(PAGE_EVENTS.aiConnectDone),
    onAiSetup: withPayload(PAGE_EVENTS.aiSetup),
    onMemoSaved: withPayload(PAGE_EVENTS.memoSaved),
    onMemoShown: withoutPayload(PAGE_EVENTS.memoShown),
    onSettingsChanged: withPayload(PAGE_EVENTS.settingsChanged),
    onQuitRequested: withoutPayload(PAGE_EVENTS.quitRequested),
    onUpdateReady: withPayload(PAGE_EVENTS.updateReady),
  };
}

export type CommandClient = ReturnType<typeof createClient>;
