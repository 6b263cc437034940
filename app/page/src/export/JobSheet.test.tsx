// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { Profiler } from 'react';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatDuration } from '../format';
import { setBridge } from '../shell/bridge';
import { MockBridge } from '../shell/mockBridge';
import type { BatchJobState } from '../state/batchJob';
import { JobSheet } from './JobSheet';
import { StepBar } from './StepBar';
import { job, keyT, outcome, summary } from './testing/jobFixtures';
import { runScript } from './testing/jobScript';

let mock: MockBridge;
beforeEach(() => {
  mock = new MockBridge().on('reveal_in_finder', () => null);
  setBridge(mock);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.useRealTimers();
});

function renderSheet(state: BatchJobState) {
  const props = { onCancel: vi.fn(), onClose: vi.fn(), onOpenJobs: vi.fn() };
  const view = render(<JobSheet job={state} t={keyT} {...props} />);
  return { ...props, ...view };
}

const figure = (label: string) => screen.getByText(label, { selector: '.job-figure-label' }).previousElementSibling!;

describe('job sheet while running', () => {
  it('shows progress, the newest picture and a cancel button', () => {
    const recent = [outcome(3), outcome(2, { ok: false }), outcome(1)];
    const { onCancel } = renderSheet(job({ total: 8, done: 3, failed: 1, recent }));
    expect(screen.getByRole('dialog', { name: 'job.running' })).toBeInTheDocument();
    expect(screen.getByRole('heading')).toHaveTextContent('sheet.title{"n":4,"total":8}');
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '50');
    expect(screen.getByTitle('/in/photo-3.jpg')).toHaveTextContent('photo-3.jpg → photo-3.jpg');
    expect(figure('job.failed')).toHaveClass('is-error');
    expect(screen.queryByText('job.cancelledCount')).toBeNull();
    screen.getByRole('button', { name: 'job.cancel' }).click();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('button', { name: 'sheet.keepEditing' })).toBeNull();
  });

  it('names only the input of a newest picture that failed', () => {
    renderSheet(job({ failed: 1, recent: [outcome(5, { ok: false })] }));
    expect(screen.getByTitle('/in/photo-5.jpg').textContent).toBe('photo-5.jpg');
  });

  it('refreshes the elapsed time every 500 ms', () => {
    vi.useFakeTimers({ now: 10_000 });
    renderSheet(job({ startedAt: 10_000 }));
    expect(figure('job.elapsed')).toHaveTextContent(formatDuration(0));
    act(() => vi.advanceTimersByTime(1_500));
    expect(figure('job.elapsed')).toHaveTextContent(formatDuration(1_500));
  });

  it('takes the time at each redraw of the job, and its timer draws only when they stop coming', () => {
    vi.useFakeTimers({ now: 10_000 });
    let draws = 0;
    const sheet = (done: number) => (
      <Profiler id="sheet" onRender={() => void draws++}>
        <JobSheet job={job({ startedAt: 10_000, total: 20, done })} t={keyT} onCancel={vi.fn()} onClose={vi.fn()} onOpenJobs={vi.fn()} />
      </Profiler>
    );
    const { rerender } = render(sheet(0));
    for (let done = 1; done <= 10; done++) {
      act(() => vi.advanceTimersByTime(120));
      rerender(sheet(done));
    }
    expect(draws).toBe(11);
    expect(figure('job.elapsed')).toHaveTextContent(formatDuration(1_200));
    for (const _ of [1, 2]) act(() => vi.advanceTimersByTime(500));
    expect(draws).toBe(13);
    expect(figure('job.elapsed')).toHaveTextContent(formatDuration(2_200));
  });

  it('disables Cancel while cancelling', () => {
    renderSheet(job({ status: 'cancelling' }));
    expect(screen.getByRole('dialog', { name: 'job.cancelling' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'job.cancel' })).toBeDisabled();
  });

  it('ignores Escape while the job runs and closes on Escape once it is done', async () => {
    const user = userEvent.setup();
    const { onClose, rerender } = renderSheet(job({ status: 'running' }));
    await user.keyboard('{Escape}');
    rerender(<JobSheet job={job({ status: 'cancelling' })} t={keyT} onCancel={vi.fn()} onClose={onClose} onOpenJobs={vi.fn()} />);
    await user.keyboard('{Escape}');
    expect(onClose).not.toHaveBeenCalled();
    rerender(
      <JobSheet job={job({ status: 'done', summary: summary() })} t={keyT} onCancel={vi.fn()} onClose={onClose} onOpenJobs={vi.fn()} />,
    );
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('job sheet after the job', () => {
  it('finished with errors: the first five failures, the error report and the size change', () => {
    const failures = Array.from({ length: 7 }, (_, i) => outcome(i, { ok: false, error: `broken ${i}` }));
    const s = summary({ total: 10, succeeded: 3, failed: 7, failures, inputBytes: 3_000_000, outputBytes: 1_800_000 });
    renderSheet(job({ status: 'done', done: 3, failed: 7, failures, summary: s, reportPath: '/r/job-1.txt' }));
    expect(screen.getByRole('dialog', { name: 'job.doneErrors' })).toBeInTheDocument();
    expect(screen.getByText('job.doneErrors', { selector: '.job-badge' })).toHaveClass('is-warning');
    const listed = screen.getAllByText(/^broken \d$/).map((el) => el.textContent);
    expect(listed).toEqual(['broken 0', 'broken 1', 'broken 2', 'broken 3', 'broken 4']);
    expect(screen.getByTitle('/in/photo-0.jpg')).toHaveTextContent('photo-0.jpg');
    expect(screen.getByRole('button', { name: 'job.openReport' })).toBeInTheDocument();
    expect(figure('job.totalChange').textContent).toMatch(/ → /);
    expect(screen.queryByText('sheet.noReport')).toBeNull();
    expect(screen.getByRole('button', { name: 'sheet.keepEditing' })).toHaveFocus();
  });

  it('cancelled: the skipped count in warning colour, the note and the report', () => {
    const s = summary({ total: 10, succeeded: 4, failed: 0, skipped: 6, cancelled: true });
    renderSheet(job({ status: 'done', summary: s, reportPath: '/r/job-2.txt' }));
    expect(screen.getByRole('dialog', { name: 'job.cancelled' })).toBeInTheDocument();
    expect(figure('job.cancelledCount')).toHaveTextContent('6');
    expect(figure('job.cancelledCount')).toHaveClass('is-warning');
    expect(screen.getByText('job.cancelNote')).toBeInTheDocument();
    expect(screen.getByRole('progressbar')).toHaveClass('is-warning');
    expect(screen.getByRole('button', { name: 'sheet.openReportOk' })).toBeInTheDocument();
  });

  it('without a report and without failures says that no report was written', () => {
    renderSheet(job({ status: 'done', summary: summary(), reportPath: null }));
    expect(screen.getByText('sheet.noReport')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /report/i })).toBeNull();
  });

  it('shows no size change when nothing was written', () => {
    renderSheet(job({ status: 'done', summary: summary({ succeeded: 0, failed: 10 }) }));
    expect(screen.queryByText('job.totalChange')).toBeNull();
  });

  it('reveals the folder and the report, showing a hint when one has gone', async () => {
    const user = userEvent.setup();
    mock.on('reveal_in_finder', (args) => (args.path === '/out' ? null : Promise.reject('No such file')));
    const { onOpenJobs } = renderSheet(job({ status: 'done', summary: summary(), reportPath: '/r/gone.txt' }));
    await user.click(screen.getByRole('button', { name: 'sheet.openReportOk' }));
    expect(screen.getByRole('alert')).toHaveTextContent('job.openFailed');
    await user.click(screen.getByRole('button', { name: 'job.showFolder' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(mock.callsOf('reveal_in_finder').map((c) => c.args)).toEqual([{ path: '/r/gone.txt' }, { path: '/out' }]);
    await user.click(screen.getByRole('button', { name: 'sheet.viewJobs' }));
    expect(onOpenJobs).toHaveBeenCalledTimes(1);
  });

  it('notes pictures centred whole and pictures exported without a mask', () => {
    renderSheet(job({ status: 'done', summary: summary({ autocenterWhole: 2, refineMissing: 3 }) }));
    expect(screen.getByText('ac.summaryWhole{"n":2}')).toBeInTheDocument();
    expect(screen.getByText('ref.summaryMissing{"n":3}')).toBeInTheDocument();
  });
});

describe('a job of 600 pictures', () => {
  // Every tenth picture misses its byte target: 60 in all, only 50 of them among the newest 500.
  const final = runScript(600, (i) => outcome(i, { targetMissed: i % 10 === 0 }));

  it('keeps the newest 500 outcomes and still counts every missed target', () => {
    expect(final.recent).toHaveLength(500);
    expect(final.recent[0].index).toBe(599);
    renderSheet(final);
    expect(screen.getByText('sheet.targetMissed{"n":60}')).toBeInTheDocument();
    expect(screen.getByRole('heading')).toHaveTextContent('sheet.title{"n":600,"total":600}');
    expect(within(screen.getByRole('dialog')).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '100');
  });
});

describe('step bar', () => {
  it('marks the current step, numbers the open ones and ticks the finished ones', () => {
    render(<StepBar count={0} tab="edit" hasFolder={false} running={false} t={keyT} />);
    const steps = within(screen.getByRole('list', { name: 'step.label' })).getAllByRole('listitem');
    expect(steps.map((s) => s.textContent)).toEqual(['1step.import', '2step.edit', '3step.preview', '4step.export']);
    expect(steps[0]).toHaveAttribute('aria-current', 'step');
    cleanup();
    render(<StepBar count={4} tab="export" hasFolder={false} running={false} t={keyT} />);
    const after = screen.getAllByRole('listitem');
    expect(after.map((s) => s.textContent)).toEqual([
      '✓step.importN{"n":4}',
      '✓step.edit',
      '✓step.preview',
      '4step.exportFolder',
    ]);
    expect(after[3]).toHaveAttribute('aria-current', 'step');
    expect(after.filter((s) => s.hasAttribute('aria-current'))).toHaveLength(1);
  });
});
