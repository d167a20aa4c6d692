/*
 * Keeps one process-wide callback that opens progress windows; a request made while none is
 * installed does nothing.
 */
#include "engine/ProgressWindowPresenter.h"

namespace skerro {

namespace {

ProgressWindowPresenter& installedPresenter() {
    // Allocated once and never freed, so it stays usable during static destruction.
    static auto* presenter = new ProgressWindowPresenter();
    return *presenter;
}

}  // namespace

void setProgressWindowPresenter(ProgressWindowPresenter presenter) { installedPresenter() = std::move(presenter); }

void showProgressWindow(const std::shared_ptr<QueueJob>& job, double afterSeconds) {
    if (const ProgressWindowPresenter& presenter = installedPresenter()) presenter(job, afterSeconds);
}

}  // namespace skerro
