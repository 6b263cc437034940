/*
 * Checks how a saved refine session is named, written, read back and judged against its picture,
 * all on an in-memory file system. A fixture writes a complete session of picture, meta, mask,
 * base and operations; a named damage then removes, replaces or blocks one file, and a table gives
 * the outcome expected from each reader. The same damages are shared by the tables for `load`,
 * `read_state` and `open`, which shows where the three differ: an unparseable meta, for instance,
 * is an error to one and merely stale to another. Separate tests fix the key, meta text,
 * fingerprint and PNG formats that the stored files depend on.
 */
#include "masks/session.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "codec/codec.hpp"
#include "support/test_support.hpp"

using namespace vanteq_core;
using namespace vanteq_core::refine::session;
using vanteq_test::ByteVec;
using vanteq_test::FsOp;
using vanteq_test::IoKind;
using vanteq_test::MemFs;

namespace {

const std::string kDir = "/data/refine";
const std::string kPic = "/pics/shoe.png";

ByteVec bytes_of(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// A small RGB picture on a MemFs with a complete, current session.
struct Session {
  MemFs fs;
  // 6 × 4 gives 24 pixels, which is why the full-size masks below hold 24 bytes.
  Picture picture = vanteq_test::gradient_rgb8(6, 4);
  std::string key = session_key(kPic);
  // Mask and base hold different values, 200 and 255, so a test can tell which of the two files
  // was read.
  ByteVec mask = ByteVec(24, 200);
  ByteVec base = ByteVec(24, 255);

  // Members are initialised before this body, so the key and masks are ready to use. The
  // fingerprint is taken from the picture in memory, while `open` has to arrive at the same one
  // from the stored PNG; that works because PNG is lossless.
  Session() {
    fs.add_file(kPic, vanteq_test::png_bytes(picture));
    fs.add_file(meta_path(kDir, key), bytes_of(meta_text({6, 4, fingerprint(picture)})));
    fs.add_file(mask_path(kDir, key), *encode_mask_png(mask, 6, 4));
    fs.add_file(base_path(kDir, key), *encode_mask_png(base, 6, 4));
    // Readers hand this text back verbatim, so tests compare it as a string and not as parsed
    // JSON.
    fs.add_file(ops_path(kDir, key), bytes_of(R"({"ops":[{"op":"reset"}],"cursor":1})"));
  }
  [[nodiscard]] std::uint64_t fp() const { return fingerprint(picture); }
};

// Damage applied to a fresh Session before each function is called.
struct Damage {
  const char* name;
  // Runs after the constructor has written every file, so it can overwrite or remove one, or make
  // its reads fail.
  std::function<void(Session&)> apply;
};

const Damage kNoMeta{"meta absent", [](Session& s) { s.fs.remove(meta_path(kDir, s.key)); }};
// The byte 0xff cannot occur in UTF-8, so reading fails before any line is parsed.
const Damage kMetaNotUtf8{"meta not UTF-8",
                          [](Session& s) { s.fs.add_file(meta_path(kDir, s.key), ByteVec{'V', 0xff, '\n'}); }};
// The magic and width are fine, but h and fp are missing.
const Damage kMetaGarbled{"meta not parseable",
                          [](Session& s) { s.fs.add_file(meta_path(kDir, s.key), bytes_of("VQREFINE1\nw=6\n")); }};
// Flipping the lowest bit keeps the meta well formed and the size right, so only comparing
// fingerprints can notice.
const Damage kOtherPicture{"meta of another picture", [](Session& s) {
  s.fs.add_file(meta_path(kDir, s.key), bytes_of(meta_text({6, 4, s.fp() ^ 1})));
}};
const Damage kNoMask{"mask absent", [](Session& s) { s.fs.remove(mask_path(kDir, s.key)); }};
// A valid PNG of 3 × 4 pixels: decoding works, and only the check against the 6 × 4 in the meta
// can fail.
const Damage kMaskOtherSize{"mask of another size", [](Session& s) {
  s.fs.add_file(mask_path(kDir, s.key), *encode_mask_png(ByteVec(12, 0), 3, 4));
}};
const Damage kMaskGarbled{"mask PNG undecodable",
                          [](Session& s) { s.fs.add_file(mask_path(kDir, s.key), bytes_of("not a png at all")); }};
const Damage kNoBase{"base absent", [](Session& s) { s.fs.remove(base_path(kDir, s.key)); }};
const Damage kBaseOtherSize{"base of another size", [](Session& s) {
  s.fs.add_file(base_path(kDir, s.key), *encode_mask_png(ByteVec(12, 0), 3, 4));
}};
// Half a PNG still begins with the right signature, so the failure comes from the truncated
// contents, unlike the garbled mask, which has no signature at all.
const Damage kBaseGarbled{"base PNG undecodable", [](Session& s) {
  ByteVec png = *encode_mask_png(s.base, 6, 4);
  png.resize(png.size() / 2);
  s.fs.add_file(base_path(kDir, s.key), png);
}};
const Damage kNoOps{"ops absent", [](Session& s) { s.fs.remove(ops_path(kDir, s.key)); }};
// 0xc3 opens a two-byte UTF-8 sequence that never gets its second byte.
const Damage kOpsNotUtf8{"ops not UTF-8", [](Session& s) { s.fs.add_file(ops_path(kDir, s.key), ByteVec{'{', 0xc3}); }};
const Damage kMetaDenied{"meta unreadable", [](Session& s) {
  s.fs.fail(meta_path(kDir, s.key), FsOp::OpenRead, IoKind::PermissionDenied);
}};
// Opening succeeds and the read itself fails, so this takes a different error path from the
// permission cases.
const Damage kMaskReadFails{"mask read fails", [](Session& s) {
  s.fs.fail(mask_path(kDir, s.key), FsOp::Read, vanteq_test::IoError{IoKind::Other, 5, "Input/output error (os error 5)"}, 3);
}};
const Damage kBaseDenied{"base unreadable", [](Session& s) {
  s.fs.fail(base_path(kDir, s.key), FsOp::OpenRead, IoKind::PermissionDenied);
}};
const Damage kOpsDenied{"ops unreadable after a good base", [](Session& s) {
  s.fs.fail(ops_path(kDir, s.key), FsOp::OpenRead, IoKind::PermissionDenied);
}};
// An early end of file counts as damaged content: `load` reports it as Corrupt, where other read
// failures are Io.
const Damage kMetaTruncatedRead{"meta read ends early", [](Session& s) {
  s.fs.fail(meta_path(kDir, s.key), FsOp::Read, vanteq_test::IoError{IoKind::UnexpectedEof, 0, "failed to fill whole buffer"}, 2);
}};

// Both the system's text and the Io kind must reach the caller unchanged.
const EngineError kDenied{"Permission denied (os error 13)", ErrorKind::Io};

}  // namespace

TEST(RefineSessionKey, Fnv1aOfThePathText) {
  // The empty path yields the 64-bit FNV offset basis, as no byte is mixed in. The last two paths
  // name the same file yet get different keys, because the text is hashed as given, without
  // normalising "./".
  struct Row { std::string path; const char* key; } rows[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"/Users/a/b.jpg", "c8b8bb9ef0ccf6c6"},
      {"/Users/a/./b.jpg", "f9b520fbdff07e67"},
  };
  for (const Row& r : rows) EXPECT_EQ(session_key(r.path), r.key) << r.path;
  EXPECT_EQ(session_key("/x/\xff.png"), session_key("/x/\xEF\xBF\xBD.png")) << "invalid bytes hash as U+FFFD";
  EXPECT_EQ(meta_path("/d", "k"), "/d/k.meta");
  EXPECT_EQ(mask_path("/d", "k"), "/d/k.mask.png");
  EXPECT_EQ(base_path("/d", "k"), "/d/k.base.png");
  EXPECT_EQ(ops_path("/d", "k"), "/d/k.ops.json");
}

