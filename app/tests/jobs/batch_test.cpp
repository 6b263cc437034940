// Batch jobs through the dispatcher with the real engine on small generated
// pictures: events, workers, refusals, cancellation, the history record and
// the report.
#include "jobs/batch_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "base/pixels.hpp"
#include "codec/codec.hpp"
#include "history/store.hpp"
#include "json/value.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::jobs {
namespace {

using nlohmann::json;
using testing::Harness;

// A small picture with some structure, as JPEG or PNG bytes.
std::vector<std::uint8_t> picture_bytes(std::uint32_t w, std::uint32_t h, bool png) {
  auto pic = vanteq_core::Picture::zeroed(w, h, vanteq_core::Layout::Rgb8);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Three bytes per pixel, row after row. Pixel x=1, y=2 of a picture 120 wide starts at (2 *
      // 120 + 1) * 3 = 723. Widening y first keeps the product out of 32-bit arithmetic.
      auto* px = &pic.data[(std::size_t{y} * w + x) * 3];
      // A ramp from left to right. Because x stays below w, the result stays below 255 and fits
      // the byte: at width 120 the last column gives 119 * 255 / 120 = 252.
      px[0] = static_cast<std::uint8_t>(x * 255 / w);
      px[1] = static_cast<std::uint8_t>(y * 255 / h);
      px[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
    }
  }
  auto bytes = png ? vanteq_core::codec::encode_png(pic, vanteq_core::codec::PngLevel::Fast)
                   : vanteq_core::codec::encode_jpeg(pic, 90, {255, 255, 255});
  // Throws if encoding failed, so a test never goes on with an empty picture.
  return bytes.value();
}

// Returns the path it was given, so a call can stand directly in a list of paths. The check is an
// EXPECT because GoogleTest's ASSERT macros need a function that returns void.
std::string write_picture(const std::string& path, std::uint32_t w, std::uint32_t h, bool png) {
  auto bytes = picture_bytes(w, h, png);
  EXPECT_TRUE(testing::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  return path;
}

// The default 64x64 is also written out in kResizeOptionsPretty, which the report test compares;
// change the two together.
json resize_options(std::uint32_t width = 64, std::uint32_t height = 64) {
  return json::parse(fmt::format(
      R"({{"width":{},"height":{},"keepAspect":true,"mode":"fit","allowUpscale":false,"padColor":[255,255,255],)"
      R"("padTransparent":false,"format":"jpeg","quality":85,"pngLevel":"balanced","nameSuffix":false}})",
      width, height));
}

// Null for edit and workers asks for the defaults. Tests that need other options replace the entry
// in the returned object.
json batch_args(const std::vector<std::string>& paths, const std::string& out_dir, json workers = nullptr) {
  return {{"paths", paths}, {"options", resize_options()}, {"edit", nullptr}, {"outDir", out_dir}, {"workers", workers}};
}

// The keys of a JSON object in the order its text gave them.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}
// Plain nlohmann::json sorts its keys, so the order in which they were sent can only be seen by
// parsing the payload text again into this type.
nlohmann::ordered_json ordered(std::string_view text) { return nlohmann::ordered_json::parse(text); }

// The reply is the job id as JSON text. A refused start records a failure and gives 0, which is no
// id a job gets here, since numbering begins at 1.
std::uint64_t start(Harness& h, const json& args) {
  auto reply = h.invoke("start_batch", args);
  EXPECT_TRUE(reply) << reply.error();
  return reply ? std::stoull(*reply) : 0;
}

// The report's two option blocks for resize_options() and no edit options.
constexpr const char* kResizeOptionsPretty = R"({
  "width": 64,
  "height": 64,
  "keepAspect": true,
  "mode": "fit",
  "allowUpscale": false,
  "padColor": [
    255,
    255,
    255
  ],
  "padTransparent": false,
  "format": "jpeg",
  "quality": 85,
  "pngLevel": "balanced",
  "nameSuffix": false
})";
// The report prints every edit option with its default even though the request sent null. A new
// option or a changed default has to be entered here, at the same place in the order.
constexpr const char* kDefaultEditPretty = R"({
  "compress": {
    "targetBytes": null
  },
  "rename": {
    "enabled": false,
    "prefix": "",
    "keepName": true,
    "numbering": true,
    "start": 1,
    "padding": 3,
    "suffix": "",
    "separator": "_"
  },
  "crop": {
    "enabled": false,
    "aspect": {
      "kind": "free"
    },
    "rect": {
      "x": 0.0,
      "y": 0.0,
      "w": 1.0,
      "h": 1.0
    }
  },
  "watermark": {
    "enabled": false,
    "kind": "text",
    "text": {
      "content": "",
      "font": "sarabun",
      "bold": false,
      "sizePct": 5.0,
      "color": [
        255,
        255,
        255
      ],
      "opacity": 0.8,
      "rotation": 0.0,
      "align": "center",
      "lineSpacing": 1.2,
      "shadow": true
    },
    "image": {
      "path": "",
      "fingerprint": null,
      "widthPct": 20.0,
      "opacity": 0.8,
      "rotation": 0.0
    },
    "place": {
      "anchor": "bottomRight",
      "marginPct": 3.0,
      "custom": null
    },
    "mode": "single",
    "tile": {
      "pattern": "staggered",
      "spacingPct": 45.0,
      "opacity": 0.22,
      "rotation": -30.0
    }
  },
  "enhance": {
    "enabled": false,
    "auto": {
      "enabled": false,
      "strength": 50.0
    },
    "light": {
      "brightness": 0.0,
      "contrast": 0.0,
      "saturation": 0.0,
      "exposure": 0.0,
      "highlights": 0.0,
      "shadows": 0.0
    },
    "sharpen": {
      "enabled": false,
      "amount": 0.0,
      "radius": 1.0,
      "threshold": 3.0
    },
    "deblur": {
      "enabled": false,
      "auto": true,
      "sigma": 1.5,
      "strength": 70.0
    }
  },
  "refine": {
    "enabled": false,
    "transparent": true,
    "bg": [
      255,
      255,
      255
    ],
    "decontaminate": false
  },
  "autocenter": {
    "enabled": false,
    "width": 1200,
    "height": 1200,
    "paddingPct": 8.0,
    "allowUpscale": false,
    "background": "white",
    "color": [
      255,
      255,
      255
    ],
    "alphaThreshold": 8,
    "ignoreHaze": true
  }
})";

