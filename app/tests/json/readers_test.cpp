// The readers of every option record against one table of JSON inputs and
// their results (the record as the ordered writer writes it, or the exact
// error text), plus the two forms of each record and the write/read round trip.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/edit_json.hpp"
#include "json/op_json.hpp"
#include "json/output.hpp"
#include "json/parse.hpp"
#include "json/resize_json.hpp"
#include "json/scalars.hpp"

namespace qd_vanteq_lib::json {
namespace {

using vanteq_core::autocenter::AutoCenterOptions;
using vanteq_core::crop::CropAspect;
using vanteq_core::crop::CropOptions;
using vanteq_core::crop::CropRect;
using vanteq_core::edit::CompressOptions;
using vanteq_core::edit::EditOptions;
using vanteq_core::enhcore::EnhanceOptions;
using vanteq_core::refine::OpDto;
using vanteq_core::refine::RefineOptions;
using vanteq_core::refine::StrokeOp;
using vanteq_core::rename::RenameOptions;
using vanteq_core::resize::ResizeOptions;
using vanteq_core::watermark::Fingerprint;
using vanteq_core::watermark::WatermarkOptions;

// Reads a value as the named record and writes the result back, so a table
// row can state a whole record as one line of JSON.
using Reader = std::function<Read<OrderedJson>(const Json&)>;

// Hides the record type behind one signature, so readers of different records can share a map.
// Because a success goes back out through write<T>, a row checks the reader and the writer
// together, and a mistake in either one shows up as a text difference.
template <class T>
Reader reader_of() {
  return [](const Json& value) -> Read<OrderedJson> {
    auto record = read<T>(value);
    // The error text is passed on untouched, since the table compares it letter for letter.
    if (!record) return std::unexpected(record.error());
    return write(*record);
  };
}

// Maps the `type` text of a table row to its reader. The map is built on the first call and then
// shared. Its keys are views of string literals, which live as long as the program, so they cannot
// dangle.
const std::map<std::string_view, Reader>& readers() {
  static const std::map<std::string_view, Reader> table{
      {"ResizeOptions", reader_of<ResizeOptions>()},
      {"EditOptions", reader_of<EditOptions>()},
      {"CompressOptions", reader_of<CompressOptions>()},
      {"RenameOptions", reader_of<RenameOptions>()},
      {"CropOptions", reader_of<CropOptions>()},
      {"WatermarkOptions", reader_of<WatermarkOptions>()},
      {"OpDto", reader_of<OpDto>()},
      {"ops",
       [](const Json& value) -> Read<OrderedJson> {
         // A list of ops is not read through read<T>, so it needs its own entry. The first bad
         // element fails the whole list: a valid reset followed by an unknown op gives only the
         // error.
         auto ops = read_ops(value);
         if (!ops) return std::unexpected(ops.error());
         // The writer produces a document with `ops` and `cursor`. Only the list is kept, so the
         // cursor of 0 never reaches a comparison. The value is copied into the result before the
         // temporary document is destroyed.
         return ops_document(*ops, 0)["ops"];
       }},
  };
  return table;
}

// A complete, valid "options" argument; rows of type "ResizeOptions" with
// `patch` set change its members (a null member removes the key).
constexpr std::string_view kResize =
    R"({"width":1200,"height":800,"keepAspect":true,"mode":"fit","allowUpscale":false,"padColor":[255,255,255],)"
    R"("padTransparent":false,"format":"source","quality":90,"pngLevel":"balanced","nameSuffix":true})";

// Used both as the expected text for an empty watermark object or array and as a part of
// default_edit(). It is compared as text, so member order, spacing and number form matter as much
// as the values: 20.0 may not be shortened to 20. Changing a default in the record means changing
// it here.
constexpr std::string_view kDefaultWatermark =
    R"({"enabled":false,"kind":"text","text":{"content":"","font":"sarabun","bold":false,"sizePct":5.0,)"
    R"("color":[255,255,255],"opacity":0.8,"rotation":0.0,"align":"center","lineSpacing":1.2,"shadow":true},)"
    R"("image":{"path":"","fingerprint":null,"widthPct":20.0,"opacity":0.8,"rotation":0.0},)"
    R"("place":{"anchor":"bottomRight","marginPct":3.0,"custom":null},"mode":"single",)"
    R"("tile":{"pattern":"staggered","spacingPct":45.0,"opacity":0.22,"rotation":-30.0}})";

// The defaults of the nested `enhance` record, in the order the writer gives them. Rows that set a
// single member, such as `deblur.enabled`, show that its neighbours keep these values: sigma stays
// 1.5 and strength stays 70.0.
constexpr std::string_view kDefaultEnhance =
    R"({"enabled":false,"auto":{"enabled":false,"strength":50.0},"light":{"brightness":0.0,"contrast":0.0,)"
    R"("saturation":0.0,"exposure":0.0,"highlights":0.0,"shadows":0.0},"sharpen":{"enabled":false,"amount":0.0,)"
    R"("radius":1.0,"threshold":3.0},"deblur":{"enabled":false,"auto":true,"sigma":1.5,"strength":70.0}})";

// Builds the text of an EditOptions with nothing set. The pieces are joined at run time because
// string_view constants cannot be merged the way adjacent literals are. The seven parts follow the
// writer's order, which is also the order of the array form: in `[{"targetBytes":7}]` the first
// element is `compress`.
std::string default_edit() {
  return std::string(R"({"compress":{"targetBytes":null},)"
                     R"("rename":{"enabled":false,"prefix":"","keepName":true,"numbering":true,"start":1,"padding":3,)"
                     R"("suffix":"","separator":"_"},)"
                     R"("crop":{"enabled":false,"aspect":{"kind":"free"},"rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0}},)"
                     R"("watermark":)") +
         std::string(kDefaultWatermark) + R"(,"enhance":)" + std::string(kDefaultEnhance) +
         R"(,"refine":{"enabled":false,"transparent":true,"bg":[255,255,255],"decontaminate":false},)"
         R"("autocenter":{"enabled":false,"width":1200,"height":1200,"paddingPct":8.0,"allowUpscale":false,)"
         R"("background":"white","color":[255,255,255],"alphaThreshold":8,"ignoreHaze":true}})";
}

