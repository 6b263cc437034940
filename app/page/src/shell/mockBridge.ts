// A bridge for tests: records every call, answers from per-command handlers
// and lets a test send events as the application would.
import type { Bridge, CommandArgs, EventSink } from './bridge';

export interface RecordedCall {
  cmd: string;
  args: CommandArgs;
}

export type MockHandler = (args: CommandArgs) => unknown | Promise<unknown>;

export class MockBridge implements Bridge {
  readonly calls: RecordedCall[] = [];
  private readonly handlers = new Map<string, MockHandler>();
  private sink: EventSink | null = null;
  private nextListener = 1;
  /** Listener ids by event, as the shell keeps them. */
  readonly listeners = new Map<number, string>();

  /** Answers `cmd` with `handler`'s value; a thrown value becomes the rejection. */
  on(cmd: string, handler: MockHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  async invoke(cmd: string, args: CommandArgs): Promise<unknown> {
    // A deep copy, so a caller changing its object later cannot alter the record.
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) as CommandArgs });
    if (cmd === 'shell:event.listen') {
      const id = this.nextListener++;
      this.listeners.set(id, String(args.event));
      return id;
    }
    if (cmd === 'shell:event.unlisten') {
      this.listeners.delete(Number(args.id));
      return null;
    }
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return await handler(args);
  }

  onEvent(sink: EventSink): void {
    this.sink = sink;
  }

  /** Sends `event` to the page when some listener holds it, as the shell does. */
  emit(event: string, payload: unknown): void {
    if (![...this.listeners.values()].includes(event)) return;
    this.sink?.(event, JSON.parse(JSON.stringify(payload)));
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}
