#pragma once

#include "commands/ClipboardContents.h"

class QMimeData;

namespace skerro {

// The Qt side of the file clipboard: the application's QClipboard holds our files in every type of
// ClipboardContents, and what any program put there is read back as bytes. Main thread only.
class DesktopClipboard {
public:
    DesktopClipboard() = delete;

    // The MIME data of the contents, each type's bytes as ClipboardContents writes them.
    static QMimeData* mimeData(const ClipboardContents& contents);
    // The contents of any MIME data.
    static ClipboardContents contents(const QMimeData* data);

    // Replaces the clipboard's contents.
    static void write(const ClipboardContents& contents);
    // What the clipboard holds now; nothing when it holds no files.
    static ClipboardContents read();
};

}  // namespace skerro
