// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatBytes } from '../format';
import { setBridge } from '../shell/bridge';
import { MockBridge } from '../shell/mockBridge';
import type { JobRecord } from '../shell/types';
import type { BatchJobState } from '../state/batchJob';
import { job, keyT, outcome, record, summary } from '../export/testing/jobFixtures';
import { runScript } from '../export/testing/jobScript';
import { JobsView } from './JobsView';

let mock: MockBridge;
let history: JobRecord[];
beforeEach(() => {
  history = [];
  mock = new MockBridge()
    .on('list_history', () => history)
    .on('process_memory', () => ({ rssBytes: 300 * 1024 * 1024, budgetInUse: 0, budgetTotal: 0 }))
    .on('reveal_in_finder', () => null);
  setBridge(mock);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.useRealTimers();
});

async function renderView(state: BatchJobState, version = 0, lang: 'th' | 'en' = 'en') {
  const onCancel = vi.fn();
  const view = render(<JobsView job={state} t={keyT} historyVersion={version} onCancel={onCancel} lang={lang} />);
  await act(async () => undefined); // the history reply
  return { onCancel, ...view };
}

const figure = (label: string | RegExp, root: HTMLElement = document.body) =>
  within(root).getByText(label, { selector: '.job-figure-label' }).previousElementSibling!;

describe('jobs view: the current job', () => {
  it('with no export yet shows only the empty card, and the history below', async () => {
    history = [record()];
    await renderView(job({ status: 'idle' }));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('job.title');
    expect(screen.getByText('job.none')).toBeInTheDocument();
    expect(screen.queryByText('job.results')).toBeNull();
    expect(screen.getByText('job.history')).toBeInTheDocument();
  });

  it('while running: cancel, memory every second, and no "with errors" before the summary', async () => {
    vi.useFakeTimers({ now: 50_000 });
    const { onCancel } = await renderView(job({ status: 'running', failed: 2, startedAt: 50_000 }));
    expect(screen.getByText('job.running', { selector: '.job-badge' })).toHaveClass('is-accent');
    expect(screen.queryByText('job.appMemory')).toBeNull();
    expect(mock.callsOf('process_memory')).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1_000));
    await act(async () => vi.advanceTimersByTime(1_000));
    expect(mock.callsOf('process_memory')).toHaveLength(2);
    expect(figure('job.appMemory')).toHaveTextContent(formatBytes(300 * 1024 * 1024));
    screen.getByRole('button', { name: 'job.cancel' }).click();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('asks no memory once the job is done', async () => {
    vi.useFakeTimers();
    await renderView(job({ status: 'done', summary: summary() }));
    await act(async () => vi.advanceTimersByTime(3_000));
    expect(mock.callsOf('process_memory')).toHaveLength(0);
    expect(screen.queryByText('job.appMemory')).toBeNull();
  });

  it('a failed memory ask keeps the last value', async () => {
    vi.useFakeTimers();
    await renderView(job({ status: 'running' }));
    await act(async () => vi.advanceTimersByTime(1_000));
    mock.on('process_memory', () => Promise.reject('gone'));
    await act(async () => vi.advanceTimersByTime(1_000));
    expect(figure('job.appMemory')).toHaveTextContent(formatBytes(300 * 1024 * 1024));
  });

  it('a cancelled job: skipped pictures fill the bar, the note and both buttons', async () => {
    const s = summary({ total: 10, succeeded: 3, failed: 1, skipped: 6, cancelled: true, inputBytes: 1_000, outputBytes: 1_125 });
    await renderView(job({ status: 'done', summary: s, reportPath: '/r/job-3.txt' }));
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '100');
    expect(screen.getByRole('progressbar')).toHaveClass('is-warning');
    expect(figure('job.cancelledCount')).toHaveClass('is-warning');
    expect(screen.getByText('job.totalChange (+13%)')).toBeInTheDocument();
    expect(screen.getByText('job.cancelNote')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'job.showFolder' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'job.openReport' })).toBeInTheDocument();
  });

  it('lists at most 200 failures, or says there were none', async () => {
    const failures = Array.from({ length: 230 }, (_, i) => outcome(i, { ok: false }));
    await renderView(job({ status: 'done', failed: 230, failures, summary: summary({ failed: 230, failures }) }));
    expect(screen.getAllByText('Could not decode the image', { selector: '.job-failures .job-error' })).toHaveLength(200);
    cleanup();
    await renderView(job({ status: 'done', summary: summary() }));
    expect(screen.getByText('job.noFailures')).toBeInTheDocument();
  });
});

