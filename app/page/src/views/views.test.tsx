// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translatorFor } from '../i18n';
import { defaultResizeOptions, ReadyMadeSizes } from '../options';
import { setBridge } from '../shell/bridge';
import { MockBridge } from '../shell/mockBridge';
import type { UpdateController } from '../update/UpdateController';
import { frameOf, PresetsView } from './presets/PresetsView';
import { HelpView } from './help/HelpView';
import { MEMORY_POLL_MS, SettingsView } from './settings/SettingsView';

const t = translatorFor('en');
let mock: MockBridge;
let cacheBytes: number;

beforeEach(() => {
  cacheBytes = 5 * 1024 * 1024;
  mock = new MockBridge()
    .on('get_system_info', () => ({
      appVersion: '0.1.0', os: 'linux', arch: 'x86_64', cores: 8, totalRamBytes: 16 * 1024 ** 3,
      memoryBudgetBytes: 4 * 1024 ** 3, defaultWorkers: 4, dataDir: '/d', logDir: '/var/log/vanteq', cacheDir: '/c',
      cacheSizeBytes: cacheBytes,
    }))
    .on('process_memory', () => ({ rssBytes: 200 * 1024 * 1024, budgetInUse: 0, budgetTotal: 0 }))
    .on('clear_thumb_cache', () => {
      cacheBytes = 0;
      return null;
    });
  setBridge(mock);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.useRealTimers();
});

const upd = { status: null, phase: 'idle', check: () => undefined } as unknown as UpdateController;

describe('settings view', () => {
  function renderSettings(workers: number | null = null) {
    const setWorkers = vi.fn();
    const setLang = vi.fn();
    render(
      <SettingsView t={t} lang="en" setLang={setLang} theme="system" setTheme={() => undefined} workers={workers}
        setWorkers={setWorkers} upd={upd} onReportBug={() => undefined} />,
    );
    return { setWorkers, setLang };
  }

  it('shows the computer once known and offers Auto with the default worker count', async () => {
    renderSettings();
    expect(screen.getByText('…')).toBeInTheDocument();
    await act(async () => undefined);
    expect(screen.getByText('linux · x86_64 · 8 cores')).toBeInTheDocument();
    expect(screen.getByText('16.0 GB')).toBeInTheDocument();
    expect(screen.getByText('200 MB')).toBeInTheDocument();
    expect(screen.getByRole('option', { name: 'Auto (4)' })).toBeInTheDocument();
    expect(screen.getByText('v0.1.0')).toBeInTheDocument();
  });

  it('stores a chosen worker count as a number and Auto as null', async () => {
    const { setWorkers } = renderSettings(2);
    await act(async () => undefined);
    await userEvent.selectOptions(screen.getByLabelText(/Export workers/), '6');
    await userEvent.selectOptions(screen.getByLabelText(/Export workers/), 'auto');
    expect(setWorkers.mock.calls).toEqual([[6], [null]]);
  });

  it('reads the cache size again after clearing it and polls the memory figure', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderSettings();
    await act(async () => undefined);
    expect(screen.getByText('5.0 MB')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Clear cache' }));
    await act(async () => undefined);
    expect(screen.getByText('0 B')).toBeInTheDocument();
    const before = mock.callsOf('process_memory').length;
    await act(async () => vi.advanceTimersByTime(MEMORY_POLL_MS * 2));
    expect(mock.callsOf('process_memory').length).toBe(before + 2);
    cleanup();
    await act(async () => vi.advanceTimersByTime(MEMORY_POLL_MS * 2));
    expect(mock.callsOf('process_memory').length).toBe(before + 2);
  });
});

describe('presets view', () => {
  it('marks the size in use and applies a size on click', async () => {
    const onUse = vi.fn();
    render(<PresetsView t={t} options={defaultResizeOptions()} onUse={onUse} />);
    const marked = document.querySelectorAll('.preset-card.in-use');
    expect([...marked].map((c) => c.getAttribute('data-preset'))).toEqual(['sq1200']);
    expect(screen.getByRole('button', { name: 'In use · Use' })).toBeInTheDocument();
    await userEvent.click(document.querySelector('[data-preset="w1920"] button')!);
    expect(onUse).toHaveBeenCalledWith(ReadyMadeSizes[6]);
  });

  it('marks nothing in fill mode and draws an automatic height as a square', () => {
    render(<PresetsView t={t} options={{ ...defaultResizeOptions(), mode: 'fill' }} onUse={() => undefined} />);
    expect(document.querySelectorAll('.preset-card.in-use')).toHaveLength(0);
    const auto = ReadyMadeSizes.find((s) => s.id === 'auto1200')!;
    expect(frameOf(auto)).toEqual({ width: 64, height: 64 });
    expect(frameOf(ReadyMadeSizes[5])).toEqual({ width: 64, height: 36 });
    expect(document.querySelector('[data-preset="auto1200"]')).toHaveTextContent('Width 1200, height automatic');
  });
});

describe('help view', () => {
  it('shows the six guide sections and reports a bug from the last one', async () => {
    const onReportBug = vi.fn();
    render(<HelpView t={t} onReportBug={onReportBug} />);
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      '1. Import pictures', '2. Choose the tools', '3. Check the preview', '4. Export', 'Updates', 'Report a bug',
    ]);
    await userEvent.click(screen.getByRole('button', { name: 'Report a bug…' }));
    expect(onReportBug).toHaveBeenCalled();
  });
});
