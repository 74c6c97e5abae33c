// Events kept in arrival order, to be waited for one after another: what the Node clients
// of the tests share.

/** How long any single wait may take, enough for a loaded two-core machine. */
export const DEADLINE_MS = 20000;

export class EventLog {
  events = [];
  #waiters = [];
  #read = 0;

  push(event) {
    this.events.push(event);
    for (const w of [...this.#waiters]) w();
  }

  /**
   * The next event after those already taken for which `match` holds; events skipped on the
   * way are passed over for good. An event for which `ends` holds first fails the wait.
   */
  waitFor(match, what, ends = () => false) {
    return new Promise((resolve, reject) => {
      const check = () => {
        while (this.#read < this.events.length) {
          const event = this.events[this.#read++];
          if (match(event)) {
            done();
            resolve(event);
            return true;
          }
          if (ends(event)) {
            done();
            reject(new Error(`connection closed (${event.data?.code}) waiting for ${what}`));
            return true;
          }
        }
        return false;
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`no ${what} within ${DEADLINE_MS} ms`));
      }, DEADLINE_MS);
      const done = () => {
        clearTimeout(timer);
        this.#waiters = this.#waiters.filter((w) => w !== check);
      };
      if (!check()) this.#waiters.push(check);
    });
  }
}
