// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../shell/bridge';
import { MockBridge } from '../shell/mockBridge';
import { JobSheet } from '../export/JobSheet';
import { job, keyT, summary } from '../export/testing/jobFixtures';
import { BugReportDialog, FIELD_MAX } from './BugReportDialog';
import { BUG_ERROR_CODES, bugErrorText } from './bugErrorText';

const REPORT = '{"kind":"qd-vanteq-bug-report","schema":1,"description":"It froze"}';

let mock: MockBridge;
beforeEach(() => {
  mock = new MockBridge()
    .on('bug_report_config', () => ({ endpoint: true, supportEmail: 'support@example.com' }))
    .on('bug_report_preview', () => REPORT)
    .on('bug_report_save', () => '/home/u/Documents/QD Vanteq Bug Reports/QD-Vanteq-bug-report-1.json')
    .on('bug_report_submit', () => 'R-42')
    .on('bug_report_open_mail', () => null)
    .on('reveal_in_finder', () => null);
  setBridge(mock);
});
afterEach(() => {
  cleanup();
  setBridge(null);
});

/** The dialog as the page hosts it: gone once it asks to close. */
function Host({ lang = 'en' as 'th' | 'en' }) {
  const [open, setOpen] = useState(true);
  return open ? <BugReportDialog t={keyT} lang={lang} onClose={() => setOpen(false)} /> : <p>closed</p>;
}

async function openDialog(lang: 'th' | 'en' = 'en') {
  const user = userEvent.setup();
  render(<Host lang={lang} />);
  await act(async () => undefined); // the config reply
  return user;
}

const button = (name: string) => screen.getByRole('button', { name });
const queryButton = (name: string) => screen.queryByRole('button', { name });
const descField = () => screen.getByRole('textbox', { name: 'bug.desc' });

async function previewWith(user: ReturnType<typeof userEvent.setup>, text = 'It froze') {
  await user.type(descField(), text);
  await user.click(button('bug.preview'));
}