// Matches on the job id because some tests run several jobs in one Harness, and an earlier job's
// done event must not count for a later one.
bool done_of(Harness& h, std::uint64_t id) {
  return h.wait_for_event("vanteq-batch-done", [id](const json& p) { return p["jobId"] == id; });
}

TEST(StartBatch, ThreePicturesSendStartedOneStartAndFinishEachThenDone) {
  Harness h;
  const std::string in = h.root() + "/in";
  std::vector<std::string> paths = {write_picture(in + "/a.jpg", 120, 90, false), write_picture(in + "/b.png", 80, 100, true),
                                    write_picture(in + "/c.jpg", 64, 64, false)};
  const std::uint64_t id = start(h, batch_args(paths, h.root() + "/out"));
  EXPECT_EQ(id, 1u);
  ASSERT_TRUE(done_of(h, id));

  const auto& events = h.events();
  // One started event, a start and a finish for each of three pictures, and the done event: 1 + 3
  // * 2 + 1 = 8.
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events.front().payload_text, R"({"jobId":1,"event":{"type":"started","total":3}})");
  std::set<std::uint64_t> started, finished;
  // Covers what lies between the first and last event. Adding to i, instead of subtracting from
  // the unsigned size, avoids wrapping round on an empty list.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "vanteq-batch");
    const json& e = events[i].payload["event"];
    // Several workers may mix the events of different pictures, so no fixed sequence is expected,
    // only that each picture's finish follows its own start.
    if (e["type"] == "itemStarted") {
      // The event's index picks the path to compare with, which ties the reported input to its
      // place in the request.
      EXPECT_EQ(events[i].payload_text,
                fmt::format(R"({{"jobId":1,"event":{{"type":"itemStarted","index":{},"input":"{}"}}}})",
                            e["index"].get<std::uint64_t>(), paths[e["index"].get<std::size_t>()]));
      started.insert(e["index"].get<std::uint64_t>());
    } else {
      ASSERT_EQ(e["type"], "itemFinished");
      std::uint64_t index = e["outcome"]["index"];
      EXPECT_TRUE(started.contains(index)) << "finished before it started: " << index;
      EXPECT_TRUE(e["outcome"]["ok"].get<bool>());
      finished.insert(index);
    }
  }
  EXPECT_EQ(started, (std::set<std::uint64_t>{0, 1, 2}));
  // Six events lie in the middle and they name three different pictures started and three
  // finished, so none was sent twice.
  EXPECT_EQ(finished, started);

  const auto& done = events.back();
  EXPECT_EQ(done.name, "vanteq-batch-done");
  EXPECT_EQ(keys_of(ordered(done.payload_text)), (std::vector<std::string>{"jobId", "summary", "reportPath"}));
  // Lists the summary's keys in the order they are sent, including the ones whose values this test
  // does not look at.
  EXPECT_EQ(keys_of(ordered(done.payload_text)["summary"]),
            (std::vector<std::string>{"total", "succeeded", "failed", "skipped", "aborted", "cancelled", "elapsedMs",
                                      "inputBytes", "outputBytes", "refineMissing", "autocenterWhole", "failures"}));
  const json& summary = done.payload["summary"];
  EXPECT_EQ(summary["total"], 3);
  EXPECT_EQ(summary["succeeded"], 3);
  EXPECT_EQ(summary["failures"], json::array());

  auto log = testing::log_lines(h.log_text());
  // The log gives the worker setting, 4, although there are only three pictures to share out.
  EXPECT_EQ(log, (std::vector<std::string>{"INFO  QD Vanteq started", "INFO  batch 1 start: 3 images, 4 workers",
                                           "INFO  batch 1 end: ok=3 failed=0 skipped=0 cancelled=false"}));
  EXPECT_EQ(h.invoke("cancel_batch", {{"jobId", id}}), shell::Reply("false"));  // finished: gone
}

