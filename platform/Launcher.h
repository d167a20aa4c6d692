#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace skerro {

// Opens files with the desktop's preferred application for their kind. The system backend hands the
// file's absolute path to the desktop's opener (xdg-open, else "gio open") as its one argument,
// never through a shell, in a session of its own that the program does not wait for. Tests install
// a recorder. Any thread.
class Launcher {
public:
    // The user's message when no opener could be started.
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~Launcher() = default;
    // Throws Failure when no opener was found or could be started; what the application does with
    // the file afterwards is the desktop's to report.
    virtual void open(const std::filesystem::path& file) = 0;

    // Readies a local copy of an item from a server or an archive for open(): the copy becomes mode
    // 0600, so it is never executable. Throws Failure saying why when opening it could run code: it is
    // not a regular file (a link could lead the opener anywhere), it is a program (ELF, a "#!" script,
    // a Windows program), a desktop entry (the desktop would start what its Exec line says), or its
    // extension names a script or program kind the desktop runs or hands to an interpreter.
    static void prepareUntrustedCopy(const std::filesystem::path& copy);

    // An opener program: its absolute path and the arguments that go before the file.
    struct Opener {
        std::filesystem::path executable;
        std::vector<std::string> leadingArguments;
    };
    // xdg-open in /usr/bin, /usr/local/bin and /bin, then gio's "open" in /usr/bin and /bin.
    static const std::vector<Opener>& desktopOpeners();
    // The system backend over the given openers, tried in order; the first that can be started opens.
    static std::shared_ptr<Launcher> makeSystem(std::vector<Opener> openers);

    // The layer in use; setCurrent(nullptr) restores the system's.
    static std::shared_ptr<Launcher> current();
    static void setCurrent(std::shared_ptr<Launcher> launcher);
};

}  // namespace skerro
