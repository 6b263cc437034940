// shell/rendering.cpp: the choice between GPU compositing and painting without layers.
#include "shell/rendering.hpp"

#include <strings.h>

#include <system_error>

namespace qd_vanteq_lib::shell {

namespace {

// Mesa's reading of a yes/no setting: "1", y, yes, t or true in any letter case.
bool mesa_yes(const char* v) {
  if (v == nullptr) return false;
  for (const char* yes : {"1", "y", "yes", "t", "true"}) {
    if (::strcasecmp(v, yes) == 0) return true;
  }
  return false;
}

}  // namespace

bool composite_on_gpu(const std::filesystem::path& dri_dir, const char* libgl_always_software) {
  if (mesa_yes(libgl_always_software)) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace qd_vanteq_lib::shell
