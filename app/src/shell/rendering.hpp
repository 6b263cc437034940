// shell/rendering.hpp: how the web view draws its page. With a GPU, WebKit
// composites the page's layers on it; without one, Mesa's software renderer
// would do that compositing on every core for each frame the page draws, which
// costs far more than painting the changed parts of the page without layers.
#pragma once

#include <filesystem>

namespace qd_vanteq_lib::shell {

// Whether the web view should composite its layers on the GPU: only when
// `dri_dir` (normally /dev/dri) holds a render node ("renderD…") and
// `libgl_always_software` (the LIBGL_ALWAYS_SOFTWARE setting, or null) does
// not ask Mesa for software rendering. A missing folder counts as no GPU.
[[nodiscard]] bool composite_on_gpu(const std::filesystem::path& dri_dir, const char* libgl_always_software);

}  // namespace qd_vanteq_lib::shell
