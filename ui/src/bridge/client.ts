// The command client: one method per command the page calls (the camelCase form of the
// command's name) and one registration method per event it listens to. Every method is exactly
// one request: no timeout, retry, queue or cache. Results and failures are handed back as the
// core sent them; callers normalise failures with normalizeError.
import { PAGE_EVENTS, type CommandName } from './commandNames';
import type { Transport } from './transport';

type Args = Record<string, unknown>;
type Obj = Record<string, unknown>;
export type ListenerHandle = () => void;
export type FolderName = 'dataDir' | 'backupDir' | 'logDir';

// Absent page-side fields are left out of the arguments, never sent as null.
function present(fields: Args): Args {
  const out: Args = {};
  for (const [key, value] of Object.entries(fields)) if (value !== undefined) out[key] = value;
  return out;
}

export function createClient(transport: Transport) {
  const call = <T = unknown>(name: CommandName, args?: Args): Promise<T> =>
    (args === undefined ? transport.invoke(name) : transport.invoke(name, present(args))) as Promise<T>;
  const none = (name: CommandName) => <T = unknown>() => call<T>(name);
  const input = (name: CommandName) => <T = unknown>(value: Obj) => call<T>(name, { input: value });
  const byId = (name: CommandName) => <T = unknown>(id: string) => call<T>(name, { id });
  const query = (name: CommandName) => <T = unknown>(filter?: Obj) =>
    call<T>(name, filter === undefined ? {} : { query: filter });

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
  const withPayload = (event: string) => <T = unknown>(handler: (payload: T) => void) =>
    listen(event, (payload) => handler(payload as T));
  const withoutPayload = (event: string) => (handler: () => void) => listen(event, () => handler());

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
    chatTurn: input('chat_turn'),
    draftWrite: input('draft_write'),
    chatUpdate: input('chat_update'),
    chatDelete: input('chat_delete'),
    chatRulesSave: input('chat_rules_save'),
    chatAgent: input('chat_agent'),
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
    aiLogList: query('ai_log_list'),

    draftGet: <T = unknown>(key: Obj) => call<T>('draft_get', { key }),
    chatGet: <T = unknown>(target: Obj) => call<T>('chat_get', { target }),
    chatCompact: <T = unknown>(target: Obj) => call<T>('chat_compact', { target }),
    chatMemory: <T = unknown>(target: Obj) => call<T>('chat_memory', { target }),
    openPath: <T = unknown>(target: FolderName) => call<T>('open_path', { target }),
    settingsSet: <T = unknown>(next: Obj) => call<T>('settings_set', { next }),
    logFrontend: <T = unknown>(entry: { level: string; message: string }) =>
      call<T>('log_frontend', { entry }),
    neisRead: <T = unknown>(path: string) => call<T>('neis_read', { path }),
    chatList: <T = unknown>(classId?: string | null) => call<T>('chat_list', { classId }),
    materialList: <T = unknown>(classId?: string | null) => call<T>('material_list', { classId }),
    chatCancel: <T = unknown>(targetKey: string) => call<T>('chat_cancel', { targetKey }),
    classLevelsSet: <T = unknown>(classId: string, studentIds: string[], level?: string | null) =>
      call<T>('class_levels_set', { classId, studentIds, level }),
    aiProviderStatus: <T = unknown>(options: { refresh?: boolean }) =>
      call<T>('ai_provider_status', { refresh: options.refresh }),
    aiSetSecret: <T = unknown>(providerId: string, key: string) => {
      const trimmed = key.trim();
      return call<T>('ai_set_secret', { providerId, key: trimmed === '' ? null : trimmed });
    },
    aiSetupStart: <T = unknown>(provider: string) => call<T>('ai_setup_start', { provider }),
    aiSetupCancel: <T = unknown>(provider: string) => call<T>('ai_setup_cancel', { provider }),
    aiSetupSend: <T = unknown>(provider: string, answer: { code?: string; deviceAuth?: unknown }) =>
      call<T>('ai_setup_send', {
        provider,
        code: answer.code ?? null,
        deviceAuth: answer.deviceAuth ?? null,
      }),
    memoClose: <T = unknown>(saved: { classId: string; studentIds: string[] } | null) =>
      call<T>('memo_close', { saved }),
    materialAdd: <T = unknown>(value: Obj) => {
      const { upload, personal, ...rest } = value;
      return call<T>('material_add', { input: rest, upload, personal });
    },
    uploadDiscard: <T = unknown>(token: string) => call<T>('upload_discard', { token }),
    uploadRange: (token: string, offset: number, length: number) =>
      transport.invokeBytes('upload_range', { token, offset, length }),
    materialRange: (id: string, offset: number, length: number) =>
      transport.invokeBytes('material_range', { id, offset, length }),
    fileSetPersonal: <T = unknown>(id: string, personal: boolean) =>
      call<T>('file_set_personal', { id, personal }),
    materialPreview: <T = unknown>(id: string, target: Obj) =>
      call<T>('material_preview', { id, target }),
    uploadChunk: <T = unknown>(token: string, offset: number, bytes: Uint8Array) =>
      transport.invokeRaw('upload_chunk', bytes, {
        'x-token': token,
        'x-offset': String(offset),
      }) as Promise<T>,

    // The shell's own functions beside the commands (dialogs, the browser opener, the frame).
    shell: {
      dialogOpen: <T = unknown>(options: Obj) => transport.invoke('plugin:dialog|open', { options }) as Promise<T>,
      dialogSave: <T = unknown>(options: Obj) => transport.invoke('plugin:dialog|save', { options }) as Promise<T>,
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