TEST(StartBatch, AFailedPictureFinishesWithItsErrorAndAllKeysInOrder) {
  Harness h;
  const std::string bad = h.root() + "/in/not-a-picture.jpg";
  // The file exists and has a picture's extension, so the failure can only come from its content.
  ASSERT_TRUE(testing::write_file(bad, "this is text, not a picture"));
  const std::uint64_t id = start(h, batch_args({bad}, h.root() + "/out"));
  ASSERT_TRUE(done_of(h, id));
  std::string finished;
  for (const auto& e : h.events()) {
    // The done event has no "event" key, and reading a missing key from a constant JSON object is
    // undefined behaviour, so the key is looked for first.
    if (e.payload.contains("event") && e.payload["event"]["type"] == "itemFinished") finished = e.payload_text;
  }
  json outcome = json::parse(finished)["event"]["outcome"];
  // A failed picture carries the same keys as a finished one. What does not apply is sent as null,
  // so the page never meets an absent key.
  EXPECT_EQ(keys_of(ordered(finished)["event"]["outcome"]),
            (std::vector<std::string>{"index", "input", "ok", "output", "error", "errorKind", "inWidth", "inHeight",
                                      "inBytes", "outWidth", "outHeight", "outBytes", "renamed", "qualityUsed",
                                      "targetMissed", "refineNote", "autocenterNote", "elapsedMs"}));
  EXPECT_EQ(outcome["ok"], false);
  EXPECT_TRUE(outcome["output"].is_null());
  EXPECT_TRUE(outcome["error"].is_string());
  EXPECT_TRUE(outcome["errorKind"].is_string());
  EXPECT_TRUE(outcome["qualityUsed"].is_null());
}