TEST(RefineSessionMeta, ParseTable) {
  const std::optional<RefineMeta> vga = RefineMeta{640, 480, 255};
  // Numbers may carry one plus sign and nothing else besides digits. The overflow rows are one
  // past the limit: 4294967296 is 2^32, and a 1 followed by sixteen hex zeros is 2^64. Repeated
  // keys are each parsed, so a bad later one rejects the text even after good ones.
  struct Row { const char* name; std::string text; std::optional<RefineMeta> want; } rows[] = {
      {"as written", "VQREFINE1\nw=640\nh=480\nfp=00000000000000ff\n", vga},
      {"CR LF and upper-case hex", "VQREFINE1\r\nw=640\r\nh=480\r\nfp=00000000000000FF\r\n", vga},
      {"no final break", "VQREFINE1\nw=640\nh=480\nfp=ff", vga},
      {"unknown key ignored", "VQREFINE1\nw=640\nnote=hello\nh=480\nfp=ff\n", vga},
      {"plus signs", "VQREFINE1\nw=+640\nh=+480\nfp=+ff\n", vga},
      {"last repeat wins", "VQREFINE1\nw=1\nw=640\nh=480\nfp=ff\n", vga},
      {"largest values", "VQREFINE1\nw=4294967295\nh=0\nfp=ffffffffffffffff\n",
       RefineMeta{4294967295u, 0, ~std::uint64_t{0}}},
      {"blank line", "VQREFINE1\nw=640\n\nh=480\nfp=ff\n", std::nullopt},
      {"magic alone without break", "VQREFINE1", std::nullopt},
      {"wrong magic", "VQREFINE2\nw=640\nh=480\nfp=ff\n", std::nullopt},
      {"later invalid repeat", "VQREFINE1\nw=640\nw=641\nw=x\nh=480\nfp=ff\n", std::nullopt},
      {"missing fp", "VQREFINE1\nw=640\nh=480\n", std::nullopt},
      {"minus", "VQREFINE1\nw=-640\nh=480\nfp=ff\n", std::nullopt},
      {"blank in value", "VQREFINE1\nw= 640\nh=480\nfp=ff\n", std::nullopt},
      {"0x prefix", "VQREFINE1\nw=640\nh=480\nfp=0xff\n", std::nullopt},
      {"empty value", "VQREFINE1\nw=\nh=480\nfp=ff\n", std::nullopt},
      {"lone plus", "VQREFINE1\nw=+\nh=480\nfp=ff\n", std::nullopt},
      {"double plus", "VQREFINE1\nw=++640\nh=480\nfp=ff\n", std::nullopt},
      {"u32 overflow", "VQREFINE1\nw=4294967296\nh=480\nfp=ff\n", std::nullopt},
      {"u64 overflow", "VQREFINE1\nw=640\nh=480\nfp=10000000000000000\n", std::nullopt},
      {"keys are case-sensitive", "VQREFINE1\nW=640\nh=480\nfp=ff\n", std::nullopt},
      {"lone CR stays in the value", "VQREFINE1\nw=640\nh=480\nfp=ff\r", std::nullopt},
      {"decimal digits only for w", "VQREFINE1\nw=64a\nh=480\nfp=ff\n", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parse_meta(r.text), r.want) << r.name;
  // The writer pads the fingerprint to 16 hex digits, though the parser also accepts a short "ff".
  EXPECT_EQ(meta_text({640, 480, 255}), "VQREFINE1\nw=640\nh=480\nfp=00000000000000ff\n");
}

TEST(RefineSessionFingerprint, LayoutAndBytes) {
  const Picture rgb = vanteq_test::gradient_rgb8(5, 3);
  // Adding an alpha channel changes the hashed bytes even though the visible picture is the same.
  EXPECT_NE(fingerprint(rgb), fingerprint(pixels::to_rgba8(rgb)));
  EXPECT_EQ(fingerprint(rgb), fingerprint(vanteq_test::gradient_rgb8(5, 3)));
  // 1 × 1 grey 16-bit: eight size bytes, then the sample as two bytes little-endian.
  Picture grey16 = Picture::zeroed(1, 1, Layout::L16);
  // The sample must enter the hash as 0x34, then 0x12, whatever the byte order of the machine.
  grey16.samples<std::uint16_t>()[0] = 0x1234;
  EXPECT_EQ(fingerprint(grey16), 0x2d1380fb8b025093ull);
  // Width and height are hashed apart from the samples: 2 × 1 and 1 × 2 differ.
  EXPECT_NE(fingerprint(Picture::zeroed(2, 1, Layout::L8)), fingerprint(Picture::zeroed(1, 2, Layout::L8)));
}

TEST(RefineSessionMaskPng, RoundTripAndLength) {
  // The sides differ, so swapping width and height would show.
  ByteVec mask(7 * 5);
  // Values wrap modulo 256, so index 7 gives 259 % 256 = 3 and the bytes are spread over the whole
  // range.
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>(i * 37);
  auto png = encode_mask_png(mask, 7, 5);
  ASSERT_TRUE(png.has_value());
  auto back = codec::decode_bytes(*png);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->picture.layout, Layout::L8);
  EXPECT_EQ(ByteVec(back->picture.data.begin(), back->picture.data.end()), mask);
  // 7 × 5 needs 35 bytes; 34 is one short.
  EXPECT_EQ(encode_mask_png(ByteVec(34), 7, 5).error(),
            (EngineError{"mask length does not match size", ErrorKind::InvalidOptions}));
  EXPECT_EQ(decode_mask_png(vanteq_test::jpeg_bytes(vanteq_test::gradient_rgb8(8, 8))).error().kind,
            ErrorKind::Corrupt)
      << "a JPEG is never taken for a mask PNG";
}

