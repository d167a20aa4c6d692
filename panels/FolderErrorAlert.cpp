/*
 * Turns a listing error into the texts and buttons of an alert, and gives those buttons their
 * titles. The explanation of access grants and its two buttons appear only for a refused local
 * listing where such grants are available.
 */
#include "panels/FolderErrorAlert.h"

#include "core/DuvaneError.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// An exception_ptr reveals its type only by being rethrown. A null pointer and any exception other
// than DuvaneError count as not denied.
bool isPermissionDenied(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const DuvaneError& failure) {
        return failure.kind() == DuvaneError::Kind::permissionDenied;
    } catch (...) {
    }
    return false;
}

}  // namespace

FolderErrorAlert FolderErrorAlert::make(const std::exception_ptr& error, bool remote, bool accessGrantsAvailable) {
    FolderErrorAlert alert;
    alert.message = localized("The folder cannot be opened.");
    alert.informativeText = errorDescription(error);
    alert.buttons = {Button::ok};
    if (!remote && accessGrantsAvailable && isPermissionDenied(error)) {
        alert.informativeText += "\n\n" + localized(
                                              "macOS protects this location. You can grant access by choosing "
                                              "the folder, or allow Full Disk Access for Skerro Duvane in "
                                              "System Settings.");
        // Appended after OK, which must stay first because the first button is the default.
        alert.buttons.push_back(Button::grantAccess);
        alert.buttons.push_back(Button::openSystemSettings);
    }
    return alert;
}

std::string FolderErrorAlert::title(Button button) {
    switch (button) {
        case Button::ok: return localized("OK");
        case Button::grantAccess: return localized("Grant Access…");
        case Button::openSystemSettings: return localized("Open System Settings");
    }
    return localized("OK");
}

}  // namespace skerro
