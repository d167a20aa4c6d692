#pragma once

// Stand-in until the panel model lands with its tab record; replaced by it at the merge.
namespace skerro {
enum class PanelViewMode { brief, full, thumbnails };
}  // namespace skerro
