// The page's entry: picks the window's variant once (the quick-memo window or the main frame),
// makes the command client, and for the main frame the page store, and renders.
// First, so that the first reads and the font leave before the rest of the script is evaluated.
import { memoWindow, pageFontLoaded, windowTransport } from './pageStart';
import './ui/font/pageFont.css';
import './ui/styles/tokens.css';
import './ui/styles/base.css';
import './ui/styles/layout.css';
import './ui/styles/panel.css';
import './ui/styles/record.css';
import './ui/styles/memo.css';
import './ui/styles/frame.css';
import './ui/styles/chat.css';
import './ui/styles/connection.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createClient } from './bridge/client';
import { startMemoWindow } from './features/memo';
import { Frame } from './features/shell';
import { browserEnv, pageStorage } from './pageEnv';
import { createPageStore, setPageStore } from './store';

const root = document.getElementById('root');
if (!root) throw new Error('#root missing in index.html');

const client = createClient(windowTransport);

if (!memoWindow) {
  const store = createPageStore(browserEnv(client));
  setPageStore(store);
  // The first screen's reads go out at once, beside the font's loading, not after the first render.
  void store.getState().bootPage();
}

const render = memoWindow
  ? () => startMemoWindow(root, client, pageStorage())
  : () =>
      createRoot(root).render(
        <StrictMode>
          <Frame />
        </StrictMode>,
      );
void pageFontLoaded.then(render, render);
