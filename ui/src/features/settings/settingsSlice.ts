// The settings and data actions of the page: saving the whole settings record (the answer
// replaces the page's copy; the copy is never edited in place), the teacher's profile, the memo
// shortcut (its failure is returned to the control, not shown as a notice), showing the data
// folders, and exporting the data folder to a ZIP file the teacher names.
import type { FolderName } from '../../bridge/client';
import { normalizeError } from '../../bridge/errors';
import type { AiLogLine, DesktopStatus, SettingsRecord } from '../../bridge/records';
import { todayText } from '../../lib/format';
import { workbenchOf } from '../../lib/workbenchSettings';
import type { SliceContext } from '../../store';

export const EXPORT_FILTER = 'ZIP 압축 파일';

export interface SettingsFields {
  /** The page's copy of the settings record, as the core last answered it. */
  settings: SettingsRecord | null;
}

export interface SettingsActions {
  /** The record the core answered or announced, in place of the page's copy. */
  takeSettings(settings: SettingsRecord | null): void;
  /** Saves the whole record; false after the failure was reported. */
  saveSettings(next: SettingsRecord): Promise<boolean>;
  saveProfile(changes: Record<string, unknown>): Promise<boolean>;
  /** Null when saved, else the failure's text. */
  saveMemoShortcut(shortcut: string): Promise<string | null>;
  /** The desktop's status (desktop_status), or null when it cannot be read. */
  readDesktopStatus(): Promise<DesktopStatus | null>;
  /** One month ("YYYY-MM") of the AI usage log, as the core answers it. */
  readAiLog(month: string): Promise<AiLogLine[]>;
  openFolder(target: FolderName): Promise<void>;
  exportData(): Promise<void>;
  /** An archive from another PC merged in ("가져오기…"). */
  importData(): Promise<void>;
}

export type SettingsSlice = SettingsFields & SettingsActions;

const joinPath = (folder: string, name: string) => (folder.endsWith('/') ? `${folder}${name}` : `${folder}/${name}`);

export function createSettingsSlice({ set, get, env }: SliceContext): SettingsSlice {
  const client = env.client;
  return {
    settings: null,
    takeSettings(settings) {
      set({ settings });
    },
    async saveSettings(next) {
      try {
        set({ settings: await client.settingsSet(next) });
        return true;
      } catch (error) {
        get().reportError(error);
        return false;
      }
    },
    async saveProfile(changes) {
      const settings = get().settings ?? {};
      return get().saveSettings({ ...settings, profile: { ...settings.profile, ...changes } });
    },
    async saveMemoShortcut(shortcut) {
      const settings = get().settings ?? {};
      try {
        const saved = await client.settingsSet({
          ...settings,
          workbench: { ...workbenchOf(settings), memoShortcut: shortcut },
        });
        set({ settings: saved });
        return null;
      } catch (error) {
        return normalizeError(error).message;
      }
    },
    async readDesktopStatus() {
      try {
        return await client.desktopStatus();
      } catch {
        return null;
      }
    },
    readAiLog(month) {
      return client.aiLogList({ month });
    },
    async openFolder(target) {
      try {
        await client.openPath(target);
      } catch (error) {
        get().reportError(error);
      }
    },
    async exportData() {
      const name = `미르담-내보내기-${todayText(new Date(env.now()))}.zip`;
      const app = get().app;
      const folder = app?.trial === true && typeof app.trialExports === 'string' ? app.trialExports : null;
      try {
        const path = await client.shell.dialogSave({
          defaultPath: folder ? joinPath(folder, name) : name,
          filters: [{ name: EXPORT_FILTER, extensions: ['zip'] }],
        });
        if (typeof path !== 'string' || path === '') return;
        const answer = await client.exportZip({ path });
        const counts = answer?.counts ?? {};
        get().notify(
          `내보냈어요: 반 ${counts.classes ?? 0} · 학생 ${counts.students ?? 0} · 기록 ${counts.notes ?? 0}`,
        );
      } catch (error) {
        get().reportError(error);
      }
    },
    async importData() {
      try {
        const path = env.desktop
          ? await client.shell.dialogOpen({
              multiple: false,
              directory: false,
              filters: [{ name: EXPORT_FILTER, extensions: ['zip'] }],
            })
          : window.prompt('가져올 파일 경로');
        if (typeof path !== 'string' || path.trim() === '') return;
        const answer = (await client.importZip({ path, mode: 'merge' })) as Record<string, unknown> | null;
        const count = (key: string) => (typeof answer?.[key] === 'number' ? (answer[key] as number) : 0);
        const open = get().classId;
        const classes = await get().reloadClasses();
        const again = classes.find((c) => c.id === open) ?? classes[0];
        if (again) await get().openClass(again.id);
        const missing = count('originalsMissing');
        get().notify(
          `가져왔어요: 새로 ${count('added')} · 바뀜 ${count('updated')} · 그대로 ${count('unchanged')}` +
            (missing > 0 ? ` · 보관함 원본 ${missing}개는 다시 넣어 주세요` : ''),
        );
      } catch (error) {
        get().reportError(error);
      }
    },
  };
}