TEST(StartBatch, WorkersTakeTheDefaultForNullThenStayWithinOneToEight) {
  Harness h;  // default 4
  const std::string pic = write_picture(h.root() + "/in/a.jpg", 40, 30, false);
  struct Row {
    json workers;
    std::size_t used;
  };
  // Null takes the harness default of 4. Given numbers are moved to the nearest end of the range:
  // 0 becomes 1 and 12 becomes 8.
  const Row rows[] = {{nullptr, 4}, {0, 1}, {1, 1}, {8, 8}, {12, 8}};
  std::vector<std::string> expected = {"INFO  QD Vanteq started"};
  for (const Row& row : rows) {
    const std::uint64_t id = start(h, batch_args({pic}, h.root() + "/out", row.workers));
    // Waiting here keeps the jobs from overlapping, so their log lines come in the order in which
    // they are added to the expected list.
    ASSERT_TRUE(done_of(h, id));
    expected.push_back(fmt::format("INFO  batch {} start: 1 images, {} workers", id, row.used));
    expected.push_back(fmt::format("INFO  batch {} end: ok=1 failed=0 skipped=0 cancelled=false", id));
  }
  EXPECT_EQ(testing::log_lines(h.log_text()), expected);
  json absent = batch_args({pic}, h.root() + "/out");
  // Leaving the two keys out altogether must work just as null does. This comes after the log
  // comparison because the job adds lines of its own.
  absent.erase("workers");
  absent.erase("edit");
  ASSERT_TRUE(done_of(h, start(h, absent)));
  // A negative count is not raised to 1 as 0 is: it fails while the arguments are being read,
  // before any limit is applied.
  EXPECT_EQ(h.invoke("start_batch", batch_args({pic}, h.root() + "/out", -1)),
            shell::Reply(std::unexpected(
                std::string("invalid args `workers` for command `start_batch`: invalid value: integer `-1`, expected usize"))));
}

TEST(StartBatch, RefusalsComeBeforeAJobIdIsTaken) {
  Harness h;
  const std::string pic = write_picture(h.root() + "/in/a.jpg", 40, 30, false);
  json zero = batch_args({pic}, h.root() + "/out");
  zero["options"] = resize_options(0, 0);
  EXPECT_EQ(h.invoke("start_batch", zero), shell::Reply(std::unexpected(std::string("Enter a width, a height, or both"))));
  EXPECT_EQ(h.invoke("start_batch", batch_args({}, h.root() + "/out")),
            shell::Reply(std::unexpected(std::string("No images selected"))));
  // Besides empty text, a space and a tab, the list has the no-break space, the ideographic space
  // and the em space, so blank has to be judged by Unicode white space and not by ASCII alone.
  for (const char* blank : {"", " \t", "\u00a0", "\u3000 \u2003"}) {
    EXPECT_EQ(h.invoke("start_batch", batch_args({pic}, blank)),
              shell::Reply(std::unexpected(std::string("Choose an output folder first"))))
        << blank;
  }
  // The number 5 cannot be read as edit options. Only the start of the message is compared, so the
  // reader's own wording may change.
  json bad_edit = batch_args({pic}, h.root() + "/out");
  bad_edit["edit"] = 5;
  auto edit_reply = h.invoke("start_batch", bad_edit);
  ASSERT_FALSE(edit_reply);
  EXPECT_TRUE(edit_reply.error().starts_with("invalid args `edit` for command `start_batch`: ")) << edit_reply.error();
  // None of the refusals used up a number or left a job registered, which is why the first job
  // that does start still gets id 1.
  EXPECT_EQ(h.state().peek_next_job_id(), 1u);
  EXPECT_EQ(h.state().running_jobs(), 0u);
  const std::uint64_t id = start(h, batch_args({pic}, h.root() + "/out"));
  EXPECT_EQ(id, 1u);
  ASSERT_TRUE(done_of(h, id));
}

TEST(StartBatch, AJobThreadThatCannotStartLeavesNoJobBehind) {
  testing::HarnessOptions options;
  // Throws the error that std::thread raises when the system has no thread to give, at the point
  // just before the job's thread would start.
  options.runtime.before_job_thread = [](std::string_view) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Harness h(std::move(options));
  const std::string pic = write_picture(h.root() + "/in/a.jpg", 40, 30, false);
  // The expected text is taken from the same error code because its wording depends on the
  // platform. The reply holds that message alone.
  EXPECT_EQ(h.invoke("start_batch", batch_args({pic}, h.root() + "/out")),
            shell::Reply(std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again).message())));
  // A job left registered without a thread would never finish, and it would count as running from
  // then on.
  EXPECT_EQ(h.state().running_jobs(), 0u);
  EXPECT_EQ(h.invoke("cancel_batch", {{"jobId", 1}}), shell::Reply("false"));
}

