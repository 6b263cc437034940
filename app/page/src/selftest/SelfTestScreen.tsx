// The self-test screen (index.html#selftest): a check of the command bridge, the last native
// event, dropped files and a remembered value, for the window smoke test.
import { useEffect, useState } from 'react';
import logo96 from '../assets/logo-96.png';
import logo192 from '../assets/logo-192.png';
import { logEvent } from '../shell/commands';
import { openDialog } from '../shell/dialog';
import { onBatchEvent, onDragDrop } from '../shell/events';
import { shellTestEcho, shellTestEmit } from './selftest';
import './selftest.css';

const STORED_KEY = 'vanteq.selftest';

function readStored(): string {
  try {
    return localStorage.getItem(STORED_KEY) ?? '';
  } catch {
    return '';
  }
}

export function SelfTestScreen() {
  const [reply, setReply] = useState('');
  const [lastEvent, setLastEvent] = useState('');
  const [dragging, setDragging] = useState(false);
  const [dropped, setDropped] = useState<string[]>([]);
  const [stored] = useState(readStored);

  useEffect(() => {
    let live = true;
    const offs: (() => void)[] = [];
    const keep = (off: () => void) => (live ? offs.push(off) : off());
    onBatchEvent((p) => setLastEvent(`vanteq-batch job ${p.jobId} ${p.event.type}`)).then(keep, () => undefined);
    onDragDrop((e) => {
      if (e.type === 'enter' || e.type === 'over') setDragging(true);
      else if (e.type === 'leave') setDragging(false);
      else {
        setDragging(false);
        setDropped(e.paths);
      }
    }).then(keep, (err) => logEvent('error', `drag-drop listener failed: ${String(err)}`));
    return () => {
      live = false;
      offs.forEach((off) => off());
    };
  }, []);

  const runEcho = () =>
    shellTestEcho('ping').then(
      (r) => setReply(`${r.echo} (from ${r.thread})`),
      (err: string) => setReply(`error: ${err}`),
    );
  const runEmit = () =>
    shellTestEmit('vanteq-batch', { jobId: 7, event: { type: 'started', total: 3 } }).catch((err: string) =>
      setLastEvent(`error: ${err}`),
    );
  const addImages = () =>
    openDialog({
      multiple: true,
      title: 'Add images',
      filters: [{ name: 'Images', extensions: ['jpg', 'jpeg', 'png', 'webp', 'JPG', 'JPEG', 'PNG', 'WEBP'] }],
    }).then((paths) => paths && setDropped(paths), () => undefined);

  return (
    <div className="selftest">
      <header className="brand">
        <img src={logo96} srcSet={`${logo96} 1x, ${logo192} 2x`} width={34} height={34} alt="" draggable={false} />
        <h1>QD Vanteq</h1>
      </header>
      <main className="cards">
        <section className="card">
          <h3>Command bridge</h3>
          <button className="primary" id="run-test-command" onClick={runEcho}>
            Run test command
          </button>
          <output id="test-reply">{reply}</output>
        </section>
        <section className="card">
          <h3>Native events</h3>
          <button id="send-test-event" onClick={runEmit}>
            Send test event
          </button>
          <output id="last-event">{lastEvent}</output>
        </section>
        <section className={dragging ? 'card drop active' : 'card drop'}>
          <h3>Dropped files</h3>
          <button onClick={addImages}>Add images</button>
          <p className="hint">{dragging ? 'Drop to add' : 'Drop pictures or folders anywhere in the window'}</p>
          <ul id="dropped-paths">
            {dropped.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        </section>
        <section className="card">
          <h3>Remembered value</h3>
          <output id="stored-value">{stored || '(none)'}</output>
        </section>
      </main>
      <footer>v0.1.0</footer>
    </div>
  );
}
