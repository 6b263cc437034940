/*
 * Checks that bands::run calls its function exactly once for each band index, with threads
 * available or refused, and that an exception from one band reaches the caller once no band is
 * running any more.
 */
#include "base/bands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace vanteq_core;

namespace {
// Leaves the hook off whatever the test does.
struct RefuseThreads {
  explicit RefuseThreads(bool on) { bands::refuse_threads_for_testing(on); }
  ~RefuseThreads() { bands::refuse_threads_for_testing(false); }
};
}  // namespace

TEST(Bands, EveryBandRunsOnceWithOrWithoutThreads) {
  struct Row { std::size_t bands, threads; bool refused; };
  // The rows include no bands at all and more threads than bands (5 on 16).
  for (const Row row : {Row{0, 4, false}, Row{1, 1, false}, Row{7, 3, false}, Row{5, 16, false}, Row{64, 8, false},
                        Row{7, 3, true}, Row{64, 8, true}}) {
    const RefuseThreads hook(row.refused);
    std::vector<std::atomic<int>> calls(row.bands);
    bands::run(row.bands, row.threads, [&](std::size_t b) { calls[b].fetch_add(1); });
    for (std::size_t b = 0; b < row.bands; ++b) {
      EXPECT_EQ(calls[b].load(), 1) << "bands " << row.bands << " threads " << row.threads << " band " << b;
    }
  }
}

TEST(Bands, AFailingBandReachesTheCallerAfterEveryThreadJoined) {
  // Counts bands between entry and exit. Band 5 takes itself off before it throws, so a value
  // other than 0 after the call means run returned while another band was still working.
  std::atomic<int> running{0};
  EXPECT_THROW(bands::run(32, 8,
                          [&](std::size_t b) {
                            running.fetch_add(1);
                            if (b == 5) {
                              running.fetch_sub(1);
                              throw std::runtime_error("band failed");
                            }
                            running.fetch_sub(1);
                          }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
}
