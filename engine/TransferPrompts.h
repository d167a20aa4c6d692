#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/ConflictRequest.h"

namespace skerro {

// The interactive handlers of copy and move jobs. A job calls them on its worker thread; they hand
// the question to the main thread (Dispatch::main().sync) and the worker waits, without a time-out,
// for the answer. Jobs running side by side may each wait for their own question.
//
//     transfer.conflictHandler = askConflictOnMain;
//     transfer.errorHandler = askErrorOnMain;
//
// What shows the question is installed by the user interface: a presenter runs on the main thread,
// shows its application-modal prompt and returns the answer, or nothing when the prompt was closed
// without one. While it runs, QueueJob::current() on the main thread is the job asking (none for a
// job that runs outside the queue).
using ConflictPresenter = std::function<std::optional<ConflictAnswer>(const ConflictRequest&)>;
using ErrorPresenter =
    std::function<std::optional<ErrorAnswer>(const std::exception_ptr& error, const std::filesystem::path& item)>;

// Any thread; a null presenter removes the installed one.
void setConflictPresenter(ConflictPresenter presenter);
void setErrorPresenter(ErrorPresenter presenter);

// The answer of the conflict prompt; cancel (without apply-to-all) when no presenter is installed,
// the prompt closed without an answer or the presenter failed. A queued job cancelled while its
// question waited for the main thread is not asked: it gets cancel too.
ConflictAnswer askConflictOnMain(const ConflictRequest& request);
// The answer of the error prompt about the item; cancel in the same cases.
ErrorAnswer askErrorOnMain(const std::exception_ptr& error, const std::filesystem::path& item);

}  // namespace skerro
