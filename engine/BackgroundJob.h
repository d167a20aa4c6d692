#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/Job.h"
#include "engine/TransferResult.h"
#include "platform/BackgroundCall.h"
#include "platform/Dispatch.h"

namespace skerro {

// Runs a job that is not a file operation of the transfer queue (an update's check or install, a
// volume's eject ...) on the global pool, through a context of its own over `control` (a fresh one
// when null) whose progress goes to `progress` on the worker; it asks nothing, so conflicts and
// failing items are skipped. `finished` gets the result on the main thread; the job lives until
// then. A job that throws instead of returning ends as one failure (cancelled for a cancel).
//
// call() is the short background step of a window (a comparison, a listing, a database page): `work`
// runs on the pool, with the control when it takes an OperationControl&, and `onMain` gets its
// CallResult on the main thread. The windows never start a thread of their own. Each caller says what
// a cancel of `control` does to the call, so no result slips through by default:
// - AfterCancel::drop: work not yet begun does not run, and a result that arrives after the cancel is
//   not delivered (a window cancels its control when it goes away or starts anew). Needs a control.
// - AfterCancel::deliver: the work runs and its result, a cancel it threw included, always reaches
//   `onMain`, which then decides itself; a null control gives the work a fresh one nobody cancels.
// `onMain` is nullptr when nothing waits for the result.
//
// Every run and call counts as outstanding from the moment it is made until its work has returned on
// the worker (or was dropped unbegun). Quitting cancels them all and waits, bounded, for the count to
// reach zero: a worker still laying out text while exit tears the toolkit down would crash.
enum class AfterCancel { drop, deliver };

namespace BackgroundJob {

// Runs and calls made and not yet ended on their worker.
std::size_t outstandingCount();
// Cancels the control of every outstanding run and call; each ends at its next checkpoint.
void cancelAll();

namespace detail {
// Counts one run or call as outstanding from construction to destruction, with its control for cancelAll.
class Outstanding {
public:
    explicit Outstanding(std::shared_ptr<OperationControl> control);
    ~Outstanding();
    Outstanding(const Outstanding&) = delete;
    Outstanding& operator=(const Outstanding&) = delete;
};
}  // namespace detail

using Finished = std::function<void(const TransferResult& result)>;

void run(std::shared_ptr<Job> job, std::shared_ptr<OperationControl> control, QualityOfService quality,
         JobContext::ProgressHandler progress, Finished finished);

template <typename Work, typename OnMain>
void call(Work work, std::shared_ptr<OperationControl> control, AfterCancel afterCancel, OnMain onMain,
          QualityOfService quality = QualityOfService::userInitiated) {
    // A drop without a control would silently deliver again; that is the caller's mistake, not a rule.
    if (afterCancel == AfterCancel::drop && !control) throw std::invalid_argument("a dropped call needs a control");
    if (!control) control = std::make_shared<OperationControl>();
    std::function<bool()> dropped;
    if (afterCancel == AfterCancel::drop) dropped = [control] { return control->isCancelled(); };
    auto outstanding = std::make_shared<detail::Outstanding>(control);
    backgroundCall(
        quality,
        [work = std::move(work), control, outstanding = std::move(outstanding)]() mutable -> decltype(auto) {
            // Declared in this order, the work and what it holds go before the call stops counting.
            const std::shared_ptr<detail::Outstanding> ending = std::move(outstanding);
            Work running = std::move(work);
            if constexpr (std::is_invocable_v<Work&, OperationControl&>)
                return running(*control);
            else
                return running();
        },
        std::move(dropped), std::move(onMain));
}

}  // namespace BackgroundJob

}  // namespace skerro
