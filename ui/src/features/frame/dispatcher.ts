// One dispatcher for menu clicks and shortcuts: a map from command id to its action. An id that
// has no entry is not in the page yet; its item stays in the menu, disabled, and its key does
// nothing. Actions report their own failures (notices), never throw.
import type { ClassKind } from '../../bridge/records';
import { getPageStore } from '../../store';
import { FEEDBACK_URL, SITE_URL } from './addresses';
import { runEdit } from './editCommands';
import { ZOOM_NORMAL } from './zoom';

type Action = () => void | Promise<void>;
const state = () => getPageStore().getState();

const newClass = (kind: ClassKind) => () =>
  state().openSheet('onboard', { onboarding: { step: 'class', reconnect: true, kind } });

const edit = (id: string) => () => runEdit(id, (text) => state().notifyError(text));

const NARROW = '(max-width: 1100px)';

const ACTIONS: Readonly<Record<string, Action>> = {
  'export-menu': () => undefined,
  classes: () => undefined,
  'copy-all': () => state().copyAllTexts(),
  print: () => state().printStudent(),
  quit: () => state().quitApp(),
  undo: edit('undo'),
  redo: edit('redo'),
  cut: edit('cut'),
  copy: edit('copy'),
  paste: edit('paste'),
  'select-all': edit('select-all'),
  'tab-record': () => state().chooseRightTab('record'),
  'tab-shelf': () => state().chooseRightTab('shelf'),
  panel: () => {
    if (window.matchMedia(NARROW).matches) state().togglePanel();
    else getPageStore().setState((s) => ({ panelHidden: !s.panelHidden }));
  },
  'zoom-in': () => state().zoomBy(1),
  'zoom-out': () => state().zoomBy(-1),
  'zoom-reset': () => state().changeZoom(ZOOM_NORMAL),
  fullscreen: () => state().toggleFullscreen(),
  lowfx: () => state().saveWorkbench({ lowfx: !state().settings?.workbench?.lowfx }),
  'show-sent': () => state().saveWorkbench({ showSent: !state().settings?.workbench?.showSent }),
  'new-chat': () => state().newThread('general'),
  room: () => state().openRoom(),
  next: () => state().nextStudent(),
  prev: () => state().previousStudent(),
  'new-class': newClass('homeroom'),
  'new-subject': newClass('subject'),
  'new-club': newClass('club'),
  roster: () => state().openSheet('settings', { settingsFocus: 'roster' }),
  'rename-class': () => {
    const classId = state().classId;
    if (classId) state().startClassRename(classId);
  },
  backup: () => state().backupNow(),
  settings: () => state().openSheet('settings'),
  keys: () => state().openSheet('keys'),
  export: () => state().exportData(),
  'ai-log': () => state().openSheet('ailog'),
  'data-dir': () => state().openFolder('dataDir'),
  logs: () => state().openFolder('logDir'),
  trial: () => (state().app?.trial === true ? state().leaveTrial() : state().enterTrial()),
  update: () => state().checkUpdate(),
  about: () => {
    const site = SITE_URL.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
    state().notify(`미르담 ${state().app?.version ?? ''} · ${site}`, '새 버전 확인', () => void state().checkUpdate());
  },
  website: () => state().openAddress(SITE_URL),
  feedback: () => state().openAddress(FEEDBACK_URL),
};

export function hasAction(id: string): boolean {
  return id.startsWith('class:') || Object.hasOwn(ACTIONS, id);
}

export function runCommand(id: string): void {
  if (id.startsWith('class:')) {
    void state().openClass(id.slice('class:'.length));
    return;
  }
  const action = Object.hasOwn(ACTIONS, id) ? ACTIONS[id] : undefined;
  if (action) void action();
}