describe('jobs view: results', () => {
  it('shows a success with its sizes and change, and a failure with its error', async () => {
    const recent = [
      outcome(1, { renamed: true, output: '/out/photo-1 (1).jpg' }),
      outcome(0, { ok: false, inWidth: 0, error: 'Not an image' }),
    ];
    await renderView(job({ recent, done: 1, failed: 1 }));
    const [, ok, bad] = screen.getAllByRole('row');
    expect(within(ok).getAllByRole('cell').map((c) => c.textContent)).toEqual([
      'photo-1.jpg→ photo-1 (1).jpg · job.renamed',
      `4000×3000 · ${formatBytes(1_000_000)}`,
      `1200×900 · ${formatBytes(600_000)}`,
      '-40%',
    ]);
    expect(within(ok).getByTitle('/out/photo-1 (1).jpg')).toBeInTheDocument();
    expect(bad).toHaveClass('is-failed');
    expect(within(bad).getAllByRole('cell').map((c) => c.textContent)).toEqual(['photo-0.jpgNot an image', '–', '–', '–']);
  });

  it('of 600 pictures shows the newest 300 and says so', async () => {
    const final = runScript(600, (i) => outcome(i));
    await renderView(final);
    const rows = screen.getAllByRole('row').slice(1);
    expect(rows).toHaveLength(300);
    expect(within(rows[0]).getByTitle('/in/photo-599.jpg')).toBeInTheDocument();
    expect(screen.getByText('job.moreHidden{"n":300}')).toBeInTheDocument();
  });
});

