// bands.hpp: runs the bands of one picture (rows split into ranges) on
// several threads. Kernels that split their work this way live in their own
// folders; this file only starts, feeds and joins the threads.
#pragma once

#include <cstddef>
#include <functional>

namespace vanteq_core::bands {

// Calls fn(band) once for every band in [0, bands), on up to `threads`
// threads (the calling thread is one of them); bands are handed out in order
// as threads come free. When the system refuses a thread the bands run on the
// threads already going (at worst the caller alone), so the result is the
// same. Every thread is joined before it returns, on every path; an exception
// thrown by fn is passed on to the caller after the join.
void run(std::size_t bands, std::size_t threads, const std::function<void(std::size_t band)>& fn);

// Test hook: while on, starting a helper thread fails as it does when the
// system has no threads left.
void refuse_threads_for_testing(bool on);

}  // namespace vanteq_core::bands
