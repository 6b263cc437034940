import { describe, expect, it, vi } from 'vitest';
import type { UpdateInfo, UpdateStatus } from '../shell/types';
import { type UpdateClient, UpdateMachine } from './UpdateController';
import { UPDATE_ERROR_CODES, updateErrorText } from './updateErrorText';
import { notesFor } from './notesFor';

const configured: UpdateStatus = { configured: true, channel: 'production', currentVersion: '0.1.0' };
const offStatus: UpdateStatus = { configured: false, channel: '', currentVersion: '0.1.0' };
const info: UpdateInfo = { version: '0.2.0', channel: 'production', size: 52_428_800, notesEn: 'Faster', notesTh: '' };

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A client whose every reply is scripted per call; unscripted calls never settle. */
function scriptedClient(script: Partial<Record<keyof UpdateClient, (() => Promise<unknown>)[]>>) {
  const next = (name: keyof UpdateClient) => () => {
    const replies = script[name] ?? [];
    const reply = replies.shift();
    return (reply ? reply() : new Promise(() => undefined)) as Promise<never>;
  };
  return {
    status: vi.fn(next('status')),
    check: vi.fn(next('check')),
    download: vi.fn(next('download')),
    install: vi.fn(next('install')),
  };
}

const ok = <T,>(v: T) => () => Promise.resolve(v);
const fail = (code: unknown) => () => Promise.reject(code);

async function started(script: Parameters<typeof scriptedClient>[0]) {
  const client = scriptedClient(script);
  const m = new UpdateMachine(client);
  await m.start();
  return { m, client };
}

describe('update controller at start', () => {
  it('a build without an update server is "off" and never asks the network', async () => {
    const { m, client } = await started({ status: [ok(offStatus)] });
    expect(m.getSnapshot()).toMatchObject({ phase: 'off', status: offStatus, info: null });
    await m.check();
    await m.download();
    await m.install();
    expect(client.check).not.toHaveBeenCalled();
    expect(client.download).not.toHaveBeenCalled();
    expect(client.install).not.toHaveBeenCalled();
    expect(m.getSnapshot().phase).toBe('off');
  });

  it.each([
    ['finds nothing', ok(null)],
    ['fails', fail('update_unavailable')],
  ])('a silent check that %s leaves the phase "idle" and shows no error', async (_name, reply) => {
    const { m, client } = await started({ status: [ok(configured)], check: [reply] });
    expect(client.check).toHaveBeenCalledTimes(1);
    expect(m.getSnapshot()).toMatchObject({ phase: 'idle', info: null, error: null });
  });

  it('a silent check that finds an update makes it available', async () => {
    const { m } = await started({ status: [ok(configured)], check: [ok(info)] });
    expect(m.getSnapshot()).toMatchObject({ phase: 'available', info, dismissed: false });
  });

  it('a failed status stays "idle" without a check; a second start asks nothing', async () => {
    const { m, client } = await started({ status: [fail('boom')] });
    await m.start();
    expect(m.getSnapshot()).toMatchObject({ phase: 'idle', status: null });
    expect(client.status).toHaveBeenCalledTimes(1);
    expect(client.check).not.toHaveBeenCalled();
  });
});

