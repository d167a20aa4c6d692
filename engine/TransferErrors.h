#pragma once

#include <exception>

#include "core/DuvaneError.h"

namespace skerro {

// The fixed messages of identity and digest checks that stop a transfer step rather than overwrite.
DuvaneError destinationChangedError();  // DuvaneError::destinationChanged()
DuvaneError sourceChangedError();       // DuvaneError::sourceChanged()
DuvaneError verificationFailedError();  // "SafeCopy verification failed."

// Whether the error is the user's cancel (DuvaneError::cancelled).
bool isCancellation(const std::exception_ptr& error);

}  // namespace skerro
