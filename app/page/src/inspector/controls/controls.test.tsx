// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { t } from '../../workspace/testing/fixtures';
import { EnhanceSliderRow } from './EnhanceSliderRow';
import { PixelField } from './PixelField';

afterEach(cleanup);

function Row({ onValue }: { onValue(v: number): void }) {
  const [v, setV] = useState(1);
  return (
    <EnhanceSliderRow
      label="Radius"
      value={v}
      min={0.3}
      max={3}
      step={0.1}
      decimals={1}
      def={1}
      onChange={(n) => {
        setV(n);
        onValue(n);
      }}
      t={t}
    />
  );
}

describe('EnhanceSliderRow', () => {
  it('steps the typed number with the arrow keys, drops typing on Escape and resets to the default', () => {
    const onValue = vi.fn();
    render(<Row onValue={onValue} />);
    const field = screen.getByRole('textbox', { name: 'Radius' });
    const reset = screen.getByRole('button', { name: 'Reset Radius' });
    expect(field).toHaveValue('1.0');
    expect(reset).toBeDisabled();
    fireEvent.change(field, { target: { value: '2,04' } });
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(onValue).toHaveBeenLastCalledWith(2.1);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(onValue).toHaveBeenLastCalledWith(2);
    fireEvent.change(field, { target: { value: '9' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.blur(field);
    expect(onValue).toHaveBeenLastCalledWith(2);
    expect(field).toHaveValue('2.0');
    expect(reset).toBeEnabled();
    fireEvent.doubleClick(screen.getByRole('slider'));
    expect(onValue).toHaveBeenLastCalledWith(1);
  });
});

describe('PixelField', () => {
  it('commits on leaving, ignores an empty field and shows the value again after Escape', () => {
    const onCommit = vi.fn();
    render(<PixelField label="X" value={120} onCommit={onCommit} />);
    const field = screen.getByLabelText('X');
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.blur(field);
    expect(onCommit).not.toHaveBeenCalled();
    expect(field).toHaveValue('120');
    fireEvent.change(field, { target: { value: '4a5' } });
    expect(field).toHaveValue('45');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field).toHaveValue('120');
    fireEvent.change(field, { target: { value: '77' } });
    fireEvent.blur(field);
    expect(onCommit).toHaveBeenCalledWith(77);
  });
});