TEST(RefineSessionLoad, FailureMatrix) {
  struct Row {
    const Damage* damage;
    // Nothing means the call succeeded but found no session, which callers must keep apart from an
    // error.
    enum { Mask, Nothing, Error } want;
    // Left empty in an Error row, this means that only the kind, Corrupt, is checked, so the
    // wording of a decoder's message stays free.
    std::optional<EngineError> error;
  } rows[] = {
      {nullptr, Row::Mask, {}},
      {&kNoMeta, Row::Nothing, {}},
      {&kMetaNotUtf8, Row::Error, EngineError{"refine meta unreadable", ErrorKind::Corrupt}},
      {&kMetaGarbled, Row::Error, EngineError{"refine meta unreadable", ErrorKind::Corrupt}},
      {&kOtherPicture, Row::Mask, {}},  // returned as is; the caller compares
      {&kNoMask, Row::Nothing, {}},
      {&kMaskOtherSize, Row::Error, EngineError{"refine mask size differs from its meta", ErrorKind::Corrupt}},
      {&kMaskGarbled, Row::Error, {}},
      {&kMetaDenied, Row::Error, kDenied},
      {&kMaskReadFails, Row::Error, EngineError{"Input/output error (os error 5)", ErrorKind::Io}},
      {&kMetaTruncatedRead, Row::Error, EngineError{"failed to fill whole buffer", ErrorKind::Corrupt}},
      {&kNoBase, Row::Mask, {}},  // base and ops are not read
      {&kOpsDenied, Row::Mask, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.damage ? r.damage->name : "intact");
    // Each row gets a fresh session, so one row's damage or armed failure does not reach the next.
    Session s;
    if (r.damage) r.damage->apply(s);
    auto got = load(s.fs, kDir, kPic);
    switch (r.want) {
      case Row::Mask:
        // The result is nested: the outer level says whether reading worked, the inner whether a
        // session exists.
        ASSERT_TRUE(got.has_value() && got->has_value());
        EXPECT_EQ((*got)->mask, s.mask);
        EXPECT_EQ((*got)->width, 6u);
        EXPECT_EQ((*got)->height, 4u);
        // `load` returns the fingerprint stored in the meta, so it equals the current picture's in
        // all rows but the one that altered it.
        EXPECT_EQ((*got)->fingerprint == s.fp(), r.damage != &kOtherPicture);
        break;
      case Row::Nothing:
        ASSERT_TRUE(got.has_value());
        EXPECT_FALSE(got->has_value());
        break;
      case Row::Error:
        ASSERT_FALSE(got.has_value());
        if (r.error) EXPECT_EQ(got.error(), *r.error);
        else EXPECT_EQ(got.error().kind, ErrorKind::Corrupt) << got.error().message;
        break;
    }
  }
}

