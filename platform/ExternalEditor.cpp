/*
 * Checks that the chosen editor is a regular file and then starts it in one of two ways, by
 * desktop entry or as a program.
 */
#include "platform/ExternalEditor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/DetachedProcess.h"
#include "platform/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/OpenWith.h"

namespace skerro::ExternalEditor {

namespace fs = std::filesystem;

void open(const fs::path& file, const fs::path& editor) {
    struct stat status {};
    // stat follows symbolic links, so a link to an editor is accepted.
    if (editor.empty() || ::stat(editor.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw DuvaneError::general(localizedFormat("The editor “%@” could not be found.", {editor.string()}));
    // Comes before the execute check, because a desktop entry need not be executable.
    if (editor.extension() == ".desktop") return OpenWith::openWithDesktopEntry(file, editor);
    if (::access(editor.c_str(), X_OK) != 0)
        throw DuvaneError::general(localizedFormat("The editor “%@” is not an application.", {editor.string()}));
    // An absolute path keeps its meaning whatever working directory the editor uses.
    spawnDetached({editor.string(), (file.is_absolute() ? file : fs::absolute(file)).string()});
}

}  // namespace skerro::ExternalEditor