TEST(CancelBatch, StopsAJobThatThenSendsDoneLastAndLeavesOnlyWholeFiles) {
  Harness h;
  std::vector<std::string> paths;
  // Forty pictures and a single worker leave plenty of work undone when the cancel arrives after
  // the first finish.
  for (int i = 0; i < 40; ++i) paths.push_back(write_picture(fmt::format("{}/in/p{:02}.jpg", h.root(), i), 400, 300, false));
  const std::string out = h.root() + "/out";
  json args = batch_args(paths, out, 1);
  args["options"] = resize_options(300, 300);
  const std::uint64_t id = start(h, args);
  // Cancels only after one picture is finished, so the job is certainly under way and the output
  // folder has something to check.
  ASSERT_TRUE(h.wait_for_event("vanteq-batch", [](const json& p) { return p["event"]["type"] == "itemFinished"; }));
  EXPECT_EQ(h.invoke("cancel_batch", {{"jobId", id}}), shell::Reply("true"));
  // An id that no job has gives false and leaves the cancelled job alone.
  EXPECT_EQ(h.invoke("cancel_batch", {{"jobId", id + 1}}), shell::Reply("false"));
  ASSERT_TRUE(done_of(h, id));
  // Goes on handling events for a while after the done event, so a straggler from the worker would
  // show up behind it and fail the next check.
  h.pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(h.events().back().name, "vanteq-batch-done");

  const json& summary = h.events().back().payload["summary"];
  EXPECT_TRUE(summary["cancelled"].get<bool>());
  const std::uint64_t succeeded = summary["succeeded"];
  EXPECT_LT(succeeded, 40u);
  // Every picture ends in exactly one of the three counts. If 5 succeed and none fail, 35 are
  // skipped.
  EXPECT_EQ(summary["skipped"].get<std::uint64_t>(), 40u - succeeded - summary["failed"].get<std::uint64_t>());
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    ++files;
    // Decoding each file shows that cancelling left no half-written picture, and the count below
    // shows that no output exists beyond those reported as succeeded.
    EXPECT_TRUE(vanteq_core::codec::decode(h.state().fs(), entry.path().string())) << entry.path();
  }
  EXPECT_EQ(files, succeeded);
  auto log = testing::log_lines(h.log_text());
  EXPECT_EQ(log.back(), fmt::format("INFO  batch {} end: ok={} failed=0 skipped={} cancelled=true", id, succeeded,
                                    40 - succeeded));
}

}  // namespace
}  // namespace qd_vanteq_lib::jobs

namespace qd_vanteq_lib::jobs {
namespace {

TEST(FinishedJob, LeavesItsRecordAndItsReport) {
  Harness h;
  const std::string in = h.root() + "/in";
  const std::string good = write_picture(in + "/good.jpg", 100, 50, false);
  const std::string bad = in + "/broken.png";
  // Starts with the PNG signature, so it is taken for a PNG, but what follows is not one. That
  // makes the error "corrupt".
  ASSERT_TRUE(testing::write_file(bad, "\x89PNG\r\n\x1a\n truncated"));
  const std::string out = h.root() + "/out";
  // The broken picture comes first, so it has index 0 in the report's list of failures.
  const std::uint64_t id = start(h, batch_args({bad, good}, out, 1));
  ASSERT_TRUE(done_of(h, id));
  const auto& done = h.events().back();
  const json& summary = done.payload["summary"];

  auto records = history::load_jobs(h.folders().data_dir);
  ASSERT_EQ(records.size(), 1u);
  const history::JobRecord& r = records[0];
  // The file name holds the job's start time, which the test cannot know beforehand, so it is
  // taken from the stored record.
  const std::string report_path =
      fmt::format("{}/reports/job-{}-{}.txt", h.folders().data_dir, id, r.started_at);
  EXPECT_EQ(done.payload["reportPath"], report_path);
  // Times come from the record, and sizes and duration from the done event, so this also shows
  // that history and event agree on the same figures.
  EXPECT_EQ(h.invoke("list_history", {}),
            shell::Reply(fmt::format(
                R"([{{"id":1,"startedAt":{},"finishedAt":{},"total":2,"succeeded":1,"failed":1,"skipped":0,)"
                R"("aborted":0,"cancelled":false,"elapsedMs":{},"inputBytes":{},"outputBytes":{},"outDir":"{}",)"
                R"("reportPath":"{}"}}])",
                r.started_at, r.finished_at, summary["elapsedMs"].get<std::uint64_t>(),
                summary["inputBytes"].get<std::uint64_t>(), summary["outputBytes"].get<std::uint64_t>(), out,
                report_path)));
  EXPECT_GE(r.finished_at, r.started_at);

  const json& failure = summary["failures"][0];
  // The two option blocks are passed as arguments, so their braces are not read as format fields.
  // The error kind appears here as Some(Corrupt) but as "corrupt" in the event, and both spellings
  // are checked.
  std::string expected = fmt::format(
      "QD Vanteq \u2014 export report\n"
      "Job: 1\n"
      "Started (unix): {}\n"
      "Output folder: {}\n"
      "Total: 2  Succeeded: 1  Failed: 1  Not processed (cancelled): 0  Cancelled: false\n"
      "Elapsed: {} ms  Output size: {} bytes\n"
      "\n"
      "Options:\n"
      "{}\n"
      "\n"
      "Edit options (rename / compress):\n"
      "{}\n"
      "\n"
      "Failures:\n"
      "  [0] {}\n"
      "      Some(Corrupt): {}\n",
      r.started_at, out, summary["elapsedMs"].get<std::uint64_t>(), summary["outputBytes"].get<std::uint64_t>(),
      kResizeOptionsPretty, kDefaultEditPretty, bad, failure["error"].get<std::string>());
  EXPECT_EQ(testing::read_file(report_path), expected);
  EXPECT_EQ(failure["errorKind"], "corrupt");
}

}  // namespace
}  // namespace qd_vanteq_lib::jobs

