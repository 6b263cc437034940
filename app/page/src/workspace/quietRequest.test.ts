import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QuietRequest, type Outcome } from './quietRequest';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('QuietRequest', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const sent: ReturnType<typeof deferred<string>>[] = [];
    const settled: Outcome<string>[] = [];
    const q = new QuietRequest<string>({
      run: () => {
        const d = deferred<string>();
        sent.push(d);
        return d.promise;
      },
      settle: (o) => settled.push(o),
    });
    return { q, sent, settled };
  }

  it('folds a burst of changes into one request after the last one', () => {
    const { q, sent } = setup();
    for (let i = 0; i < 10; i++) {
      q.update(`k${i}`, 200);
      vi.advanceTimersByTime(100); // a slider moving for a second
    }
    expect(sent).toHaveLength(0);
    vi.advanceTimersByTime(99);
    expect(sent).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(sent).toHaveLength(1);
  });

  it('sends nothing when the inputs turn off during the wait, and the same key twice waits once', () => {
    const { q, sent } = setup();
    q.update('a', 350);
    vi.advanceTimersByTime(300);
    q.update('a', 350);
    vi.advanceTimersByTime(50);
    expect(sent).toHaveLength(1);
    q.update('b', 350);
    q.update(null, 350);
    vi.advanceTimersByTime(1000);
    expect(sent).toHaveLength(1);
  });

  it('drops a reply whose inputs changed after it was sent, success or failure', async () => {
    const { q, sent, settled } = setup();
    q.update('a', 100);
    vi.advanceTimersByTime(100);
    q.update('b', 100); // another picture while the first is under way
    sent[0].resolve('old');
    await vi.runAllTimersAsync();
    expect(sent).toHaveLength(2);
    sent[1].reject('Not a recognised image file');
    await vi.runAllTimersAsync();
    expect(settled).toEqual([{ ok: false, error: 'Not a recognised image file' }]);
  });

  it('delivers the reply of the latest request', async () => {
    const { q, sent, settled } = setup();
    q.update('a', 120);
    vi.advanceTimersByTime(120);
    sent[0].resolve('fresh');
    await vi.runAllTimersAsync();
    expect(settled).toEqual([{ ok: true, value: 'fresh' }]);
  });
});