struct Case {
  // A name without an entry in readers() makes at() throw, which ends the whole table test and not
  // just this row.
  std::string_view type;     // key of readers()
  std::string_view input;    // JSON text (a merge patch of kResize when `patch`)
  // The wording separates two failures. A wrong JSON kind is an `invalid type`, so 1200.0 for
  // `width` is refused even though it is whole. A number of the right kind outside the range is an
  // `invalid value`, as with -1 or 4294967296 for a u32. When this is set, `at` and `written` are
  // not looked at.
  std::string_view error;    // the exact error text, or empty for success
  // Left empty, the whole written record is compared. A pointer such as /enhance/deblur narrows
  // the check to one part, so a row need not repeat members it does not care about.
  std::string_view at = "";  // on success: JSON pointer into the written record
  // This is the value after reading and writing, which can differ from the input: 12 for `sizePct`
  // becomes 12.0, and 0.30000001 for `opacity` becomes 0.3 because both decimals round to the same
  // float.
  std::string_view written = "";  // on success: the compact text found there
  // A patched row cannot hand a null member to the reader, because null here means removal.
  bool patch = false;
};

// Json keeps object keys sorted, so of two bad members the alphabetically first is reported: with
// text in both `width` and `height`, `height` is named. Missing members go by record order: a
// ratio without `w` and `h` reports `w`. A short array leaves later members at their defaults, so
// light [10,20] sets brightness and contrast only; records whose members are required, such as
// ResizeOptions and Fingerprint, give a length error instead. Surplus elements are refused, except
// after the tags `free` and `reset`, which carry no members.
const std::vector<Case> kCases = {
    // ResizeOptions: every key required, object or array of eleven.
    {"ResizeOptions", "{}", "missing field `width`"},
    {"ResizeOptions", R"({"nameSuffix":null})", "missing field `nameSuffix`", "", "", true},
    {"ResizeOptions", R"({"quality":null})", "missing field `quality`", "", "", true},
    {"ResizeOptions", R"({"width":"a","height":"b"})", R"(invalid type: string "b", expected u32)", "", "", true},
    {"ResizeOptions", R"({"width":"a","allowUpscale":"b"})", R"(invalid type: string "b", expected a boolean)", "", "",
     true},
    {"ResizeOptions", R"({"width":"a\"\\\n\u0001"})", R"(invalid type: string "a\"\\\n\u{1}", expected u32)", "", "",
     true},
    {"ResizeOptions", R"({"width":1200.0})", "invalid type: floating point `1200.0`, expected u32", "", "", true},
    {"ResizeOptions", R"({"width":1e3})", "invalid type: floating point `1000.0`, expected u32", "", "", true},
    {"ResizeOptions", R"({"width":-1})", "invalid value: integer `-1`, expected u32", "", "", true},
    {"ResizeOptions", R"({"width":4294967296})", "invalid value: integer `4294967296`, expected u32", "", "", true},
    {"ResizeOptions", R"({"width":4294967295})", "", "/width", "4294967295", true},
    {"ResizeOptions", R"({"width":null,"Width":10})", "missing field `width`", "", "", true},
    {"ResizeOptions", R"({"quality":256})", "invalid value: integer `256`, expected u8", "", "", true},
    {"ResizeOptions", R"({"quality":90.0})", "invalid type: floating point `90.0`, expected u8", "", "", true},
    {"ResizeOptions", R"({"quality":200})", "", "/quality", "200", true},
    {"ResizeOptions", R"({"keepAspect":1})", "invalid type: integer `1`, expected a boolean", "", "", true},
    {"ResizeOptions", R"({"padColor":[255,255]})", "invalid length 2, expected an array of length 3", "", "", true},
    {"ResizeOptions", R"({"padColor":[255,255,255,0]})", "invalid length 4, expected fewer elements in array", "", "",
     true},
    {"ResizeOptions", R"({"padColor":[256,0,0]})", "invalid value: integer `256`, expected u8", "", "", true},
    {"ResizeOptions", R"({"padColor":[255,255,300]})", "invalid value: integer `300`, expected u8", "", "", true},
    {"ResizeOptions", R"({"padColor":"white"})", R"(invalid type: string "white", expected an array of length 3)", "",
     "", true},
    {"ResizeOptions", R"({"mode":"Fit"})", "unknown variant `Fit`, expected one of `fit`, `fill`, `pad`", "", "", true},
    {"ResizeOptions", R"({"mode":{"pad":null}})", "", "/mode", R"("pad")", true},
    {"ResizeOptions", R"({"mode":{"pad":1}})", "invalid type: integer `1`, expected unit variant", "", "", true},
    {"ResizeOptions", R"({"mode":{"Pad":1}})", "unknown variant `Pad`, expected one of `fit`, `fill`, `pad`", "", "",
     true},
    {"ResizeOptions", R"({"mode":2})", "invalid type: integer `2`, expected string or map", "", "", true},
    {"ResizeOptions", R"({"mode":{}})", "invalid value: map, expected map with a single key", "", "", true},
    {"ResizeOptions", R"({"mode":{"fit":null,"pad":null}})", "invalid value: map, expected map with a single key", "",
     "", true},
    {"ResizeOptions", R"({"format":"jpg"})",
     "unknown variant `jpg`, expected one of `source`, `jpeg`, `png`, `webp`", "", "", true},
    {"ResizeOptions", R"({"pngLevel":"max"})", "unknown variant `max`, expected one of `fast`, `balanced`, `smallest`",
     "", "", true},
    {"ResizeOptions", R"({"extra":{"x":[1,2]},"PadColor":"?"})", "", "", std::string_view(kResize), true},
    {"ResizeOptions", R"([1200,1200,true,"fit",false,[255,255,255],false,"source",90,"balanced",true])", "", "/height",
     "1200"},
    {"ResizeOptions", R"([1200,1200,true,"fit",false,[255,255,255],false,"source",90,"balanced"])",
     "invalid length 10, expected struct ResizeOptions with 11 elements"},
    {"ResizeOptions", R"([1200,1200,true,"fit",false,[255,255,255],false,"source",90,"balanced",true,0])",
     "invalid length 12, expected fewer elements in array"},
    {"ResizeOptions", R"(["x"])", R"(invalid type: string "x", expected u32)"},
    {"ResizeOptions", "null", "invalid type: null, expected struct ResizeOptions"},
    {"ResizeOptions", R"("fit")", R"(invalid type: string "fit", expected struct ResizeOptions)"},
    {"ResizeOptions", "true", "invalid type: boolean `true`, expected struct ResizeOptions"},
    {"ResizeOptions", "-5", "invalid type: integer `-5`, expected struct ResizeOptions"},
    {"ResizeOptions", "1.5", "invalid type: floating point `1.5`, expected struct ResizeOptions"},

    // EditOptions: every part optional; a part given as null is refused.
    {"EditOptions", "{}", "", "", ""},  // compared with default_edit() below
    {"EditOptions", "[]", "", "", ""},
    {"EditOptions", R"({"compress":null})", "invalid type: null, expected struct CompressOptions"},
    {"EditOptions", R"({"refine":null})", "invalid type: null, expected struct RefineOptions"},
    {"EditOptions", R"({"watermark":{"text":null},"compress":null})", "invalid type: null, expected struct CompressOptions"},
    {"EditOptions", R"({"rename":5})", "invalid type: integer `5`, expected struct RenameOptions"},
    {"EditOptions", R"({"crop":"on"})", R"(invalid type: string "on", expected struct CropOptions)"},
    {"EditOptions", R"({"enhance":true})", "invalid type: boolean `true`, expected struct EnhanceOptions"},
    {"EditOptions", R"({"autocenter":[[]]})", "invalid type: sequence, expected a boolean"},
    {"EditOptions", "5", "invalid type: integer `5`, expected struct EditOptions"},
    {"EditOptions", "[{},{},{},{},{},{},{},{}]", "invalid length 8, expected fewer elements in array"},
    {"EditOptions", R"([{"targetBytes":7}])", "", "/compress", R"({"targetBytes":7})"},
    {"EditOptions", R"({"enhance":{"deblur":{"enabled":true}}})", "", "/enhance/deblur",
     R"({"enabled":true,"auto":true,"sigma":1.5,"strength":70.0})"},
    {"EditOptions", R"({"enhance":{"deblur":{"enabled":true}}})", "", "/enhance/sharpen",
     R"({"enabled":false,"amount":0.0,"radius":1.0,"threshold":3.0})"},
    {"EditOptions", R"({"enhance":{"light":[10,20]}})", "", "/enhance/light",
     R"({"brightness":10.0,"contrast":20.0,"saturation":0.0,"exposure":0.0,"highlights":0.0,"shadows":0.0})"},
    {"EditOptions", R"({"enhance":{"light":[1,2,3,4,5,6,7]}})", "invalid length 7, expected fewer elements in array"},
    {"EditOptions", R"({"enhance":{"auto":null}})", "invalid type: null, expected struct AutoSpec"},
    {"EditOptions", R"({"enhance":{"light":null}})", "invalid type: null, expected struct LightSpec"},
    {"EditOptions", R"({"enhance":{"sharpen":null}})", "invalid type: null, expected struct SharpenSpec"},
    {"EditOptions", R"({"enhance":{"deblur":null}})", "invalid type: null, expected struct DeblurSpec"},
    {"EditOptions", R"({"enhance":{"sharpen":{"amount":500,"radius":-1}}})", "", "/enhance/sharpen",
     R"({"enabled":false,"amount":500.0,"radius":-1.0,"threshold":3.0})"},
    {"EditOptions", R"({"enhance":{"auto":{"strength":"x"}}})", R"(invalid type: string "x", expected f32)"},
    {"EditOptions", R"({"autocenter":{"alphaThreshold":300}})", "invalid value: integer `300`, expected u8"},
    {"EditOptions", R"({"autocenter":{"width":0}})", "", "/autocenter/width", "0"},
    {"EditOptions", R"({"autocenter":{"height":-2}})", "invalid value: integer `-2`, expected u32"},
    {"EditOptions", R"({"autocenter":{"background":"Custom"}})",
     "unknown variant `Custom`, expected one of `transparent`, `white`, `custom`"},
    {"EditOptions", R"({"autocenter":{"background":{"custom":null},"color":[1,2,3]}})", "", "/autocenter/color",
     "[1,2,3]"},
    {"EditOptions", R"({"refine":{"bg":[0,0]}})", "invalid length 2, expected an array of length 3"},
    {"EditOptions", R"({"refine":{"enabled":true,"dir":"/tmp"}})", "", "/refine",
     R"({"enabled":true,"transparent":true,"bg":[255,255,255],"decontaminate":false})"},

    // CompressOptions.
    {"CompressOptions", R"({"targetBytes":null})", "", "", R"({"targetBytes":null})"},
    {"CompressOptions", "{}", "", "", R"({"targetBytes":null})"},
    {"CompressOptions", "[]", "", "", R"({"targetBytes":null})"},
    {"CompressOptions", "[500000]", "", "", R"({"targetBytes":500000})"},
    {"CompressOptions", R"({"targetBytes":18446744073709551615})", "", "", R"({"targetBytes":18446744073709551615})"},
    {"CompressOptions", R"({"targetBytes":18446744073709551616})",
     "invalid value: integer `18446744073709551616`, expected u64"},
    {"CompressOptions", R"({"targetBytes":18446744073709551616.0})",
     "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    {"CompressOptions", R"({"targetBytes":-1})", "invalid value: integer `-1`, expected u64"},
    {"CompressOptions", "[1,2]", "invalid length 2, expected fewer elements in array"},

    // RenameOptions.
    {"RenameOptions", "{}", "", "",
     R"({"enabled":false,"prefix":"","keepName":true,"numbering":true,"start":1,"padding":3,"suffix":"","separator":"_"})"},
    {"RenameOptions", "[]", "", "",
     R"({"enabled":false,"prefix":"","keepName":true,"numbering":true,"start":1,"padding":3,"suffix":"","separator":"_"})"},
    {"RenameOptions", R"([true,"IMG"])", "", "",
     R"({"enabled":true,"prefix":"IMG","keepName":true,"numbering":true,"start":1,"padding":3,"suffix":"","separator":"_"})"},
    {"RenameOptions", R"({"padding":13,"separator":""})", "", "/padding", "13"},
    {"RenameOptions", R"({"padding":256})", "invalid value: integer `256`, expected u8"},
    {"RenameOptions", R"({"start":-1})", "invalid value: integer `-1`, expected u32"},
    {"RenameOptions", R"({"prefix":1})", "invalid type: integer `1`, expected a string"},

    // CropOptions with the tagged CropAspect.
    {"CropOptions", R"({"aspect":{"kind":"ratio","w":4}})", "missing field `h`"},
    {"CropOptions", R"({"aspect":{"kind":"ratio"}})", "missing field `w`"},
    {"CropOptions", R"({"aspect":{"kind":"free","w":4}})", "", "/aspect", R"({"kind":"free"})"},
    {"CropOptions", R"({"aspect":{"w":4,"h":3}})", "missing field `kind`"},
    {"CropOptions", R"({"aspect":"free"})", R"(invalid type: string "free", expected internally tagged enum CropAspect)"},
    {"CropOptions", R"({"aspect":null})", "invalid type: null, expected internally tagged enum CropAspect"},
    {"CropOptions", R"({"aspect":["ratio",4,3]})", "", "/aspect", R"({"kind":"ratio","w":4,"h":3})"},
    {"CropOptions", R"({"aspect":{"kind":"ratio","w":16,"h":9,"x":"?"}})", "", "/aspect", R"({"kind":"ratio","w":16,"h":9})"},
    {"CropOptions", R"({"aspect":["free"]})", "", "/aspect", R"({"kind":"free"})"},
    {"CropOptions", R"({"aspect":["free",1,2]})", "", "/aspect", R"({"kind":"free"})"},
    {"CropOptions", R"({"aspect":[]})", "missing field `kind`"},
    {"CropOptions", R"({"aspect":["ratio",4]})", "invalid length 1, expected struct variant CropAspect::Ratio with 2 elements"},
    {"CropOptions", R"({"aspect":["ratio"]})", "invalid length 0, expected struct variant CropAspect::Ratio with 2 elements"},
    {"CropOptions", R"({"aspect":["ratio",4,3,1]})", "invalid length 3, expected 2 elements in sequence"},
    {"CropOptions", R"({"aspect":["ratio","x"]})", R"(invalid type: string "x", expected u32)"},
    {"CropOptions", R"({"aspect":{"kind":"Ratio"}})", "unknown variant `Ratio`, expected `free` or `ratio`"},
    {"CropOptions", R"({"aspect":{"kind":1}})", "invalid type: integer `1`, expected variant identifier"},
    {"CropOptions", R"({"aspect":[null,4,3]})", "invalid type: null, expected variant identifier"},
    {"CropOptions", R"({"aspect":{"kind":"ratio","w":4.0,"h":3}})", "invalid type: floating point `4.0`, expected u32"},
    {"CropOptions", R"({"aspect":{"kind":"ratio","w":"x","h":"y"}})", R"(invalid type: string "y", expected u32)"},
    {"CropOptions", R"({"rect":null})", "invalid type: null, expected struct CropRect"},
    {"CropOptions", R"({"rect":[0.1,0.2]})", "", "/rect", R"({"x":0.1,"y":0.2,"w":1.0,"h":1.0})"},
    {"CropOptions", R"({"rect":{"x":0.1}})", "", "/rect", R"({"x":0.1,"y":0.0,"w":1.0,"h":1.0})"},
    {"CropOptions", R"({"rect":{"x":-3}})", "", "/rect/x", "-3.0"},
    {"CropOptions", R"({"rect":{"w":0.30000000000000004}})", "", "/rect/w", "0.30000000000000004"},
    {"CropOptions", R"({"rect":{"x":"a"}})", R"(invalid type: string "a", expected f64)"},
    {"CropOptions", R"({"rect":[1,2,3,4,5]})", "invalid length 5, expected fewer elements in array"},

    // WatermarkOptions and its records.
    {"WatermarkOptions", "{}", "", "", kDefaultWatermark},
    {"WatermarkOptions", "[]", "", "", kDefaultWatermark},
    {"WatermarkOptions", R"({"image":{"fingerprint":{"size":10}}})", "missing field `mtime`"},
    {"WatermarkOptions", R"({"image":{"fingerprint":{}}})", "missing field `size`"},
    {"WatermarkOptions", R"({"image":{"fingerprint":[10]}})", "invalid length 1, expected struct Fingerprint with 2 elements"},
    {"WatermarkOptions", R"({"image":{"fingerprint":[10,20,30]}})", "invalid length 3, expected fewer elements in array"},
    {"WatermarkOptions", R"({"image":{"fingerprint":[10,20]}})", "", "/image/fingerprint", R"({"size":10,"mtime":20})"},
    {"WatermarkOptions", R"({"image":{"fingerprint":null}})", "", "/image/fingerprint", "null"},
    {"WatermarkOptions", R"({"image":{"fingerprint":{"size":-1,"mtime":0}}})", "invalid value: integer `-1`, expected u64"},
    {"WatermarkOptions", R"({"image":{"fingerprint":{"size":1.5,"mtime":0}}})",
     "invalid type: floating point `1.5`, expected u64"},
    {"WatermarkOptions", R"({"image":{"fingerprint":"x"}})", R"(invalid type: string "x", expected struct Fingerprint)"},
    {"WatermarkOptions", R"({"image":null})", "invalid type: null, expected struct ImageSpec"},
    {"WatermarkOptions", R"({"place":null})", "invalid type: null, expected struct Placement"},
    {"WatermarkOptions", R"({"tile":null})", "invalid type: null, expected struct TileSpec"},
    {"WatermarkOptions", R"({"place":{"custom":[0.5,0.5]}})", "", "/place",
     R"({"anchor":"bottomRight","marginPct":3.0,"custom":[0.5,0.5]})"},
    {"WatermarkOptions", R"({"place":{"custom":[0.5]}})", "invalid length 1, expected an array of length 2"},
    {"WatermarkOptions", R"({"place":{"custom":"x"}})", R"(invalid type: string "x", expected an array of length 2)"},
    {"WatermarkOptions", R"({"place":{"custom":[1,2,3]}})", "invalid length 3, expected fewer elements in array"},
    {"WatermarkOptions", R"({"place":{"custom":["a",1]}})", R"(invalid type: string "a", expected f32)"},
    {"WatermarkOptions", R"({"place":{"anchor":"middle"}})",
     "unknown variant `middle`, expected one of `topLeft`, `top`, `topRight`, `left`, `center`, `right`, "
     "`bottomLeft`, `bottom`, `bottomRight`"},
    {"WatermarkOptions", R"({"text":{"align":"centre"}})", "unknown variant `centre`, expected one of `left`, `center`, `right`"},
    {"WatermarkOptions", R"({"tile":{"pattern":"Grid"}})", "unknown variant `Grid`, expected `grid` or `staggered`"},
    {"WatermarkOptions", R"({"kind":"logo"})", "unknown variant `logo`, expected `text` or `image`"},
    {"WatermarkOptions", R"({"mode":"tile"})", "unknown variant `tile`, expected `single` or `tiled`"},
    {"WatermarkOptions", R"({"text":{"sizePct":12}})", "", "/text/sizePct", "12.0"},
    {"WatermarkOptions", R"({"text":{"opacity":"x"}})", R"(invalid type: string "x", expected f32)"},
    {"WatermarkOptions", R"({"text":{"rotation":720}})", "", "/text/rotation", "720.0"},
    {"WatermarkOptions", R"({"text":{"opacit":0.1}})", "", "/text/opacity", "0.8"},
    {"WatermarkOptions", R"({"text":null})", "invalid type: null, expected struct TextSpec"},
    {"WatermarkOptions", R"({"text":["hello","noto-sans",true]})", "", "/text",
     R"({"content":"hello","font":"noto-sans","bold":true,"sizePct":5.0,"color":[255,255,255],"opacity":0.8,)"
     R"("rotation":0.0,"align":"center","lineSpacing":1.2,"shadow":true})"},
    {"WatermarkOptions", R"({"text":{"font":""}})", "", "/text/font", R"("")"},
    // Beyond the float range: infinity, passed on (and written as null).
    {"WatermarkOptions", R"({"text":{"sizePct":1e39}})", "", "/text/sizePct", "null"},
    {"WatermarkOptions", R"({"text":{"sizePct":-1e39}})", "", "/text/sizePct", "null"},
    // Above the largest float but nearer to it than to 2^128: the largest float.
    {"WatermarkOptions", R"({"text":{"sizePct":3.402823500e38}})", "", "/text/sizePct", "3.4028235e+38"},
    {"WatermarkOptions", R"({"text":{"opacity":0.30000001}})", "", "/text/opacity", "0.3"},

    // OpDto, tagged by "op".
    {"OpDto", R"({"op":"stroke","mode":"erase","size":40,"softness":0.5,"pts":[10,20,11,21]})", "", "",
     R"({"op":"stroke","mode":"erase","size":40.0,"softness":0.5,"pts":[10.0,20.0,11.0,21.0]})"},
    {"OpDto", R"({"op":"stroke","mode":"erase","size":40,"softness":0.5})", "missing field `pts`"},
    {"OpDto", R"({"op":"stroke"})", "missing field `mode`"},
    {"OpDto", R"({"op":"stroke","mode":"erase"})", "missing field `size`"},
    {"OpDto", R"({"op":"stroke","mode":"erase","size":1})", "missing field `softness`"},
    {"OpDto", R"({"op":"stroke","mode":"erase","size":40,"softness":0.5,"pts":[[10,20]]})",
     "invalid type: sequence, expected f64"},
    {"OpDto", R"({"op":"stroke","mode":"erase","size":40,"softness":0.5,"pts":"x"})",
     R"(invalid type: string "x", expected a sequence)"},
    {"OpDto", R"({"op":"stroke","mode":1,"size":40,"softness":0.5,"pts":[]})", "invalid type: integer `1`, expected a string"},
    {"OpDto", R"({"op":"stroke","mode":"erase","size":"x","softness":0.5,"pts":[]})",
     R"(invalid type: string "x", expected f64)"},
    {"OpDto", R"({"op":"stroke","mode":"paint","size":0.5,"softness":-1,"pts":[1]})", "", "",
     R"({"op":"stroke","mode":"paint","size":0.5,"softness":-1.0,"pts":[1.0]})"},
    {"OpDto", R"({"op":"reset","size":3})", "", "", R"({"op":"reset"})"},
    {"OpDto", R"({"op":"Stroke"})", "unknown variant `Stroke`, expected `stroke` or `reset`"},
    {"OpDto", R"({"mode":"erase"})", "missing field `op`"},
    {"OpDto", R"({"op":null})", "invalid type: null, expected variant identifier"},
    {"OpDto", R"(["stroke","erase",40,0.5,[]])", "", "", R"({"op":"stroke","mode":"erase","size":40.0,"softness":0.5,"pts":[]})"},
    {"OpDto", R"(["stroke","erase",40])", "invalid length 2, expected struct variant OpDto::Stroke with 4 elements"},
    {"OpDto", R"(["stroke","erase",40,0.5,[],1])", "invalid length 5, expected 4 elements in sequence"},
    {"OpDto", R"(["reset"])", "", "", R"({"op":"reset"})"},
    {"OpDto", R"(["reset",1,2])", "", "", R"({"op":"reset"})"},
    {"OpDto", "[]", "missing field `op`"},
    {"OpDto", R"("reset")", R"(invalid type: string "reset", expected internally tagged enum OpDto)"},
    // Integers beyond 64 bits stay integers, shown as written; number fields take their nearest value.
    {"ResizeOptions", R"({"width":18446744073709551616})", "invalid value: integer `18446744073709551616`, expected u32",
     "", "", true},
    {"ResizeOptions", R"({"quality":-9223372036854775809})",
     "invalid value: integer `-9223372036854775809`, expected u8", "", "", true},
    {"ResizeOptions", R"({"padColor":[0,0,100000000000000000000000]})",
     "invalid value: integer `100000000000000000000000`, expected u8", "", "", true},
    {"EditOptions", R"({"rename":{"start":-9223372036854775809}})",
     "invalid value: integer `-9223372036854775809`, expected u32"},
    {"EditOptions", R"({"rename":{"prefix":18446744073709551616}})",
     "invalid type: integer `18446744073709551616`, expected a string"},
    {"EditOptions", R"({"autocenter":{"alphaThreshold":18446744073709551616}})",
     "invalid value: integer `18446744073709551616`, expected u8"},
    {"WatermarkOptions", R"({"image":{"fingerprint":{"size":1,"mtime":18446744073709551616}}})",
     "invalid value: integer `18446744073709551616`, expected u64"},
    {"WatermarkOptions", R"({"text":{"sizePct":18446744073709551616}})", "", "/text/sizePct", "1.8446744e+19"},
    {"CropOptions", R"({"rect":{"x":-9223372036854775809}})", "", "/rect/x", "-9.223372036854776e+18"},
    {"CropOptions", R"({"aspect":{"kind":"ratio","w":18446744073709551616,"h":1}})",
     "invalid value: integer `18446744073709551616`, expected u32"},
    {"ops", "{}", "invalid type: map, expected a sequence"},
    {"ops", "[]", "", "", "[]"},
    {"ops", R"([{"op":"reset"},["reset"]])", "", "", R"([{"op":"reset"},{"op":"reset"}])"},
    {"ops", R"([{"op":"reset"},{"op":"x"}])", "unknown variant `x`, expected `stroke` or `reset`"},
};