namespace qd_vanteq_lib::jobs {
namespace {

TEST(FinishedJob, AReportThatCannotBeWrittenLeavesNullPaths) {
  Harness h;
  // An ordinary file takes the name of the reports folder, so the folder cannot be made and
  // writing the report fails.
  ASSERT_TRUE(testing::write_file(h.folders().data_dir + "/reports", "a file where the folder would go"));
  const std::string pic = write_picture(h.root() + "/in/a.jpg", 40, 30, false);
  const std::uint64_t id = start(h, batch_args({pic}, h.root() + "/out"));
  ASSERT_TRUE(done_of(h, id));
  // A lost report does not fail the job: the done event still arrives and the history still gets
  // its record, both without a path.
  EXPECT_TRUE(h.events().back().payload["reportPath"].is_null());
  auto records = history::load_jobs(h.folders().data_dir);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].report_path);
}

}  // namespace
}  // namespace qd_vanteq_lib::jobs

namespace qd_vanteq_lib::jobs {
namespace {

TEST(FinishedJob, ADamagedHistoryIsMovedAsideNotOverwritten) {
  const std::string damaged = R"([{"id":1,"startedAt":5}])";  // a record without its required keys
  testing::HarnessOptions options;
  // The file has to be there before start-up, because that is when the job counter is seeded. A
  // failed ASSERT in this lambda leaves only the lambda, not the test.
  options.before_setup = [&](const state::Folders& folders) {
    ASSERT_TRUE(testing::write_file(folders.data_dir + "/job-history.json", damaged));
  };
  Harness h(std::move(options));
  // The damaged history is listed as empty. The file is set aside later, when the finished job is
  // added.
  EXPECT_EQ(h.invoke("list_history", {}), shell::Reply("[]"));
  const std::string pic = write_picture(h.root() + "/in/a.jpg", 40, 30, false);
  const std::uint64_t id = start(h, batch_args({pic}, h.root() + "/out"));
  EXPECT_EQ(id, 2u);  // the damaged file's id 1 still counts
  ASSERT_TRUE(done_of(h, id));
  std::vector<std::string> aside;
  for (const auto& entry : std::filesystem::directory_iterator(h.folders().data_dir)) {
    // The end of the name is not known beforehand, so the copy is found by its beginning, and
    // there must be just one.
    if (entry.path().filename().string().starts_with("job-history.json.damaged-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::read_file(aside[0]), damaged);
  auto records = history::load_jobs(h.folders().data_dir);
  // The new file starts afresh with this job alone; nothing from the damaged text is carried over.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, id);
  auto log = testing::log_lines(h.log_text());
  // Looks for the warning anywhere in the log, since the start-up and batch lines stand around it.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.starts_with("WARN  job history ") && l.find("moved aside to") != std::string::npos;
  }));
}

}  // namespace
}  // namespace qd_vanteq_lib::jobs
