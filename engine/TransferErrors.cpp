/*
 * Builds the identity and verification errors of a transfer and tells a cancellation apart from
 * other errors.
 */
#include "engine/TransferErrors.h"

#include "platform/Localizer.h"

namespace skerro {

DuvaneError destinationChangedError() { return DuvaneError::destinationChanged(); }

DuvaneError sourceChangedError() { return DuvaneError::sourceChanged(); }

DuvaneError verificationFailedError() { return DuvaneError::general(localized("SafeCopy verification failed.")); }

bool isCancellation(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the type is recovered; error must hold an exception, never null.
        std::rethrow_exception(error);
    } catch (const DuvaneError& duvane) {
        return duvane.isCancelled();
    } catch (...) {
        return false;
    }
}

}  // namespace skerro
