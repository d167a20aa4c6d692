#include "platform/Launcher.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Localizer.h"

namespace skerro {

namespace {

namespace fs = std::filesystem;

// Frees what GIO hands out when the scope ends.
struct GioText {
    gchar* text = nullptr;
    ~GioText() { g_free(text); }
};
struct GioError {
    GError* error = nullptr;
    ~GioError() {
        if (error != nullptr) g_error_free(error);
    }
};

class SystemLauncher final : public Launcher {
public:
    void open(const fs::path& file) override {
        const fs::path absolute = file.is_absolute() ? file : fs::absolute(file);
        GioError error;
        GioText uri{g_filename_to_uri(absolute.c_str(), nullptr, &error.error)};
        if (uri.text == nullptr) throw Failure(localized("No application could be started to open the file."));
        // GIO picks the application for the type it finds in the name and the content, and starts it
        // with the file as one argument of its Exec line; it reaps what it starts.
        if (g_app_info_launch_default_for_uri(uri.text, nullptr, &error.error)) return;
        if (error.error != nullptr && g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
            throw Failure(
                localizedFormat("There is no application set to open \u201C%@\u201D.", {absolute.filename().string()}));
        throw Failure(localized("No application could be started to open the file."));
    }
};

// The families of content types the desktop runs, or hands to an interpreter or an installer, when
// such a file is opened. A type counts when it is one of these or a subclass of one.
constexpr std::array<const char*, 47> runnableContentTypes = {
    // programs and libraries
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-ms-dos-executable",
    "application/x-ms-ne-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-java",
    "application/x-python-bytecode",
    // desktop entries and the references software centres follow
    "application/x-desktop",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    // scripts
    "application/x-shellscript",
    "application/x-csh",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "application/x-php",
    "application/x-awk",
    "text/tcl",
    "text/x-tcl",
    "text/x-lua",
    "application/javascript",
    "text/javascript",
    "text/vbscript",
    "text/x-msdos-batch",
    "application/x-shar",
    "application/x-powershell",
    "application/x-executable-script",
    "text/x-perl",
    "application/x-tcl",
    // installers and self-running bundles
    "application/vnd.debian.binary-package",
    "application/x-deb",
    "application/x-rpm",
    "application/vnd.flatpak",
    "application/vnd.snap",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-appimage",
    "application/vnd.android.package-archive",
    "application/x-redhat-package-manager",
    "application/x-ms-wim",
};

bool isRunnableContentType(const gchar* type) {
    if (type == nullptr) return false;
    for (const char* family : runnableContentTypes)
        if (g_content_type_is_a(type, family)) return true;
    return false;
}

// Whether the desktop would take the file for a runnable kind: by its name alone, by its first bytes
// alone (a desktop entry behind a byte order mark), or by both as it decides when opening it.
bool guessesAsRunnable(const std::string& name, std::string_view head) {
    const auto* bytes = reinterpret_cast<const guchar*>(head.data());
    gboolean uncertain = FALSE;
    GioText byBoth{g_content_type_guess(name.c_str(), bytes, head.size(), &uncertain)};
    GioText byName{g_content_type_guess(name.c_str(), nullptr, 0, &uncertain)};
    GioText byContent{g_content_type_guess(nullptr, bytes, head.size(), &uncertain)};
    return isRunnableContentType(byBoth.text) || isRunnableContentType(byName.text) ||
           isRunnableContentType(byContent.text);
}

// Extensions of kinds that run when opened, also those the desktop's type database does not know
// (Windows scripts and shortcuts, scripts of other shells, self-running bundles).
constexpr std::array<std::string_view, 40> runnableExtensions = {
    "desktop", "sh",  "bash", "zsh", "ksh", "csh", "tcsh",     "fish", "command", "run", "bin", "py",     "pyw", "pyc",
    "pl",      "pm",  "rb",   "php", "lua", "tcl", "js",       "mjs",  "cjs",     "jar", "exe", "msi",    "com", "bat",
    "cmd",     "ps1", "vbs",  "wsf", "scr", "lnk", "appimage", "elf",  "so",      "ko",  "out", "x86_64",
};

std::string lowercaseASCII(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Whether the first bytes make the file a program or a desktop entry, whatever its name.
bool startsLikeRunnable(std::string_view head) {
    if (head.starts_with("\x7f"
                         "ELF") ||
        head.starts_with("#!"))
        return true;
    // DOS and Windows programs, with or without a PE header.
    if (head.starts_with("MZ")) return true;
    // A byte order mark does not stop the desktop from reading a desktop entry.
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    // A desktop entry may begin with comments and blank lines before its group header.
    std::size_t position = 0;
    while (position < head.size()) {
        const std::size_t end = std::min(head.find('\n', position), head.size());
        std::string_view line = head.substr(position, end - position);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty() && line.front() != '#') return line == "[Desktop Entry]";
        position = end + 1;
    }
    return false;
}

std::mutex currentMutex;

std::shared_ptr<Launcher>& currentSlot() {
    static auto* slot = new std::shared_ptr<Launcher>(Launcher::makeSystem());
    return *slot;
}

}  // namespace

void Launcher::prepareUntrustedCopy(const fs::path& copy) {
    const std::string name = copy.filename().string();
    auto refuse = [&] {
        throw Failure(
            localizedFormat("\u201C%@\u201D could run a program when it is opened, so it is not opened from a "
                            "server or an archive. Copy it to a local folder first if you trust it.",
                            {name}));
    };
    const int fd = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) refuse();
        throw Failure(localizedFormat("The local copy of \u201C%@\u201D cannot be read.", {name}));
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool secured = regular && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    std::array<char, 4096> buffer{};
    ssize_t length = regular ? ::pread(fd, buffer.data(), buffer.size(), 0) : -1;
    ::close(fd);
    if (!regular) refuse();
    if (!secured || length < 0)
        throw Failure(localizedFormat("The local copy of \u201C%@\u201D cannot be read.", {name}));
    const std::string_view head(buffer.data(), static_cast<std::size_t>(length));
    if (startsLikeRunnable(head) || guessesAsRunnable(name, head)) refuse();
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < name.size()) {
        const std::string extension = lowercaseASCII(std::string_view(name).substr(dot + 1));
        if (std::find(runnableExtensions.begin(), runnableExtensions.end(), extension) != runnableExtensions.end())
            refuse();
    }
}

std::shared_ptr<Launcher> Launcher::makeSystem() { return std::make_shared<SystemLauncher>(); }

std::shared_ptr<Launcher> Launcher::current() {
    std::lock_guard lock(currentMutex);
    return currentSlot();
}

void Launcher::setCurrent(std::shared_ptr<Launcher> launcher) {
    std::lock_guard lock(currentMutex);
    currentSlot() = launcher ? std::move(launcher) : Launcher::makeSystem();
}

}  // namespace skerro
