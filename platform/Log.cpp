/*
 * Fills a log message's placeholders and passes it on by severity. The five level methods all go
 * through write(), which drops debug messages before any formatting, opens syslog on first use,
 * renders the text and sends it with the priority its level maps to. Errors and faults are echoed
 * to standard error with the same text.
 */
#include "platform/Log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

#include "platform/Localizer.h"

namespace skerro {

Log::Log(std::string category, std::string subsystem)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

std::string Log::render(std::string_view format, const std::vector<LogArg>& args) {
    std::vector<FormatArg> values;
    values.reserve(args.size());
    // Redaction happens before formatting, so a private value never enters the message; one
    // placeholder still gets one value, which keeps later arguments in step.
    for (const auto& arg : args) values.emplace_back(arg.isPrivate ? std::string("<private>") : arg.value);
    return formatString(format, values);
}

void Log::debug(std::string_view format, const std::vector<LogArg>& args) const { write(Level::debug, format, args); }
void Log::info(std::string_view format, const std::vector<LogArg>& args) const { write(Level::info, format, args); }
void Log::notice(std::string_view format, const std::vector<LogArg>& args) const { write(Level::notice, format, args); }
void Log::error(std::string_view format, const std::vector<LogArg>& args) const { write(Level::error, format, args); }
void Log::fault(std::string_view format, const std::vector<LogArg>& args) const { write(Level::fault, format, args); }

void Log::write(Level level, std::string_view format, const std::vector<LogArg>& args) const {
    if (level == Level::debug) return;
    static std::once_flag opened;
    // Loggers share one syslog connection, so it is opened once per process even when threads log
    // at the same time.
    std::call_once(opened, [] { openlog("skerro-duvane", LOG_PID, LOG_USER); });
    std::string message = render(format, args);
    int priority = LOG_INFO;
    switch (level) {
        case Level::debug: priority = LOG_DEBUG; break;
        case Level::info: priority = LOG_INFO; break;
        case Level::notice: priority = LOG_NOTICE; break;
        case Level::error: priority = LOG_ERR; break;
        case Level::fault: priority = LOG_CRIT; break;
    }
    // The message is an argument, not the format, so a "%s" inside it is printed as it is.
    syslog(priority, "[%s:%s] %s", subsystem_.c_str(), category_.c_str(), message.c_str());
    // Relies on the order of the Level enum, where only error and fault compare this high.
    if (level >= Level::error)
        std::fprintf(stderr, "skerro-duvane [%s:%s] %s\n", subsystem_.c_str(), category_.c_str(), message.c_str());
}

}  // namespace skerro
