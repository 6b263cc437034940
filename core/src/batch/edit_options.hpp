// edit_options.hpp: every edit of a job in one record, one part per
// operation. Each part's own header says what its fields mean and how they
// are sanitised; the final encoding lives in geometry/encode.hpp.
#pragma once

#include "enhance/core.hpp"
#include "geometry/crop.hpp"
#include "geometry/encode.hpp"
#include "geometry/rename.hpp"
#include "masks/apply.hpp"
#include "masks/autocenter.hpp"
#include "watermark/watermark.hpp"

namespace vanteq_core::edit {

// Every edit of a job, one part per operation; each part's own header says
// what its fields mean and how they are sanitised.
struct EditOptions {
  CompressOptions compress;                 // byte target of the final encoding
  rename::RenameOptions rename;             // new output names
  crop::CropOptions crop;                   // frame cut before sizing
  watermark::WatermarkOptions watermark;    // text or logo stamp
  enhcore::EnhanceOptions enhance;          // light, colour, sharpness, deblur
  refine::RefineOptions refine;             // the saved background mask
  autocenter::AutoCenterOptions autocenter; // centre the product instead of resizing
  bool operator==(const EditOptions&) const = default;
};

}  // namespace vanteq_core::edit

namespace vanteq_core {
using edit::EditOptions;
}  // namespace vanteq_core
