#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// An argument of a log message. Private values are written as "<private>" so that paths, names
// and anything the user typed never reach the system log.
struct LogArg {
    std::string value;
    bool isPrivate = true;
    static LogArg publicValue(std::string value) { return {std::move(value), false}; }
    static LogArg privateValue(std::string value) { return {std::move(value), true}; }
};

// The program's log: a subsystem and a category per logger; messages use %@ placeholders.
// Info and above go to syslog; errors and faults also to standard error.
class Log {
public:
    enum class Level { debug, info, notice, error, fault };

    explicit Log(std::string category, std::string subsystem = "SkerroDuvane");

    void debug(std::string_view format, const std::vector<LogArg>& args = {}) const;
    void info(std::string_view format, const std::vector<LogArg>& args = {}) const;
    void notice(std::string_view format, const std::vector<LogArg>& args = {}) const;
    void error(std::string_view format, const std::vector<LogArg>& args = {}) const;
    void fault(std::string_view format, const std::vector<LogArg>& args = {}) const;

    void write(Level level, std::string_view format, const std::vector<LogArg>& args) const;

    // The message as it is logged: placeholders filled, private values redacted.
    static std::string render(std::string_view format, const std::vector<LogArg>& args);

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace skerro
