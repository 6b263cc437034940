import { useEffect, useState } from 'react';
import { listHistory } from '../../shell/commands';
import type { JobRecord } from '../../shell/types';

/**
 * The job history, newest first: asked when the view is shown and again
 * whenever `version` changes. A failed request keeps the list as it was; a
 * reply that comes after a newer request (or after the view is gone) is dropped.
 * @param version raised by the page root whenever a job has finished
 */
export function useHistory(version: number): JobRecord[] {
  const [list, setList] = useState<JobRecord[]>([]);
  useEffect(() => {
    let stale = false;
    listHistory().then(
      (records) => {
        if (!stale) setList(records);
      },
      () => undefined,
    );
    return () => {
      stale = true;
    };
  }, [version]);
  return list;
}
