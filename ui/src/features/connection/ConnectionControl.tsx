// The connection control of a provider with a setup run (Claude, Codex, OpenRouter): the run's
// progress list while it is active, the code field, the device-code lines, the device-login
// link, the failure help after a failed run, the Codex note and the buttons that start, cancel
// or re-check it. The onboarding's connect step and the settings sheet both show it.
import { useEffect, useState } from 'react';
import type { SetupRun } from '../../bridge/records';
import { getPageStore, usePage } from '../../store';
import { FailureHelp } from './FailureHelp';
import { isConnected, statusOf } from './providerState';
import { hasFailed, installerPercent, isActive, progressSteps } from './setupRun';

export const CODE_COPIED = '코드를 복사했어요.';

const store = () => getPageStore().getState();

function InstallerBar(props: { percent: unknown }) {
  const percent = installerPercent(props.percent);
  if (percent === null)
    return (
      <span className="setup-bar moving" role="progressbar" aria-label="준비하는 중">
        <span />
        <em>준비하는 중</em>
      </span>
    );
  return (
    <span className="setup-bar" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
      <span style={{ width: `${percent}%` }} />
      <em>{percent}%</em>
    </span>
  );
}

function ProgressList(props: { run: SetupRun }) {
  const { run } = props;
  return (
    <ol className="setup-progress" aria-label="연결 진행">
      {progressSteps(run).map((step) => (
        <li key={step.label} className={`setup-step ${step.state}`}>
          <span className="setup-label">{step.label}</span>
          <span className="setup-text">{step.text}</span>
          {step.state === 'current' && run.stage === 'installing' && <InstallerBar percent={run.percent} />}
        </li>
      ))}
    </ol>
  );
}

function CodeField(props: { run: SetupRun }) {
  const [code, setCode] = useState('');
  const blank = code.trim() === '';
  const send = async () => {
    if (blank) return;
    if (await store().sendSetupCode(props.run.provider, code)) setCode('');
  };
  return (
    <div className="setup-code">
      <label className="field-label">
        브라우저에 나온 코드를 붙여 넣기
        <span className="key-row">
          <input
            className="field"
            autoComplete="off"
            spellCheck={false}
            value={code}
            onChange={(e) => setCode(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) void send();
            }}
          />
          <button type="button" className="btn small" disabled={blank} onClick={() => void send()}>
            확인
          </button>
        </span>
      </label>
      {props.run.url && (
        <button type="button" className="link small" onClick={() => void store().openAddress(props.run.url!)}>
          로그인 페이지 다시 열기
        </button>
      )}
    </div>
  );
}

function DeviceCode(props: { run: SetupRun & { url: string } }) {
  const { run } = props;
  return (
    <div className="device-code">
      <p>
        1.{' '}
        <button type="button" className="link" onClick={() => void store().openAddress(run.url)}>
          {run.url}
        </button>
        을 열어요.
      </p>
      <p>2. 이 코드를 넣고 ChatGPT 계정으로 로그인해요.</p>
      {run.code && (
        <p className="device-code-row">
          <code>{run.code}</code>
          <button type="button" className="btn small" onClick={() => void store().copyOrSay(run.code!, CODE_COPIED)}>
            복사
          </button>
        </p>
      )}
    </div>
  );
}

export function ConnectionControl(props: {
  provider: string;
  /** The check of the sheet runs: starting waits for it. */
  checking: boolean;
  onRecheck?: () => void;
  otherWays?: boolean;
}) {
  const { provider } = props;
  const run = usePage((s) => s.setup[provider]);
  const status = usePage((s) => statusOf(s.providers, provider));
  const codexNote = usePage((s) => s.codexNote);
  const active = isActive(run);
  const failed = !active && hasFailed(run);
  const connected = isConnected(status);
  const openRouter = provider === 'openai-compat';

  useEffect(() => {
    if (provider === 'codex-cli') void store().readCodexNote();
  }, [provider]);

  const startLabel = `${failed ? '다시 ' : ''}${openRouter ? (failed ? '로그인' : 'OpenRouter로 로그인') : '연결'}`;
  return (
    <div className="connection-control" data-provider={provider}>
      {active && <ProgressList run={run} />}
      {active && run.stage === 'needCode' && <CodeField run={run} />}
      {active && run.stage === 'deviceCode' && run.url && <DeviceCode run={{ ...run, url: run.url }} />}
      {active && run.stage === 'loginOpened' && provider === 'codex-cli' && run.window !== true && (
        <button type="button" className="link small" onClick={() => void store().sendDeviceAuth(provider)}>
          브라우저가 열리지 않거나 로그인 뒤 돌아오지 않나요? 코드로 로그인하기
        </button>
      )}
      {failed && <FailureHelp run={run} otherWays={props.otherWays === true} />}
      {provider === 'codex-cli' && !connected && codexNote && <p className="hint">{codexNote}</p>}
      <div className="button-row">
        {active ? (
          <button type="button" className="btn" onClick={() => void store().cancelSetup(provider)}>
            그만두기
          </button>
        ) : connected ? (
          <button type="button" className="btn" disabled>
            ✓ 연결됨
          </button>
        ) : (
          <button
            type="button"
            className="btn primary"
            disabled={props.checking || status === undefined}
            onClick={() => void store().startSetup(provider)}
          >
            {startLabel}
          </button>
        )}
        {props.onRecheck && !active && (
          <button type="button" className="btn" disabled={props.checking} onClick={props.onRecheck}>
            다시 확인
          </button>
        )}
      </div>
    </div>
  );
}
