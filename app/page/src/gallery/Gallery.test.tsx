// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../shell/bridge';
import { MockBridge } from '../shell/mockBridge';
import { installLayout, pictures, t } from '../workspace/testing/fixtures';
import { Gallery } from './Gallery';
import { resetThumbnailLoader } from './thumbnailLoader';

let mock: MockBridge;
let restore: () => void;
beforeEach(() => {
  localStorage.clear();
  resetThumbnailLoader();
  restore = installLayout(700, 300);
  mock = new MockBridge().on('get_thumbnail', () => new Promise(() => undefined));
  setBridge(mock);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  restore();
});

const items = pictures(5000);

function show(activePath: string | null = null, selected = new Set<string>()) {
  const onPick = vi.fn();
  const onSelectAll = vi.fn();
  render(<Gallery items={items} selected={selected} activePath={activePath} onPick={onPick} onSelectAll={onSelectAll} t={t} />);
  return { onPick, onSelectAll, list: screen.getByRole('listbox') };
}

describe('Gallery', () => {
  it('renders only the visible rows and two on each side, and asks for at most three thumbnails', () => {
    show();
    // 700 px: 5 columns, pitch 146; a 300 px view shows rows 0..3, plus 2 below.
    expect(screen.getAllByRole('option')).toHaveLength(6 * 5);
    expect(mock.callsOf('get_thumbnail')).toHaveLength(3);
    expect(mock.callsOf('get_thumbnail')[0].args).toEqual({ path: '/photos/p0.jpg', edge: 256 });
    expect(screen.getByText('5000 images · 0 selected')).toBeInTheDocument();
  });

  it('reports picks with their modifiers and moves with the arrow keys', () => {
    const { onPick, onSelectAll, list } = show('/photos/p2.jpg');
    fireEvent.click(screen.getByTitle(/^p4\.jpg/), { shiftKey: true });
    expect(onPick).toHaveBeenLastCalledWith('/photos/p4.jpg', { shiftKey: true, metaKey: false, ctrlKey: false });
    fireEvent.keyDown(list, { key: 'ArrowDown', shiftKey: true, metaKey: true });
    expect(onPick).toHaveBeenLastCalledWith('/photos/p7.jpg', { shiftKey: true, metaKey: false, ctrlKey: false });
    fireEvent.keyDown(list, { key: 'ArrowUp' });
    expect(onPick).toHaveBeenLastCalledWith('/photos/p0.jpg', { shiftKey: false, metaKey: false, ctrlKey: false });
    fireEvent.keyDown(list, { key: 'a', ctrlKey: true });
    expect(onSelectAll).toHaveBeenCalledTimes(1);
  });

  it('marks selected cells and switches to the list, remembering the choice', () => {
    show(null, new Set(['/photos/p1.jpg']));
    expect(screen.getByTitle(/^p1\.jpg/)).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByTitle(/^p1\.jpg/)).toHaveTextContent('✓');
    expect(screen.getByTitle(/^p1\.jpg/)).toHaveTextContent('JPG');
    fireEvent.click(screen.getByRole('button', { name: 'List' }));
    expect(localStorage.getItem('vanteq.gallery.mode')).toBe('"list"');
    // 46 px rows: rows 0..7 and 2 more below.
    expect(screen.getAllByRole('option')).toHaveLength(10);
    expect(screen.queryByRole('slider')).toBeNull();
  });

  it('uses a stored cell size as stored and draws a low stored height at the smallest', () => {
    localStorage.setItem('vanteq.gallery.size', '300');
    localStorage.setItem('vanteq.gallery.h', '90');
    show();
    expect(screen.getByRole('slider')).toHaveValue('220'); // the slider shows its end
    expect(screen.getAllByRole('option')).toHaveLength(4 * 2); // 684 px in cells of 300: 2 columns, pitch 302
    expect((document.querySelector('.gallery') as HTMLElement).style.height).toBe('150px');
  });

  it('shows the failure text of a thumbnail that could not be made', async () => {
    mock.on('get_thumbnail', () => Promise.reject('Not a recognised image file'));
    render(<Gallery items={pictures(1).map((p) => ({ ...p, path: '/bad.jpg' }))} selected={new Set()} activePath={null} onPick={() => undefined} onSelectAll={() => undefined} t={t} />);
    await act(async () => undefined);
    expect(screen.getByText('Cannot preview')).toBeInTheDocument();
    expect(screen.getByRole('option')).toHaveClass('is-failed');
  });
});
