#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace skerro {

// What the hex editor's model asks of the desktop, behind small interfaces so that the model is
// tested without widgets: the windows give it the real ones, tests their fakes.

// The general clipboard, as plain text.
class HexClipboard {
public:
    virtual ~HexClipboard() = default;
    // Clears the clipboard and puts the text on it.
    virtual void setPlainText(const std::string& text) = 0;
    // The clipboard's plain text; nothing when it holds none.
    virtual std::optional<std::string> plainText() const = 0;
};

// The modal save panel of "Save a Copy…".
class HexSaveDialog {
public:
    virtual ~HexSaveDialog() = default;
    // The chosen file, or nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseCopyDestination(const std::string& proposedName) = 0;
};

// Runs an in-place write of a file in agreement with other programs that coordinate their access.
// Linux has no such coordination: DirectFileCoordinator runs the block at once, and the save's own
// re-checks and the protected save carry the safety.
class FileCoordinator {
public:
    virtual ~FileCoordinator() = default;
    // Runs `write` with the path to write to; what `write` throws reaches the caller.
    virtual void coordinateReplacingWrite(const std::filesystem::path& file,
                                          const std::function<void(const std::filesystem::path&)>& write) = 0;
};

class DirectFileCoordinator final : public FileCoordinator {
public:
    void coordinateReplacingWrite(const std::filesystem::path& file,
                                  const std::function<void(const std::filesystem::path&)>& write) override {
        write(file);
    }
};

struct HexEditorServices {
    std::shared_ptr<HexClipboard> clipboard;
    std::shared_ptr<HexSaveDialog> saveDialog;
    std::shared_ptr<FileCoordinator> coordinator = std::make_shared<DirectFileCoordinator>();
};

}  // namespace skerro