describe('manual check', () => {
  it('goes through "checking" to "upToDate", "available" or "error"', async () => {
    const { m } = await started({
      status: [ok(configured)],
      check: [ok(null), ok(null), ok(info), fail('update_bad_signature')],
    });
    const seen: string[] = [];
    m.subscribe(() => seen.push(m.getSnapshot().phase));
    await m.check();
    expect(m.getSnapshot().phase).toBe('upToDate');
    await m.check();
    expect(m.getSnapshot()).toMatchObject({ phase: 'available', info });
    await m.check();
    expect(m.getSnapshot()).toMatchObject({ phase: 'error', error: 'update_bad_signature' });
    expect(seen).toEqual(['checking', 'upToDate', 'checking', 'available', 'checking', 'error']);
  });

  it('a failure after an update was found keeps the update, so it can still be downloaded', async () => {
    const { m, client } = await started({
      status: [ok(configured)],
      check: [ok(info), fail('update_unavailable')],
      download: [ok(null)],
    });
    await m.check();
    expect(m.getSnapshot()).toMatchObject({ phase: 'error', info, error: 'update_unavailable' });
    await m.download();
    expect(client.download).toHaveBeenCalledTimes(1);
    expect(m.getSnapshot().phase).toBe('ready');
  });

  it('two quick presses make one request', async () => {
    const reply = deferred<UpdateInfo | null>();
    const { m, client } = await started({ status: [ok(configured)], check: [ok(null), () => reply.promise] });
    const first = m.check();
    const second = m.check();
    reply.resolve(null);
    await Promise.all([first, second]);
    expect(client.check).toHaveBeenCalledTimes(2); // the silent one and one manual
    expect(m.getSnapshot().phase).toBe('upToDate');
  });

  it('Later hides the update until a later check finds one again', async () => {
    const { m } = await started({ status: [ok(configured)], check: [ok(info), ok(info)] });
    m.dismiss();
    expect(m.getSnapshot()).toMatchObject({ dismissed: true, phase: 'available' });
    await m.check();
    expect(m.getSnapshot()).toMatchObject({ dismissed: false, phase: 'available' });
  });

  it('is not made while an update is downloading, downloaded or installing', async () => {
    const download = deferred<null>();
    const install = deferred<null>();
    const { m, client } = await started({
      status: [ok(configured)],
      check: [ok(info)],
      download: [() => download.promise],
      install: [() => install.promise],
    });
    const downloading = m.download();
    await m.check();
    download.resolve(null);
    await downloading;
    expect(m.getSnapshot().phase).toBe('ready');
    await m.check();
    const installing = m.install();
    await m.check();
    expect(m.getSnapshot().phase).toBe('installing');
    expect(client.check).toHaveBeenCalledTimes(1);
    install.reject('update_io_error');
    await installing;
    expect(m.getSnapshot()).toMatchObject({ phase: 'error', error: 'update_io_error', info });
  });
});

describe('download and install', () => {
  it('a second press while the first is pending does nothing', async () => {
    const download = deferred<null>();
    const install = deferred<null>();
    const { m, client } = await started({
      status: [ok(configured)],
      check: [ok(info)],
      download: [() => download.promise],
      install: [() => install.promise],
    });
    const first = m.download();
    await m.download();
    download.resolve(null);
    await first;
    void m.install();
    await m.install();
    expect(client.download).toHaveBeenCalledTimes(1);
    expect(client.install).toHaveBeenCalledTimes(1);
    // On success the application closes itself; the page stays "installing".
    install.resolve(null);
    await Promise.resolve();
    expect(m.getSnapshot().phase).toBe('installing');
  });

  it('a failed download shows its error, keeps the update and offers the download again', async () => {
    const { m, client } = await started({
      status: [ok(configured)],
      check: [ok(info)],
      download: [fail('update_integrity_failed'), ok(null)],
    });
    await m.download();
    expect(m.getSnapshot()).toMatchObject({ phase: 'error', error: 'update_integrity_failed', info });
    await m.download();
    expect(m.getSnapshot()).toMatchObject({ phase: 'ready', error: null });
    expect(client.download).toHaveBeenCalledTimes(2);
  });

  it('nothing is downloaded before an update was found, nor installed before it is downloaded', async () => {
    const { m, client } = await started({ status: [ok(configured)], check: [ok(null)] });
    await m.download();
    await m.install();
    expect(client.download).not.toHaveBeenCalled();
    expect(client.install).not.toHaveBeenCalled();
  });
});

describe('update error texts', () => {
  const t = (key: string) => `text of ${key}`;
  it.each(UPDATE_ERROR_CODES.map((c) => [c]))('%s has its own text', (code) => {
    expect(updateErrorText(t, code)).toBe(`text of upd.err.${code}`);
  });
  it.each([['some other text'], [''], [null], [undefined]])('%o reads as unavailable', (error) => {
    expect(updateErrorText(t, error)).toBe('text of upd.err.update_unavailable');
  });
});

describe('release notes', () => {
  it.each([
    ['th', 'en notes', 'th notes', 'th notes'],
    ['th', 'en notes', '', 'en notes'],
    ['en', 'en notes', 'th notes', 'en notes'],
    ['en', '', 'th notes', 'th notes'],
    ['en', '', '', ''],
  ] as const)('%s with en %o and th %o shows %o', (lang, en, th, shown) => {
    expect(notesFor(lang, en, th)).toBe(shown);
  });
});