TEST(RefineSessionReadState, FailureMatrix) {
  // Outcome for an intact session: the base's pixels and the raw operations text.
  const SessionState full = Current{ByteVec(24, 255), R"({"ops":[{"op":"reset"}],"cursor":1})"};
  struct Row {
    const Damage* damage;
    // The outcomes follow from which file is hurt: no meta means None, a meta or base that does
    // not fit means Stale, an absent base or operations file means Current without that part, and
    // a base that cannot be decoded is an error.
    std::optional<SessionState> want;  // nothing: an error
    std::optional<EngineError> error;
  } rows[] = {
      {nullptr, full, {}},
      {&kNoMeta, None{}, {}},
      {&kMetaNotUtf8, Stale{}, {}},
      {&kMetaGarbled, Stale{}, {}},
      {&kOtherPicture, Stale{}, {}},
      {&kNoMask, full, {}},  // the mask is not read
      {&kMaskGarbled, full, {}},
      {&kNoBase, Current{std::nullopt, R"({"ops":[{"op":"reset"}],"cursor":1})"}, {}},
      {&kBaseOtherSize, Stale{}, {}},
      {&kBaseGarbled, std::nullopt, {}},
      {&kNoOps, Current{ByteVec(24, 255), std::nullopt}, {}},
      {&kOpsNotUtf8, Current{ByteVec(24, 255), std::nullopt}, {}},
      {&kMetaDenied, std::nullopt, kDenied},
      {&kBaseDenied, std::nullopt, kDenied},
      {&kOpsDenied, std::nullopt, kDenied},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.damage ? r.damage->name : "intact");
    Session s;
    if (r.damage) r.damage->apply(s);
    // The caller passes the picture's size and fingerprint; they are what the meta is compared
    // with.
    auto got = read_state(s.fs, kDir, kPic, 6, 4, s.fp());
    if (r.want) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, *r.want);
    } else {
      ASSERT_FALSE(got.has_value());
      if (r.error) EXPECT_EQ(got.error(), *r.error);
      else EXPECT_EQ(got.error().kind, ErrorKind::Corrupt) << got.error().message;
    }
  }
  // No base and no ops: current with neither.
  Session s;
  kNoBase.apply(s);
  kNoOps.apply(s);
  // An empty Current is not None: the meta exists and matches, there is just nothing to restore
  // from it.
  EXPECT_EQ(read_state(s.fs, kDir, kPic, 6, 4, s.fp()).value(), (SessionState{Current{}}));
  EXPECT_EQ(read_state(s.fs, kDir, kPic, 6, 5, s.fp()).value(), (SessionState{Stale{}})) << "size differs";
}

