#pragma once

#include "commands/ui/ArchiveCommands.h"

namespace skerro {

// The widgets of a PackDialog that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct PackDialogTestAccess {
    static QLineEdit* field(const PackDialog& dialog) { return dialog.field_; }
    static QComboBox* formats(const PackDialog& dialog) { return dialog.formats_; }
};

}  // namespace skerro