describe('jobs view: history', () => {
  const list = () => [
    record({ id: 4, startedAt: 1_766_760_000, failed: 2, succeeded: 8 }),
    record({ id: 3, startedAt: 1_766_750_000, cancelled: true, succeeded: 2, skipped: 8 }),
    record({ id: 2, startedAt: 1_766_740_000, reportPath: null, inputBytes: 0 }),
    record({ id: 1, startedAt: 1_766_730_000 }),
  ];

  it('is asked when shown and again on each version change; a failure keeps the list', async () => {
    history = list();
    const view = await renderView(job({ status: 'idle' }), 0);
    expect(screen.getAllByRole('listitem')).toHaveLength(4);
    history = list().slice(0, 1);
    view.rerender(<JobsView job={job({ status: 'idle' })} t={keyT} historyVersion={1} onCancel={vi.fn()} lang="en" />);
    await act(async () => undefined);
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    mock.on('list_history', () => Promise.reject('disk error'));
    view.rerender(<JobsView job={job({ status: 'idle' })} t={keyT} historyVersion={2} onCancel={vi.fn()} lang="en" />);
    await act(async () => undefined);
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    expect(mock.callsOf('list_history')).toHaveLength(3);
  });

  it('drops a reply that comes after a newer request', async () => {
    const answers: ((r: JobRecord[]) => void)[] = [];
    mock.on('list_history', () => new Promise((res) => answers.push(res)));
    const view = await renderView(job({ status: 'idle' }), 0);
    view.rerender(<JobsView job={job({ status: 'idle' })} t={keyT} historyVersion={1} onCancel={vi.fn()} lang="en" />);
    await act(async () => answers[1](list().slice(0, 2)));
    await act(async () => answers[0](list()));
    expect(screen.getAllByRole('listitem')).toHaveLength(2);
  });

  it('filters by class with counts, and says when nothing matches', async () => {
    history = list();
    const user = userEvent.setup();
    await renderView(job({ status: 'idle' }));
    const chips = within(screen.getByRole('group')).getAllByRole('button');
    expect(chips.map((c) => c.textContent)).toEqual([
      'job.filterAll · 4',
      'job.filterDone · 2',
      'job.filterErrors · 1',
      'job.filterCancelled · 1',
    ]);
    expect(chips[0]).toHaveAttribute('aria-pressed', 'true');
    await user.click(chips[2]);
    expect(chips[2]).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    expect(screen.getByText(/^#4 · /)).toBeInTheDocument();
    history = [record()];
  });

  it('shows no-match for an empty class', async () => {
    history = [record()];
    const user = userEvent.setup();
    await renderView(job({ status: 'idle' }));
    await user.click(screen.getByRole('button', { name: 'job.filterCancelled · 0' }));
    expect(screen.getByText('job.noMatch')).toBeInTheDocument();
  });

  it('writes each entry with its date in the page language, badge, counts and duration', async () => {
    history = list();
    await renderView(job({ status: 'idle' }), 0, 'th');
    const rows = screen.getAllByRole('button', { expanded: false });
    const when = new Date(1_766_750_000 * 1000).toLocaleString('th-TH');
    expect(rows[1]).toHaveTextContent(`#3 · ${when}`);
    expect(within(rows[1]).getByText('job.cancelled')).toHaveClass('is-warning');
    expect(within(rows[1]).getByText(/^2\/10 job.completed · 8 job.cancelledCount · /)).toBeInTheDocument();
    expect(within(rows[0]).getByText(/^8\/10 job.completed · 2 job.failed · /)).toBeInTheDocument();
    expect(within(rows[3]).getByText('job.done')).toHaveClass('is-success');
    expect(rows[0]).toHaveTextContent('▸');
    cleanup();
    await renderView(job({ status: 'idle' }), 0, 'en');
    expect(screen.getAllByRole('button', { expanded: false })[1]).toHaveTextContent(
      new Date(1_766_750_000 * 1000).toLocaleString('en-GB'),
    );
  });

  it('opens one entry at a time; a second click closes it', async () => {
    history = list();
    const user = userEvent.setup();
    await renderView(job({ status: 'idle' }));
    const row = (id: number) => screen.getByText(new RegExp(`^#${id} · `)).closest('button')!;
    await user.click(row(4));
    expect(row(4)).toHaveAttribute('aria-expanded', 'true');
    expect(row(4)).toHaveTextContent('▾');
    await user.click(row(3));
    expect(row(4)).toHaveAttribute('aria-expanded', 'false');
    expect(screen.getByText('job.cancelNote')).toBeInTheDocument();
    await user.click(row(3));
    expect(screen.queryByText('job.cancelNote')).toBeNull();
  });

  it('an open entry without a report and without input size says so and shows no size change', async () => {
    history = list();
    const user = userEvent.setup();
    await renderView(job({ status: 'idle' }));
    await user.click(screen.getByText(/^#2 · /));
    const detail = screen.getByText('job.noReportOld').closest('.jobs-entry-detail') as HTMLElement;
    expect(within(detail).queryByText(/job.totalChange/)).toBeNull();
    expect(within(detail).getByText('job.outFolder: /out')).toBeInTheDocument();
    expect(within(detail).queryByRole('button', { name: 'job.openReport' })).toBeNull();
  });

  it('a failed reveal shows a hint, which opening another entry clears', async () => {
    history = list();
    mock.on('reveal_in_finder', () => Promise.reject('No such file'));
    const user = userEvent.setup();
    await renderView(job({ status: 'idle' }));
    await user.click(screen.getByText(/^#1 · /));
    expect(figure(/job.totalChange/)).toHaveTextContent(`${formatBytes(10_000_000)} → ${formatBytes(6_000_000)}`);
    await user.click(screen.getByRole('button', { name: 'job.openReport' }));
    expect(mock.callsOf('reveal_in_finder').map((c) => c.args)).toEqual([{ path: '/data/reports/job-1-1766750400.txt' }]);
    expect(screen.getByRole('alert')).toHaveTextContent('job.openFailed');
    await user.click(screen.getByText(/^#4 · /));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