TEST(RefineSessionOpen, FailureMatrix) {
  struct Row {
    const Damage* damage;
    // The last three fields count only when `ok` is true; for failing rows the loop moves on
    // before looking at them.
    bool ok, stale, base, ops;
  } rows[] = {
      {nullptr, true, false, true, true},
      {&kNoMeta, true, false, false, false},
      {&kMetaNotUtf8, true, true, false, false},
      {&kOtherPicture, true, true, false, false},
      {&kBaseOtherSize, true, true, false, false},
      {&kNoBase, true, false, false, true},
      {&kNoOps, true, false, true, false},
      {&kOpsNotUtf8, true, false, true, false},
      {&kBaseGarbled, false, false, false, false},
      {&kOpsDenied, false, false, false, false},
  };
  // Shared by all rows, so the check after the loop also covers the rows in which `open` fails
  // partway.
  MemoryBudget budget(1ull << 30);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.damage ? r.damage->name : "intact");
    Session s;
    if (r.damage) r.damage->apply(s);
    // An edge of 256 exceeds both sides of the 6 × 4 picture, so no scaling takes part here.
    auto got = open(s.fs, budget, kDir, kPic, 256);
    ASSERT_EQ(got.has_value(), r.ok);
    if (!r.ok) continue;
    EXPECT_EQ(got->stale, r.stale);
    EXPECT_EQ(got->base_png.has_value(), r.base);
    EXPECT_EQ(got->ops_text.has_value(), r.ops);
    EXPECT_EQ(got->mime, "image/jpeg");
    EXPECT_FALSE(got->image.empty());
  }
  EXPECT_EQ(budget.in_use(), 0u) << "the reservation is released";
  Session s;
  // Replacing the file under the same path keeps the key, so the old session is found but its
  // fingerprint no longer fits.
  s.fs.add_file(kPic, vanteq_test::png_bytes(vanteq_test::solid(6, 4, Layout::Rgba8, {9, 9, 9, 40})));
  auto clear = open(s.fs, budget, kDir, kPic, 256);
  ASSERT_TRUE(clear.has_value());
  EXPECT_EQ(clear->mime, "image/png") << "visible transparency is shown as PNG";
  EXPECT_TRUE(clear->stale) << "another picture now";
  s.fs.remove(kPic);
  EXPECT_EQ(open(s.fs, budget, kDir, kPic, 256).error().kind, ErrorKind::Io) << "picture missing";
}

