// The page's entry: picks the window's variant (the quick-memo window or the workbench), makes
// the command client and the page store once, and renders.
import '@fontsource-variable/noto-sans-kr';
import './styles/tokens.css';
import './styles/base.css';
import './styles/layout.css';
import './styles/panel.css';
import './styles/record.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createClient } from './bridge/client';
import { BridgeTransport, takeWindowToken } from './bridge/transport';
import { Workbench } from './components/Workbench';
import { createPageStore, setPageStore } from './store';
import { pageStorage } from './store/page_storage';

const root = document.getElementById('root');
if (!root) throw new Error('#root missing in index.html');

const memoWindow = new URLSearchParams(location.search).get('window') === 'memo';
const client = createClient(new BridgeTransport(takeWindowToken()));
setPageStore(
  createPageStore({
    client,
    storage: pageStorage(),
    now: () => Date.now(),
    randomBytes: (n) => crypto.getRandomValues(new Uint8Array(n)),
    setTitle: (title) => {
      document.title = title;
    },
    blurActive: () => {
      if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    },
  }),
);

createRoot(root).render(
  <StrictMode>{memoWindow ? <div className="memo-page" /> : <Workbench />}</StrictMode>,
);