// Runs every row even after a failure: mismatches are recorded with non-fatal checks, and
// `continue` moves on to the next row. An ASSERT here would stop at the first bad row and hide the
// rest.
TEST(RecordReaders, TableOfInputsAndResults) {
  for (const Case& c : kCases) {
    // Adds the type and input to any failure below, which would otherwise carry only the line
    // number shared by all rows.
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.input));
    // The project's own parse() is needed here, since Json::parse would turn 18446744073709551616
    // into a floating point number and the rows on wide integers would see the wrong kind. A row
    // with malformed JSON throws at value().
    Json input = parse(c.input).value();
    if (c.patch) {
      // A shallow merge: a null member removes the key, any other replaces it.
      Json base = Json::parse(kResize);
      for (const auto& [key, value] : input.items()) {
        // Removal is how a row reaches the `missing field` errors. With {"width":null,"Width":10}
        // the key `width` goes and `Width` is added, and the error for `width` proves that names
        // are matched by case.
        if (value.is_null()) base.erase(key);
        else base[key] = value;
      }
      // Replaced only after the loop, because the loop is still walking over the members of
      // `input`.
      input = base;
    }
    const Read<OrderedJson> result = readers().at(c.type)(input);
    if (!c.error.empty()) {
      // A row that expects an error but succeeds shows what was read, which tells more than a bare
      // failed check. Testing first also matters because error() may only be called on a result
      // that holds one.
      if (result.has_value()) {
        ADD_FAILURE() << "read as " << compact(*result);
        continue;
      }
      EXPECT_EQ(result.error(), c.error);
      continue;
    }
    if (!result.has_value()) {
      ADD_FAILURE() << result.error();
      continue;
    }
    // Only the `{}` and `[]` rows are meant to come here. The default text is assembled at run
    // time, and a string_view in the table could not own it. Any other EditOptions success row
    // must fill in `written`, or it is compared with the defaults.
    if (c.type == "EditOptions" && c.written.empty()) {
      EXPECT_EQ(compact(*result), default_edit());
      continue;
    }
    // Both branches refer into `result`, so nothing is copied and `part` stays valid until the end
    // of the iteration. A pointer to a member that was not written makes at() throw.
    const OrderedJson& part = c.at.empty() ? *result : result->at(OrderedJson::json_pointer(std::string(c.at)));
    EXPECT_EQ(compact(part), c.written);
  }
}

