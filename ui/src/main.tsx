// The page's entry: picks the window's variant (the quick-memo window or the main frame), makes
// the command client and the page store once, and renders.
import '@fontsource-variable/noto-sans-kr';
import './ui/styles/tokens.css';
import './ui/styles/base.css';
import './ui/styles/layout.css';
import './ui/styles/panel.css';
import './ui/styles/record.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createClient } from './bridge/client';
import { registeredOnly } from './bridge/registered';
import { BridgeTransport, takeWindowToken } from './bridge/transport';
import { Frame } from './features/shell/Frame';
import { browserEnv } from './pageEnv';
import { createPageStore, setPageStore } from './store';
import { loadPageFont } from './ui/pageFont';

const root = document.getElementById('root');
if (!root) throw new Error('#root missing in index.html');

const memoWindow = new URLSearchParams(location.search).get('window') === 'memo';
const client = createClient(registeredOnly(new BridgeTransport(takeWindowToken())));
setPageStore(createPageStore(browserEnv(client)));

const render = () =>
  createRoot(root).render(<StrictMode>{memoWindow ? <div className="memo-page" /> : <Frame />}</StrictMode>);
void loadPageFont(document.fonts, (ms) => new Promise((resolve) => setTimeout(resolve, ms))).then(render, render);
