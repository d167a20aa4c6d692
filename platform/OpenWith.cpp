/*
 * Asks GIO which applications can open a file and starts one of them with it. A listing goes from
 * path to content type to application records copied into plain structs, so no GIO object outlives
 * the call. Both ways of opening load a desktop entry and end in launch(), which turns a failure
 * into a DuvaneError. Small scope holders release objects and errors, also when an exception
 * leaves the function.
 */
#include "platform/OpenWith.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/DuvaneError.h"
#include "platform/Localizer.h"

namespace skerro::OpenWith {

namespace fs = std::filesystem;

namespace {

// Releases what GIO hands out when the scope ends.
template <typename T>
struct GioObject {
    T* object = nullptr;
    ~GioObject() {
        if (object != nullptr) g_object_unref(object);
    }
};
struct OpenWithGioError {
    // GIO stores a newly allocated error through this field's address; it stays null on success.
    GError* error = nullptr;
    ~OpenWithGioError() {
        if (error != nullptr) g_error_free(error);
    }
    // Empty without an error or a text, which launch() takes as the cue for its own localized
    // message.
    std::string message() const { return error != nullptr && error->message != nullptr ? error->message : ""; }
};

fs::path absolutePath(const fs::path& file) { return file.is_absolute() ? file : fs::absolute(file); }

std::string iconNameOf(GAppInfo* info) {
    GIcon* icon = g_app_info_get_icon(info);  // owned by the application info
    if (icon == nullptr) return {};
    if (G_IS_THEMED_ICON(icon)) {
        // The names come in order of preference, ended by a null; the first one is kept.
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        return names != nullptr && names[0] != nullptr ? names[0] : "";
    }
    if (G_IS_FILE_ICON(icon)) {
        // The path is a fresh allocation, or null for a file without a local path, so it is copied
        // and then freed.
        gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        std::string text = path != nullptr ? path : "";
        g_free(path);
        return text;
    }
    return {};
}

// GIO expands the entry's Exec line with the file as one argument and spawns it without a shell.
void launch(GAppInfo* info, const fs::path& file) {
    GioObject<GFile> target{g_file_new_for_path(absolutePath(file).c_str())};
    // A one-element list on the stack: it borrows the target's reference and must not be freed as
    // a list.
    GList files{target.object, nullptr, nullptr};
    OpenWithGioError error;
    if (!g_app_info_launch(info, &files, nullptr, &error.error))
        throw DuvaneError::general(error.message().empty() ? localized("The application could not be started.")
                                                           : error.message());
}

}  // namespace

std::string contentType(const fs::path& file) {
    GioObject<GFile> target{g_file_new_for_path(absolutePath(file).c_str())};
    GioObject<GFileInfo> info{g_file_query_info(target.object, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                G_FILE_QUERY_INFO_NONE, nullptr, nullptr)};
    if (info.object == nullptr) {
        gboolean uncertain = FALSE;
        // The file could not be queried, for instance because it does not exist. With no data
        // passed, the guess rests on the name alone.
        gchar* guessed = g_content_type_guess(file.filename().c_str(), nullptr, 0, &uncertain);
        std::string text = guessed != nullptr ? guessed : "";
        g_free(guessed);
        return text;
    }
    // The text belongs to info, so it is copied before info is released.
    const char* type = g_file_info_get_content_type(info.object);
    return type != nullptr ? type : "";
}

std::vector<Application> applicationsFor(const fs::path& file, std::size_t limit) {
    std::vector<Application> applications;
    const std::string type = contentType(file);
    if (type.empty()) return applications;
    // The desktop's default for the type leads, as its own menus show it.
    GList* all = g_app_info_get_all_for_type(type.c_str());
    if (GAppInfo* preferred = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
        // The default may be another object than its twin in the list, so they are matched by
        // g_app_info_equal, not by address.
        GList* same = g_list_find_custom(all, preferred, [](gconstpointer a, gconstpointer b) {
            return g_app_info_equal(G_APP_INFO(a), G_APP_INFO(b)) ? 0 : 1;
        });
        if (same != nullptr) {
            // Deleting the link frees the node but not the application in it, so that reference is
            // dropped first.
            g_object_unref(same->data);
            all = g_list_delete_link(all, same);
        }
        // The list takes over the reference to the default; g_list_free_full releases it with the
        // rest.
        all = g_list_prepend(all, preferred);
    }
    // A list longer than the limit is cut here; the entries passed over are still freed below.
    for (GList* each = all; each != nullptr && applications.size() < limit; each = each->next) {
        auto* info = static_cast<GAppInfo*>(each->data);
        Application application;
        if (const char* id = g_app_info_get_id(info)) application.identifier = id;
        if (const char* name = g_app_info_get_display_name(info)) application.displayName = name;
        application.iconName = iconNameOf(info);
        if (const char* executable = g_app_info_get_executable(info)) application.executable = executable;
        applications.push_back(std::move(application));
    }
    g_list_free_full(all, g_object_unref);
    return applications;
}

void open(const fs::path& file, const std::string& identifier) {
    GioObject<GDesktopAppInfo> info{g_desktop_app_info_new(identifier.c_str())};
    if (info.object == nullptr) throw DuvaneError::general(localized("The application could not be started."));
    launch(G_APP_INFO(info.object), file);
}

void openWithDesktopEntry(const fs::path& file, const fs::path& desktopEntry) {
    GioObject<GDesktopAppInfo> info{g_desktop_app_info_new_from_filename(desktopEntry.c_str())};
    if (info.object == nullptr) throw DuvaneError::general(localized("The application could not be started."));
    launch(G_APP_INFO(info.object), file);
}

}  // namespace skerro::OpenWith