TEST(RefineSessionOpen, ProxySizes) {
  struct Row {
    // The longer side is brought down to `edge` and the other follows: 1000 / 4000 × 3000 = 750. A
    // picture already within the edge is not enlarged, and 3000 × 1 would shrink to a height of
    // 0.1, so it is held at 1.
    std::uint32_t w, h, edge, pw, ph;
  } rows[] = {
      {4000, 3000, 1000, 1000, 750},
      {800, 600, 1000, 800, 600},
      {3000, 1, 300, 300, 1},  // never below one pixel
  };
  MemoryBudget budget(1ull << 30);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " edge " << r.edge);
    MemFs fs;
    const Picture pic = Picture::zeroed(r.w, r.h, Layout::L8);
    fs.add_file(kPic, vanteq_test::png_bytes(pic));
    const std::string key = session_key(kPic);
    ByteVec base(std::size_t{r.w} * r.h);
    const bool small = base.size() <= 1'000'000;  // a pattern where it is compared, flat elsewhere
    // 800 % 251 = 47, so each row of the 800-pixel-wide base starts at another value and shifted
    // rows would be noticed.
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = small ? static_cast<std::uint8_t>(i % 251) : 128;
    fs.add_file(meta_path(kDir, key), bytes_of(meta_text({r.w, r.h, fingerprint(pic)})));
    // Mask and operations files are left out, as `open` can deliver a base without them.
    fs.add_file(base_path(kDir, key), *encode_mask_png(base, r.w, r.h));
    auto got = open(fs, budget, kDir, kPic, r.edge);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->width, r.w);
    EXPECT_EQ(got->proxy_width, r.pw);
    EXPECT_EQ(got->proxy_height, r.ph);
    ASSERT_TRUE(got->base_png.has_value());
    // The base must be scaled to the same size as the shown image, or the two would not line up.
    auto proxy_base = decode_mask_png(*got->base_png);
    ASSERT_TRUE(proxy_base.has_value());
    EXPECT_EQ(proxy_base->width, r.pw);
    EXPECT_EQ(proxy_base->height, r.ph);
    if (r.pw == r.w) {
      EXPECT_EQ(ByteVec(proxy_base->data.begin(), proxy_base->data.end()), base) << "unscaled";
    }
  }
  // W·H·6 + (W·H + min(edge, W)·min(edge, H))·8 + 4 MiB.
  EXPECT_EQ(open_reservation_bytes(4000, 3000, 1000), 72'000'000ull + 104'000'000ull + 4'194'304ull);
  // Here the picture is smaller than the edge, so its 480,000 pixels count twice in the second
  // term: 960,000 × 8 = 7,680,000.
  EXPECT_EQ(open_reservation_bytes(800, 600, 1000), 2'880'000ull + 7'680'000ull + 4'194'304ull);
}
