// What the page starts before anything else of its script is evaluated (the interface and its
// libraries take about a tenth of a second): the window's way to the core, with the main window's
// first screen reads (the settings, the record sections, the lint rules, the classes) already
// sent, and the loading of the page font. The quick-memo window sends none of these reads.
import { registeredOnly } from './bridge/registered';
import { withStartReads } from './bridge/startReads';
import { BridgeTransport, takeWindowToken } from './bridge/transport';
import { loadPageFont } from './ui/pageFont';

export const memoWindow = new URLSearchParams(location.search).get('window') === 'memo';
const START_READS = ['settings_get', 'sections_list', 'lint_rules', 'class_list'];

export const windowTransport = withStartReads(
  registeredOnly(new BridgeTransport(takeWindowToken())),
  memoWindow ? [] : START_READS,
);

export const pageFontLoaded = loadPageFont(document.fonts, (ms) => new Promise((resolve) => setTimeout(resolve, ms)));
