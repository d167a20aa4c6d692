#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace skerro {

// Opens files with the desktop's preferred application for their kind. The system backend asks GIO
// for the default application of the file's content type and starts it with an argument vector
// (never a shell line, never a generic opener that builds one), without waiting for it. Tests
// install a recorder. Any thread.
class Launcher {
public:
    // The user's message when no opener could be started.
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~Launcher() = default;
    // Throws Failure when no application is set for the file's type or it could not be started; what
    // the application does with the file afterwards is the desktop's to report.
    virtual void open(const std::filesystem::path& file) = 0;

    // Readies a local copy of an item from a server or an archive for open(): the copy becomes mode
    // 0600, so it is never executable. Throws Failure saying why when opening it could run code: it is
    // not a regular file (a link could lead the application anywhere), or the content type the desktop
    // guesses from its name, from its first bytes or from both is a program, a desktop entry (the
    // desktop would start what its Exec line says), a script or an installer; or it starts with "MZ",
    // "#!" or an ELF header, or its extension names a kind Windows or a shell runs.
    static void prepareUntrustedCopy(const std::filesystem::path& copy);

    // The system backend: GIO's default application for the file's type.
    static std::shared_ptr<Launcher> makeSystem();

    // The layer in use; setCurrent(nullptr) restores the system's.
    static std::shared_ptr<Launcher> current();
    static void setCurrent(std::shared_ptr<Launcher> launcher);
};

}  // namespace skerro
