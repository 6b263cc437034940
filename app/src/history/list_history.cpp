// list_history.cpp: the command over load_jobs.
#include "history/list_history.hpp"

#include "history/store.hpp"

namespace qd_vanteq_lib::history {

commands::Outcome list_history(const commands::Services& services, const commands::Args&) {
  return write_jobs_compact(load_jobs(services.state->data_dir()));
}

}  // namespace qd_vanteq_lib::history
