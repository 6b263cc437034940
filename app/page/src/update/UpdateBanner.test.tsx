// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatBytes } from '../format';
import type { UpdateInfo, UpdateStatus } from '../shell/types';
import { keyT } from '../export/testing/jobFixtures';
import { UpdateBanner } from './UpdateBanner';
import { UpdateCard } from './UpdateCard';
import { type UpdateClient, useUpdateController } from './UpdateController';

const configured: UpdateStatus = { configured: true, channel: 'production', currentVersion: '0.1.0' };
const info: UpdateInfo = { version: '0.2.0', channel: 'production', size: 52_428_800, notesEn: 'Faster export', notesTh: '' };

afterEach(cleanup);

function client(over: Partial<UpdateClient> = {}): UpdateClient {
  return {
    status: vi.fn(async () => configured),
    check: vi.fn(async () => info),
    download: vi.fn(async () => null),
    install: vi.fn(async () => null),
    ...over,
  };
}

/** The banner and the card sharing one controller, as the page root hosts them. */
function Host({ c, lang = 'en' }: { c: UpdateClient; lang?: 'th' | 'en' }) {
  const upd = useUpdateController(c);
  return (
    <>
      <UpdateBanner upd={upd} t={keyT} lang={lang} />
      <UpdateCard upd={upd} t={keyT} />
    </>
  );
}

async function renderHost(c: UpdateClient, lang: 'th' | 'en' = 'en') {
  render(<Host c={c} lang={lang} />);
  await act(async () => undefined);
}

const banner = () => screen.queryByRole('region', { name: 'upd.title' });

describe('update banner and card', () => {
  it('a build without an update server: "off" in the card, no button, no banner, no network', async () => {
    const c = client({ status: vi.fn(async () => ({ configured: false, channel: '', currentVersion: '0.1.0' })) });
    await renderHost(c);
    expect(screen.getByText('upd.off')).toBeInTheDocument();
    expect(screen.queryByRole('button')).toBeNull();
    expect(banner()).toBeNull();
    expect(c.check).not.toHaveBeenCalled();
  });

  it('offers a found update with its size and notes in the other language when the page language has none', async () => {
    await renderHost(client(), 'th');
    expect(banner()).toHaveTextContent(`upd.available{"v":"0.2.0"} · upd.size{"size":"${formatBytes(52_428_800)}"}`);
    expect(banner()).toHaveTextContent('upd.notes: Faster export');
    expect(screen.getByText('upd.channel{"c":"production","v":"0.1.0"}')).toBeInTheDocument();
    expect(screen.getByText('upd.available{"v":"0.2.0"}', { selector: '.update-hint' })).toBeInTheDocument();
  });

  it('downloads, then offers install; Later is hidden while downloading', async () => {
    let finish!: () => void;
    const c = client({ download: vi.fn(() => new Promise<null>((res) => (finish = () => res(null)))) });
    const user = userEvent.setup();
    await renderHost(c);
    await user.click(screen.getByRole('button', { name: 'upd.download' }));
    expect(banner()).toHaveTextContent('upd.downloading');
    expect(screen.queryByRole('button', { name: 'upd.later' })).toBeNull();
    expect(screen.getByRole('button', { name: 'upd.check' })).toBeDisabled();
    await act(async () => finish());
    expect(banner()).toHaveTextContent('upd.ready');
    expect(screen.getByRole('button', { name: 'upd.check' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'upd.install' }));
    expect(c.install).toHaveBeenCalledTimes(1);
  });

  it('a failed manual check after an update was found shows the error with Download again', async () => {
    const check = vi.fn<() => Promise<UpdateInfo | null>>().mockResolvedValueOnce(info).mockRejectedValueOnce('update_io_error');
    const user = userEvent.setup();
    await renderHost(client({ check }));
    await user.click(screen.getByRole('button', { name: 'upd.check' }));
    expect(banner()).toHaveTextContent('upd.err.update_io_error');
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([
      'upd.err.update_io_error',
      'upd.err.update_io_error',
    ]);
    expect(screen.getByRole('button', { name: 'upd.download' })).toBeInTheDocument();
  });

  it('Later hides the banner; a later check that finds the update shows it again', async () => {
    const user = userEvent.setup();
    await renderHost(client());
    await user.click(screen.getByRole('button', { name: 'upd.later' }));
    expect(banner()).toBeNull();
    await user.click(screen.getByRole('button', { name: 'upd.check' }));
    expect(banner()).not.toBeNull();
  });

  it('checking: one request for two quick presses, the button disabled, then up to date', async () => {
    let answer!: (v: UpdateInfo | null) => void;
    const check = vi
      .fn<() => Promise<UpdateInfo | null>>()
      .mockResolvedValueOnce(null)
      .mockImplementationOnce(() => new Promise((res) => (answer = res)));
    await renderHost(client({ check }));
    const button = screen.getByRole('button', { name: 'upd.check' });
    act(() => {
      button.click();
      button.click();
    });
    expect(screen.getByText('upd.checking')).toBeInTheDocument();
    expect(button).toBeDisabled();
    await act(async () => answer(null));
    expect(check).toHaveBeenCalledTimes(2); // the silent check and one manual
    expect(screen.getByText('upd.upToDate{"v":"0.1.0"}')).toBeInTheDocument();
    expect(banner()).toBeNull();
  });
});
