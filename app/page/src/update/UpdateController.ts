// The page's one update state machine, shared by the banner and the settings
// card. It talks to the updater through four commands; failures arrive as
// update error codes and are kept as they came (the components map them to
// texts).
import { useEffect, useState, useSyncExternalStore } from 'react';
import { updateCheck, updateDownload, updateInstall, updateStatus } from '../shell/commands';
import type { UpdateInfo, UpdateStatus } from '../shell/types';

export type UpdatePhase =
  | 'idle'
  | 'off'
  | 'checking'
  | 'upToDate'
  | 'available'
  | 'downloading'
  | 'ready'
  | 'installing'
  | 'error';

/** The four update commands; tests pass their own. */
export interface UpdateClient {
  status(): Promise<UpdateStatus>;
  check(): Promise<UpdateInfo | null>;
  download(): Promise<null>;
  install(): Promise<null>;
}

export const nativeUpdateClient: UpdateClient = {
  status: updateStatus,
  check: updateCheck,
  download: updateDownload,
  install: updateInstall,
};

export interface UpdateSnapshot {
  phase: UpdatePhase;
  /** The "update_status" reply, or null until (or unless) it arrives. */
  status: UpdateStatus | null;
  /** The update the last successful check found, or null. */
  info: UpdateInfo | null;
  /** The last failure's code text, or null. */
  error: string | null;
  /** The user chose Later; the banner hides until a check finds an update again. */
  dismissed: boolean;
}

/** What the banner and the card receive as `upd`. */
export interface UpdateController extends UpdateSnapshot {
  /** A manual check. */
  check(): void;
  download(): void;
  install(): void;
  dismiss(): void;
}

/** Phases in which a check would disturb a download or a downloaded update. */
const CHECK_BLOCKED: ReadonlySet<UpdatePhase> = new Set(['off', 'downloading', 'ready', 'installing']);

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return '';
}

export class UpdateMachine {
  private snap: UpdateSnapshot = { phase: 'idle', status: null, info: null, error: null, dismissed: false };
  private readonly listeners = new Set<() => void>();
  private started = false;
  private checkInFlight = false;

  constructor(private readonly client: UpdateClient) {}

  getSnapshot = (): UpdateSnapshot => this.snap;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<UpdateSnapshot>): void {
    this.snap = { ...this.snap, ...patch };
    this.listeners.forEach((l) => l());
  }

  /** Asks the status once per page and, in a configured build, checks silently. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    let status: UpdateStatus;
    try {
      status = await this.client.status();
    } catch {
      return;
    }
    this.set({ status });
    if (status.configured) await this.check(true);
    else this.set({ phase: 'off' });
  }

  /**
   * One check at a time. A build without an update server never asks the
   * network; neither does a check while an update is downloading, downloaded
   * or installing, which would replace the update the installer is about to use.
   */
  async check(silent = false): Promise<void> {
    if (this.checkInFlight || !this.snap.status?.configured || CHECK_BLOCKED.has(this.snap.phase)) return;
    this.checkInFlight = true;
    this.set(silent ? { error: null } : { error: null, phase: 'checking' });
    try {
      const info = await this.client.check();
      if (info) this.set({ info, phase: 'available', dismissed: false });
      else this.set({ info: null, phase: silent ? 'idle' : 'upToDate' });
    } catch (err) {
      if (silent) this.set({ phase: 'idle' });
      else this.set({ error: errorText(err), phase: 'error' });
    } finally {
      this.checkInFlight = false;
    }
  }

  /** Downloads the update found last; a second press while one runs does nothing. */
  async download(): Promise<void> {
    const { phase, info } = this.snap;
    if (!info || (phase !== 'available' && phase !== 'error')) return;
    this.set({ error: null, phase: 'downloading' });
    try {
      await this.client.download();
      this.set({ phase: 'ready' });
    } catch (err) {
      this.set({ error: errorText(err), phase: 'error' });
    }
  }

  /** Starts the installer; on success the application closes itself. */
  async install(): Promise<void> {
    if (this.snap.phase !== 'ready') return;
    this.set({ phase: 'installing' });
    try {
      await this.client.install();
    } catch (err) {
      this.set({ error: errorText(err), phase: 'error' });
    }
  }

  dismiss(): void {
    this.set({ dismissed: true });
  }
}

/**
 * Creates the page's update controller once and starts it (status, then the
 * silent check). Call it in the page root only.
 * @param client the update commands; the native ones unless a test passes others
 */
export function useUpdateController(client: UpdateClient = nativeUpdateClient): UpdateController {
  const [machine] = useState(() => new UpdateMachine(client));
  const snap = useSyncExternalStore(machine.subscribe, machine.getSnapshot);
  useEffect(() => {
    void machine.start();
  }, [machine]);
  const [actions] = useState(() => ({
    check: () => void machine.check(false),
    download: () => void machine.download(),
    install: () => void machine.install(),
    dismiss: () => machine.dismiss(),
  }));
  return { ...snap, ...actions };
}