describe('bug report dialog', () => {
  it('asks for the configuration once when it opens', async () => {
    await openDialog();
    expect(mock.callsOf('bug_report_config')).toEqual([{ cmd: 'bug_report_config', args: {} }]);
  });

  it('keeps Preview disabled for a description of blanks only', async () => {
    const user = await openDialog();
    expect(button('bug.preview')).toBeDisabled();
    await user.type(descField(), '   ');
    expect(button('bug.preview')).toBeDisabled();
    await user.type(descField(), 'x');
    expect(button('bug.preview')).toBeEnabled();
  });

  it('previews the current input and shows the very text it got back', async () => {
    const user = await openDialog('th');
    await user.type(descField(), 'It froze');
    await user.type(screen.getByRole('textbox', { name: 'bug.steps' }), 'Export 600 files');
    await user.click(screen.getByRole('checkbox', { name: 'bug.diag' }));
    await user.click(button('bug.preview'));
    expect(mock.callsOf('bug_report_preview').map((c) => c.args)).toEqual([
      { input: { description: 'It froze', steps: 'Export 600 files', includeDiagnostics: true, lang: 'th' } },
    ]);
    expect(screen.getByText(REPORT)).toBeInTheDocument();
  });

  it('cuts each field to 4,000 characters', async () => {
    const user = await openDialog();
    fireEvent.change(descField(), { target: { value: 'a'.repeat(FIELD_MAX + 50) } });
    fireEvent.change(screen.getByRole('textbox', { name: 'bug.steps' }), { target: { value: 'b'.repeat(FIELD_MAX + 1) } });
    await user.click(button('bug.preview'));
    const { input } = mock.callsOf('bug_report_preview')[0].args as { input: { description: string; steps: string } };
    expect(input.description).toHaveLength(FIELD_MAX);
    expect(input.steps).toHaveLength(FIELD_MAX);
  });

  it('sends only after consent, and every new preview asks for consent again', async () => {
    const user = await openDialog();
    await previewWith(user);
    expect(button('bug.send')).toBeDisabled();
    await user.click(screen.getByRole('checkbox', { name: 'bug.consent' }));
    expect(button('bug.send')).toBeEnabled();
    await user.click(button('bug.preview'));
    expect(screen.getByRole('checkbox', { name: 'bug.consent' })).not.toBeChecked();
    expect(button('bug.send')).toBeDisabled();
    await user.click(screen.getByRole('checkbox', { name: 'bug.consent' }));
    await user.click(button('bug.send'));
    expect(mock.callsOf('bug_report_submit').map((c) => c.args)).toEqual([{ report: REPORT }]);
    expect(screen.getByRole('status')).toHaveTextContent('bug.sent bug.sentId{"id":"R-42"}');
  });

  it('a server reply without an id shows the confirmation alone', async () => {
    mock.on('bug_report_submit', () => '');
    const user = await openDialog();
    await previewWith(user);
    await user.click(screen.getByRole('checkbox', { name: 'bug.consent' }));
    await user.click(button('bug.send'));
    expect(screen.getByRole('status').textContent).toBe('bug.sent');
  });

  it.each([
    ['the diagnostics box', () => screen.getByRole('checkbox', { name: 'bug.diag' })],
    ['the description', () => descField()],
  ])('changing %s after a preview removes the preview and the consent', async (_name, control) => {
    const user = await openDialog();
    await previewWith(user);
    await user.click(screen.getByRole('checkbox', { name: 'bug.consent' }));
    const el = control();
    if (el instanceof HTMLInputElement) await user.click(el);
    else await user.type(el, '!');
    expect(screen.queryByText(REPORT)).not.toBeInTheDocument();
    for (const name of ['bug.send', 'bug.save', 'bug.mail']) expect(queryButton(name)).toBeNull();
    expect(screen.queryByRole('checkbox', { name: 'bug.consent' })).toBeNull();
  });

  it('mail after a save passes the saved path; mail without a save passes no path at all', async () => {
    const user = await openDialog();
    await previewWith(user);
    await user.click(button('bug.mail'));
    await user.click(button('bug.save'));
    expect(screen.getByRole('status')).toHaveTextContent(
      'bug.saved{"path":"/home/u/Documents/QD Vanteq Bug Reports/QD-Vanteq-bug-report-1.json"}',
    );
    await user.click(button('bug.mail'));
    expect(mock.callsOf('bug_report_save').map((c) => c.args)).toEqual([{ report: REPORT }]);
    expect(mock.callsOf('bug_report_open_mail').map((c) => c.args)).toEqual([
      { report: REPORT },
      { report: REPORT, savedFile: '/home/u/Documents/QD Vanteq Bug Reports/QD-Vanteq-bug-report-1.json' },
    ]);
  });

  it('shows the saved file, ignoring a failure to do so', async () => {
    mock.on('reveal_in_finder', () => Promise.reject('No such file'));
    const user = await openDialog();
    await previewWith(user);
    expect(queryButton('bug.openFolder')).toBeNull();
    await user.click(button('bug.save'));
    await user.click(button('bug.openFolder'));
    expect(mock.callsOf('reveal_in_finder').map((c) => c.args)).toEqual([
      { path: '/home/u/Documents/QD Vanteq Bug Reports/QD-Vanteq-bug-report-1.json' },
    ]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed action shows its mapped text and keeps the preview and the consent for a retry', async () => {
    mock.on('bug_report_submit', () => Promise.reject('HTTP 502 from upstream'));
    const user = await openDialog();
    await previewWith(user);
    await user.click(screen.getByRole('checkbox', { name: 'bug.consent' }));
    await user.click(button('bug.send'));
    expect(screen.getByRole('alert')).toHaveTextContent('bug.err.bug_send_failed');
    expect(screen.getByText(REPORT)).toBeInTheDocument();
    expect(screen.getByRole('checkbox', { name: 'bug.consent' })).toBeChecked();
    mock.on('bug_report_save', () => Promise.reject('bug_save_failed'));
    await user.click(button('bug.save'));
    expect(screen.getByRole('alert')).toHaveTextContent('bug.err.bug_save_failed');
  });

  it.each([
    // endpoint, supportEmail, the notice, the buttons after a preview
    [false, 'help@example.com', 'bug.noEndpoint{"mail":"help@example.com"}', ['bug.save', 'bug.mail']],
    [false, '', 'bug.err.bug_not_configured', ['bug.save']],
    [false, '  ', 'bug.err.bug_not_configured', ['bug.save']],
    [true, 'support@example.com', null, ['bug.send', 'bug.save', 'bug.mail']],
    [true, '', null, ['bug.send', 'bug.save']],
  ])('endpoint %s, support address %j: notice %j, buttons %j', async (endpoint, supportEmail, notice, buttons) => {
    mock.on('bug_report_config', () => ({ endpoint, supportEmail }));
    const user = await openDialog();
    await previewWith(user);
    expect(document.querySelector('.bug-notice')?.textContent ?? null).toBe(notice);
    const names = screen.getAllByRole('button').map((b) => b.textContent);
    expect(names).toEqual(['bug.preview', ...buttons, 'bug.close']);
    expect(screen.queryByRole('checkbox', { name: 'bug.consent' }) !== null).toBe(endpoint);
    await user.click(button('bug.save'));
    expect(button('bug.openFolder')).toBeEnabled();
  });

  it('the saved-file confirmation stays until another confirmation replaces it', async () => {
    const savedText = 'bug.saved{"path":"/home/u/Documents/QD Vanteq Bug Reports/QD-Vanteq-bug-report-1.json"}';
    mock.on('bug_report_submit', () => Promise.reject('bug_send_failed'));
    const user = await openDialog();
    await previewWith(user);
    await user.click(button('bug.save'));
    await user.click(button('bug.mail'));
    await user.click(button('bug.openFolder'));
    await user.click(button('bug.preview'));
    await user.click(screen.getByRole('checkbox', { name: 'bug.consent' }));
    await user.click(button('bug.send'));
    expect(screen.getByRole('alert')).toHaveTextContent('bug.err.bug_send_failed');
    expect(screen.getByRole('status').textContent).toBe(savedText);
    // A confirmation that the server got the report replaces it.
    mock.on('bug_report_submit', () => 'R-7');
    await user.click(button('bug.send'));
    expect(screen.getByRole('status').textContent).toBe('bug.sent bug.sentId{"id":"R-7"}');
    // The server's confirmation does not outlive a later failed send.
    mock.on('bug_report_submit', () => Promise.reject('bug_send_failed'));
    await user.click(button('bug.send'));
    expect(screen.getByRole('status').textContent).toBe('');
  });

  it('without a configuration offers neither sending nor the notice, but saving and mailing work', async () => {
    mock.on('bug_report_config', () => Promise.reject('boom'));
    const user = await openDialog();
    await previewWith(user);
    expect(queryButton('bug.send')).toBeNull();
    expect(screen.queryByText(/bug\.noEndpoint/)).toBeNull();
    await user.click(button('bug.save'));
    await user.click(button('bug.mail'));
    expect(mock.callsOf('bug_report_open_mail')).toHaveLength(1);
  });

  it('while busy the actions wait, Close does not, and Send reads "sending"', async () => {
    let answer!: (id: string) => void;
    mock.on('bug_report_submit', () => new Promise((res) => (answer = res)));
    const user = await openDialog();
    await previewWith(user);
    await user.click(screen.getByRole('checkbox', { name: 'bug.consent' }));
    await user.click(button('bug.send'));
    expect(button('bug.sending')).toBeDisabled();
    for (const name of ['bug.preview', 'bug.save', 'bug.mail']) expect(button(name)).toBeDisabled();
    expect(button('bug.close')).toBeEnabled();
    await act(async () => answer('R-1'));
    expect(button('bug.send')).toBeEnabled();
  });

  it('Escape closes even while a request is in flight, and its result is dropped', async () => {
    let answer!: (text: string) => void;
    mock.on('bug_report_preview', () => new Promise((res) => (answer = res)));
    const errors = vi.spyOn(console, 'error');
    try {
      const user = await openDialog();
      await user.type(descField(), 'It froze');
      await user.click(button('bug.preview'));
      await user.keyboard('{Escape}');
      expect(screen.getByText('closed')).toBeInTheDocument();
      await act(async () => answer(REPORT));
      expect(screen.queryByText(REPORT)).toBeNull();
      expect(errors).not.toHaveBeenCalled();
    } finally {
      errors.mockRestore();
    }
  });

  it('Escape closes only the dialog, not a finished export sheet beneath it', async () => {
    const closeSheet = vi.fn();
    const user = userEvent.setup();
    render(
      <>
        <JobSheet job={job({ status: 'done', summary: summary() })} t={keyT} onCancel={vi.fn()} onClose={closeSheet} onOpenJobs={vi.fn()} />
        <Host />
      </>,
    );
    await act(async () => undefined);
    await user.keyboard('{Escape}');
    expect(screen.getByText('closed')).toBeInTheDocument();
    expect(closeSheet).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(closeSheet).toHaveBeenCalledTimes(1);
  });

  it('a preview that answers after the input changed is not shown', async () => {
    let answer!: (text: string) => void;
    mock.on('bug_report_preview', () => new Promise((res) => (answer = res)));
    const user = await openDialog();
    await user.type(descField(), 'It froze');
    await user.click(button('bug.preview'));
    await user.type(descField(), ' again');
    await act(async () => answer(REPORT));
    expect(screen.queryByText(REPORT)).toBeNull();
    expect(button('bug.preview')).toBeEnabled();
  });
});

describe('bug error texts', () => {
  it.each(BUG_ERROR_CODES.map((c) => [c]))('%s has its own text', (code) => {
    expect(bugErrorText(keyT, code)).toBe(`bug.err.${code}`);
  });
  it.each([['Connection reset'], [''], [undefined], [new Error('bug_invalid')]])('%o reads as send failed', (err) => {
    expect(bugErrorText(keyT, err)).toBe('bug.err.bug_send_failed');
  });
});