// Calls the scalar readers directly, outside any record. The type word belongs to the reader: the
// same -1 is reported with `usize` here and with `u64` for `targetBytes`.
TEST(RecordReaders, ScalarArgumentsKeepTheirTypeWords) {
  EXPECT_EQ(read_usize(Json::parse("-1")).error(), "invalid value: integer `-1`, expected usize");
  EXPECT_EQ(read_usize(Json::parse("2.0")).error(), "invalid type: floating point `2.0`, expected usize");
  EXPECT_EQ(*read_usize(Json::parse("7")), 7u);
  // Read with parse(), not Json::parse, so that the number one above the 64-bit limit arrives as
  // an integer and is refused for its value, not its type.
  EXPECT_EQ(read_usize(parse("18446744073709551616").value()).error(),
            "invalid value: integer `18446744073709551616`, expected usize");
  // Digits inside a string are not converted to a number.
  EXPECT_EQ(read_u32(Json::parse("\"5\"")).error(), R"(invalid type: string "5", expected u32)");
  EXPECT_EQ(read_text_list(Json::parse("{}")).error(), "invalid type: map, expected a sequence");
  // One wrong element fails the whole list; the valid "a" before it is not returned.
  EXPECT_EQ(read_text_list(Json::parse(R"(["a",1])")).error(), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(*read_text_list(Json::parse(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
  // A non-negative number held as a signed integer (built in code, not parsed).
  EXPECT_EQ(*read_u8(Json(std::int64_t{7})), 7);
}

// One sample of every record with values away from the defaults, including
// floats whose decimal forms are long and the extremes of every integer type.
struct Samples {
  // The values are given by position and must follow the member order of ResizeOptions. Width
  // 4294967295, height 0 and quality 255 are the limits of their types; the readers check only
  // that a number fits its type, not that it makes sense as a size or quality.
  ResizeOptions resize{4294967295u, 0, false, vanteq_core::resize::FitMode::Pad, true, {0, 128, 255}, true,
                       vanteq_core::resize::FormatChoice::Webp, 255, vanteq_core::codec::PngLevel::Smallest, true};
  // A lambda called on the spot lets the nested members be assigned one by one inside a default
  // member initializer.
  EditOptions edit = [] {
    EditOptions e;
    // The largest unsigned 64-bit value has no exact double, so it comes back unchanged only if it
    // is carried as an integer all the way.
    e.compress.target_bytes = std::numeric_limits<std::uint64_t>::max();
    // The quotes in the prefix need escaping, and the suffix holds a letter outside ASCII. Start 0
    // and padding 255 are the ends of their ranges.
    e.rename = {true, "pre \"x\"", false, false, 0, 255, "süf", ""};
    // The rectangle is held in doubles. 1e-300 would become 0 in a float, and 0.30000000000000004
    // differs from 0.3 only in its last bit, so a writer that rounds would be caught.
    e.crop = {true, CropAspect::ratio(16, 9), CropRect{0.1, -0.2, 1e-300, 0.30000000000000004}};
    e.watermark.enabled = true;
    e.watermark.kind = vanteq_core::watermark::WmKind::Image;
    // Combines non-ASCII text and a line break with float extremes: 1e-45f is the smallest
    // positive float, 3.4028235e38f the largest, and -0.0f has a sign that equality cannot see.
    e.watermark.text = {"ไทย\nline", "noto-sans", true, 0.1f, {1, 2, 3}, 1e-45f, -0.0f,
                        vanteq_core::watermark::Align::Right, 3.4028235e38f, false};
    // The fingerprint is optional and is set here so that its record gets written; the default
    // EditOptions covers the null case.
    e.watermark.image = {"/logo.png", Fingerprint{18446744073709551615u, 0}, 33.3f, 0.123456789f, 1.17549435e-38f};
    // One third has no finite decimal form. It is written as 0.33333334 and must read back as
    // exactly the same float.
    e.watermark.place = {vanteq_core::watermark::Anchor::TopLeft, 19.99f, std::array<float, 2>{0.25f, 1.0f / 3.0f}};
    e.watermark.mode = vanteq_core::watermark::WmMode::Tiled;
    e.watermark.tile = {vanteq_core::wmcore::TilePattern::Grid, 150.0f, 0.7f, 45.5f};
    e.enhance.enabled = true;
    // The member is called `automatic` because `auto` is a C++ keyword; in JSON its key is `auto`.
    e.enhance.automatic = {true, 99.9f};
    e.enhance.light = {1.5f, -2.25f, 3.0f, -0.1f, 100.0f, -100.0f};
    e.enhance.sharpen = {true, 200.0f, 0.3f, 30.0f};
    e.enhance.deblur = {true, false, 4.0f, 0.01f};
    // The last member has no key in the JSON form, which holds only the first four. It must stay
    // empty here, since any other value would be lost in writing and the record would not come
    // back equal.
    e.refine = {true, false, {9, 8, 7}, true, ""};
    // Width 0 and height 20000 pass through as they are, since the readers apply no size limits.
    e.autocenter = {true, 0, 20000, 40.0f, true, vanteq_core::autocenter::Background::Custom, {4, 5, 6}, 255, false};
    return e;
  }();
  // The points are doubles: 1e308 would overflow a float, and -0.0 checks that the sign survives
  // in a list.
  OpDto stroke = StrokeOp{"revert", 40.0, 0.1, {10.5, 20.25, 1e308, -0.0}};
};

// Writes a record, reads it back and writes it again. Numbers in the record must be finite,
// because infinity and NaN are written as null and would not come back.
template <class T>
void expect_round_trip(const T& record) {
  const std::string text = compact(write(record));
  SCOPED_TRACE(text);
  auto back = read<T>(Json::parse(text));
  // A failed ASSERT leaves only this helper, so the calling test still tries its remaining
  // records. It also guards the dereference of `back` that follows.
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(*back == record);
  // Not covered by the equality above: -0.0 equals 0.0, so a lost sign is visible only when the
  // second text is compared with the first.
  EXPECT_EQ(compact(write(*back)), text);
}

// The parts of the edit record are also tried alone, which uses their own read and write entry
// points and makes a failure easier to place than one long line of JSON.
TEST(RecordReaders, WrittenRecordsReadBackTheSame) {
  const Samples s;
  expect_round_trip(s.resize);
  expect_round_trip(s.edit);
  expect_round_trip(s.edit.watermark);
  expect_round_trip(s.edit.crop);
  expect_round_trip(s.edit.rename);
  expect_round_trip(s.edit.compress);
  expect_round_trip(s.stroke);
  expect_round_trip(OpDto{vanteq_core::refine::ResetOp{}});
  // Default options leave `targetBytes`, `fingerprint` and `custom` without a value, so this case
  // takes the null path that the filled sample avoids.
  expect_round_trip(EditOptions{});
}

// The array form: the written object's values in key order.
Json as_array(const OrderedJson& object) {
  Json array = Json::array();
  // The value passes through text because OrderedJson and Json are different types. Only the
  // outermost object becomes an array; nested records keep their object form. The array matches
  // the reader only as long as write() puts members in the order in which the reader counts them.
  for (const auto& [key, value] : object.items()) array.push_back(Json::parse(value.dump()));
  return array;
}

// Checks that the position of a member in the array form agrees with its key in the object form.
// If writer and reader disagreed on the order, values would land in the wrong members or fail with
// a type error.
template <class T>
void expect_forms_alike(const T& record) {
  const OrderedJson object = write(record);
  SCOPED_TRACE(compact(object));
  auto from_object = read<T>(Json::parse(object.dump()));
  auto from_array = read<T>(as_array(object));
  ASSERT_TRUE(from_object.has_value()) << from_object.error();
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  EXPECT_TRUE(*from_object == *from_array);
  // Together with the check above, this ties both forms to the original. Two forms that agree with
  // each other could still both have lost the same value.
  EXPECT_TRUE(*from_array == record);
}

// Nested records are listed one by one because as_array() flattens only the top level: calling it
// on the edit record alone would never test the array form of, say, `light` or `tile`.
TEST(RecordReaders, ObjectAndArrayFormsReadAlike) {
  const Samples s;
  expect_forms_alike(s.resize);
  expect_forms_alike(s.edit);
  expect_forms_alike(s.edit.compress);
  expect_forms_alike(s.edit.rename);
  expect_forms_alike(s.edit.crop);
  // A tagged record puts its tag first, so this sample becomes ["ratio",16,9].
  expect_forms_alike(s.edit.crop.aspect);
  expect_forms_alike(s.edit.crop.rect);
  expect_forms_alike(s.edit.watermark);
  expect_forms_alike(s.edit.watermark.text);
  expect_forms_alike(s.edit.watermark.image);
  // The dereference relies on the sample having set the fingerprint; with an empty optional it
  // would be undefined behaviour.
  expect_forms_alike(*s.edit.watermark.image.fingerprint);
  expect_forms_alike(s.edit.watermark.place);
  expect_forms_alike(s.edit.watermark.tile);
  expect_forms_alike(s.edit.enhance);
  expect_forms_alike(s.edit.enhance.automatic);
  expect_forms_alike(s.edit.enhance.light);
  expect_forms_alike(s.edit.enhance.sharpen);
  expect_forms_alike(s.edit.enhance.deblur);
  // The array has four elements, one for each written key, although the record is built from five
  // values.
  expect_forms_alike(s.edit.refine);
  expect_forms_alike(s.edit.autocenter);
  // Becomes ["stroke","revert",40.0,0.1,[...]] with the tag in front. Length errors do not count
  // that tag: in the table, ["stroke","erase",40] is reported as length 2 out of 4.
  expect_forms_alike(s.stroke);
}

}  // namespace
}  // namespace qd_vanteq_lib::json
