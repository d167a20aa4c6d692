/*
 * Holds the text of the built-in help and hands it out as two shared, read-only lists, one of
 * articles and one of categories. The articles start as a compile-time table of plain strings and
 * are turned into HelpArticle values on first use. Categories carry no text of their own beyond
 * their titles; they name their articles by id, and findHelpArticle turns such an id into the
 * article. Nothing checks that the ids on both sides agree, so an article that is added, renamed
 * or removed has to be changed in the table and in the category list together.
 */
#include "settings/HelpArticle.h"

#include <algorithm>

namespace skerro {

namespace {

// The German help shows German titles over the English articles until the translations are written.
struct ArticleSource {
    // The key by which categories name an article and findHelpArticle finds it. It has to be
    // unique, because the search stops at the first match, and it is compared byte for byte:
    // "fileShelf" and "directoryTree" have capitals and "sync-delete" a hyphen, so another
    // spelling finds nothing. Changing one means changing it in helpCategories as well.
    const char* id;
    // Comes before the English title here, in the HelpArticle initializer and in the category
    // list; keep that order in all three, since the values are matched by position. It may equal
    // the English title, as it does for "synchronization" and "sftp".
    const char* deTitle;
    // Independent of the heading inside the text: the article "copy" has the title "Copy, move,
    // conflicts" but its text begins with "# Copy and move". Changing one does not change the
    // other, so look at both when a topic is renamed.
    const char* enTitle;
    // The whole article as one string, with its line breaks written as \n and its structure marked
    // in the text itself. helpArticles() uses it for both languages, so an edit here changes the
    // German help too.
    const char* enText;
};

// Adjacent literals are joined into one string, so a source line that ends without a blank or \n
// runs straight into the next; a sentence broken over two lines needs the blank before the closing
// quote. Each text starts with a "# " heading, and "## " opens a section, "• " a bullet, "1. " a
// step and ** surrounds bold words. A picture stands on a line of its own as ![caption](name); its
// name need not follow the article's id, as Help-queue-en in "transfers" shows.
constexpr ArticleSource articleSources[] = {
    {"legalprivacy", "Rechtliches & Datenschutz", "Legal & Privacy",
     "# Legal & Privacy\n"
     "Skerro Duvane works on your computer only. It sends no usage data, no crash reports and no file names "
     "anywhere, and it shows no advertising.\n"
     "## Local data and connections\n"
     "Settings, favorites, command history and the session are kept in your configuration folder "
     "(**$XDG_CONFIG_HOME**, usually ~/.config). Connection profiles store host, user and port; passwords "
     "and key passphrases go to the desktop's secret store (libsecret), never into a file or a log.\n"
     "The program opens a network connection only when you connect to a server yourself (SFTP, FTP or a "
     "network share).\n"
     "## Recovery\n"
     "Protected copies keep a journal and, for overwritten files, backups in the VavoZorev vault under your "
     "data folder (**$XDG_DATA_HOME**, usually ~/.local/share). They stay on this computer and you can "
     "remove them in the Recovery Center."},
    {"smartdrop", "Drag-and-drop-Verzeichnisnavigation", "Drag-and-drop navigation",
     "# Skerro Smart Drop Navigation\n"
     "Drag a folder onto a file panel and the panel opens that folder instead of copying it. Hold the drag over "
     "a folder row for a moment and the panel steps into it, so you can reach a deep destination without "
     "letting go.\n"
     "![A folder dragged onto the path bar of the right panel](Help-smartdrop-en)\n"
     "## Path bar and tabs\n"
     "• Dropping a folder on the path bar opens it in the current tab.\n"
     "• Dropping it on a tab opens it in that tab; dropping it on the empty space next to the tabs opens a new "
     "tab.\n"
     "## File transfers\n"
     "Dropping files on a folder row or on the panel's list copies them there. Hold **Shift** to move instead. "
     "Every transfer from a drop goes through the transfer queue and is protected by SafeCopy like F5 and F6."},
    {"safecopy", "Skerro SafeCopy und Wiederherstellung", "Skerro SafeCopy and recovery",
     "# Skerro SafeCopy\n"
     "Copying and moving are protected. Every file is written under a temporary name while its SHA-256 "
     "digest is computed; it is read back and compared, and only then takes its real name. A move removes "
     "the source only after the copy has been verified.\n"
     "![A protected copy in progress](Help-safecopy-en)\n"
     "## Skerro VavoZorev\n"
     "Before a file is overwritten, SafeCopy keeps a backup of it in the VavoZorev vault. The vault has a "
     "size limit; when a backup would not fit, the operation stops with a clear message instead of "
     "overwriting without a backup.\n"
     "![Backups kept in the vault](Help-vavozorev-en)\n"
     "## Skerro Recovery Center\n"
     "Each protected operation is written to a journal first. When the program or the computer stopped in "
     "the middle of one, the Recovery Center opens at the next start and lists it: you can see which files "
     "were finished, restore backups from the vault or remove the record once you have checked the result.\n"
     "![The Recovery Center listing an interrupted copy](Help-recovery-en)\n"
     "## Limits\n"
     "• Files on remote servers are verified by size; a digest is compared only where the program can read "
     "the file back locally.\n"
     "• The vault keeps backups on the same computer; it is no replacement for a backup on another disk."},
    {"hexeditor", "Hexeditor", "Hex editor",
     "# Hex editor – inspect and edit binary files\n"
     "The hex editor shows any file as bytes, in hexadecimal beside their text. It reads large files in "
     "pages, so opening a file of several gigabytes is quick.\n"
     "## Navigation and search\n"
     "• The arrow keys, Page Up and Page Down move the cursor; Go to Offset jumps to an offset, in decimal "
     "or with \"0x\" in hexadecimal.\n"
     "• Search finds text or a byte sequence typed in hexadecimal, forwards or backwards.\n"
     "## Editing\n"
     "Type hexadecimal digits in the byte column or characters in the text column to overwrite bytes. "
     "Changed bytes are shown in a different colour until you save; Undo takes changes back one by one.\n"
     "## Safety and limits\n"
     "Saving writes a new copy of the file next to it and replaces the original only when the copy is "
     "complete, so a failed save never leaves a damaged file. The editor overwrites bytes; it does not "
     "insert or remove them. Before quitting, the program asks about unsaved changes."},
    {"overview", "Erste Schritte", "Getting started",
     "# Skerro Duvane – Getting started\n"
     "Skerro Duvane shows two folders side by side. You copy, move, compare and synchronize between them, "
     "mostly with the keyboard.\n"
     "## Start safely\n"
     "• **Tab** switches between the left and the right panel; the active panel has the highlighted header.\n"
     "• **F5** copies and **F6** moves the marked items to the other panel's folder; **F8** moves them to the "
     "Trash.\n"
     "• Every copy and move is checked before it is finished (SafeCopy), and the Recovery Center helps after an "
     "interruption.\n"
     "• The function-key bar at the bottom shows what each key does; hold Shift, Ctrl or Alt to see the other "
     "commands.\n"
     "## Contextual help\n"
     "Press **F1** or the \"?\" button of a tool window to open the article about what you are doing. Search "
     "this guide with the field above the list of topics."},
    {"panels", "Dateifenster und Navigation", "Panels and navigation",
     "# Two file panels\n"
     "Each panel shows one folder as a list with name, size, date and permissions. The panel with the "
     "highlighted header is active; commands act on it, and F5 and F6 take the other panel's folder as "
     "their destination.\n"
     "## Navigation\n"
     "• **Return** opens a folder or a file; **Backspace** goes to the parent folder.\n"
     "• **Alt+F1** and **Alt+F2** choose a drive or mount point for the left or right panel.\n"
     "• Type a path into the command line, or use Go to Folder, to jump anywhere.\n"
     "## Divider\n"
     "Drag the divider between the panels to give one more room; a double-click on it gives both the same "
     "width again.\n"
     "## New file (⇧F4)\n"
     "**Shift+F4** asks for a name and creates an empty file in the active panel's folder, then opens it in "
     "the editor.\n"
     "## Views\n"
     "The View menu switches a panel between the full list, a brief list and thumbnails, and sets the sort "
     "order. Hidden files (names beginning with a dot) are shown or hidden from the View menu."},
    {"synchronization", "Skerro Devu Zazazi", "Skerro Devu Zazazi",
     "# Skerro Devu Zazazi\n"
     "Devu Zazazi synchronizes two folders: it compares them, shows you a plan of what it would copy, "
     "update or delete, and carries out only the plan you approved.\n"
     "![The synchronization window with its plan](Help-sync-en)\n"
     "## Comparison and modes\n"
     "Files are compared by size and date, or by content where you ask for it. Choose the direction: left "
     "to right, right to left, or both ways.\n"
     "## Review the plan\n"
     "Each row shows an action and its reason. Untick a row to leave it out; nothing happens before you "
     "press Synchronize.\n"
     "## Filters and safety\n"
     "Filters leave out names you do not want to synchronize. Deletions are off until you switch them on, "
     "and are listed separately.\n"
     "## SafeCopy, VavoZorev and Recovery\n"
     "The synchronization copies through SafeCopy: overwritten files go to the VavoZorev vault first, and "
     "an interrupted run shows up in the Recovery Center.\n"
     "## Limits\n"
     "A file that changes while the synchronization runs is skipped and reported; run the comparison again "
     "to pick it up."},
    {"sync-delete", "Synchronisierung: Löschen und Sicherheit", "Sync: deletion and safety",
     "# Safety of deletions\n"
     "A synchronization deletes files only when you switched deletions on for that run. The plan lists "
     "every file it would delete on its own, so you can check them before you start. Deleted files go to "
     "the Trash where the folder's disk has one; the report at the end names every file that was removed."},
    {"copy", "Kopieren, Verschieben, Konflikte", "Copy, move, conflicts",
     "# Copy and move\n"
     "**F5** copies and **F6** moves the marked items, or the item under the cursor, into the folder of the "
     "other panel. The dialog shows the destination, which you can change, before anything happens. When a file "
     "of the same name exists, you choose to replace it, skip it, keep both (the new one gets a number) or "
     "apply your answer to all further conflicts. Copies run in the transfer queue, so you can keep working."},
    {"delete", "Löschen und Papierkorb", "Delete and Trash",
     "# F8, delete and Trash\n"
     "**F8** moves the marked items to the Trash of their disk (the desktop's Trash, following the "
     "freedesktop.org rules), from where you can restore them in your desktop's file tools. **Shift+F8** "
     "deletes permanently after a confirmation. Items on servers and on disks without a Trash can only be "
     "deleted permanently; the program tells you before it does."},
    {"network", "Netzwerkverbindungen", "Network connections",
     "# Network connections\n"
     "Skerro Duvane opens folders on servers in a panel like local ones. It speaks SFTP and FTP "
     "itself; Windows shares and WebDAV folders that your desktop has mounted appear among the drives. Open the "
     "Connection Center with **Ctrl+F** to set up a server, then browse, copy and move as usual. A remote "
     "panel shows the server's name in its header."},
    {"sftp", "Connection Center – SSH / SFTP", "Connection Center – SSH / SFTP",
     "# Set up a server connection\n"
     "The Connection Center keeps your server profiles. Enter a name, the host, the port (22 for SFTP) and your "
     "user name.\n"
     "![The Connection Center with a profile](Help-connection-en)\n"
     "## Authentication and profiles\n"
     "Sign in with a password or with an SSH key from ~/.ssh. Passwords and key passphrases are kept in the "
     "desktop's secret store, never in the profile file.\n"
     "## Test and connect\n"
     "**Test** tries the connection without opening a panel; **Connect** opens the server in the active panel.\n"
     "## Server identity\n"
     "The first connection shows the server's key fingerprint; compare it with the one your administrator gives "
     "you. Accepted keys are kept in ~/.ssh/known_hosts. When a known server shows another key, the connection "
     "is refused.\n"
     "## Protected folders and administrative access\n"
     "Folders that your user may not read stay closed; the program does not try other accounts. Sign in as a "
     "user with the rights you need.\n"
     "## Empty or slow directories\n"
     "A folder with many entries is listed as it arrives. When a listing stays empty, check the path and your "
     "rights on the server; a slow server is waited for up to the time set in the settings."},
    {"ssh-key-check", "SSH-Schlüssel prüfen und reparieren", "Check and repair SSH keys",
     "# Unsafe SSH key permissions\n"
     "SSH refuses private keys that other users can read. The key check looks at ~/.ssh and your key files "
     "and lists every permission that is too open.\n"
     "![The key check listing a key readable by others](Help-ssh-key-check-en)\n"
     "## Repair\n"
     "**Repair** sets ~/.ssh to 0700 and the private keys to 0600. It changes nothing else and shows what "
     "it changed.\n"
     "## Troubleshooting\n"
     "A key owned by another user cannot be repaired from your account; the check says so. Run it again "
     "after a repair to see that nothing is left."},
    {"sizes", "Dateigrößen und Sortierung", "File sizes and sorting",
     "# Sizes\n"
     "The size column shows a file's size; for a folder it shows \"<DIR>\" until you ask for its size with "
     "**Ctrl+L**, which measures it in the background. Sort by size with a click on the column title or "
     "from the View menu.\n"
     "## Startup and cache\n"
     "Measured folder sizes are remembered while the program runs and shown at once when you return; a "
     "change inside a folder measures it again."},
    {"viewer", "Anzeigen, Vorschau, Quick Look", "Viewer, preview, Quick Look",
     "# File viewer (F3)\n"
     "**F3** shows the file under the cursor in the viewer: text with line wrapping and a choice of "
     "encoding, pictures, and any other file as hexadecimal. Large files are read in pieces, so they open "
     "at once. Quick View (**Ctrl+Q**) previews the file under the cursor.\n"
     "## Web preview\n"
     "HTML files are shown as their source text; the viewer never loads anything from the network."},
    {"editor", "Texteditor und Codierung", "Text editor and encoding",
     "# Built-in editor (F4)\n"
     "**F4** opens a text file in the built-in editor.\n"
     "## Steps\n"
     "1. Put the cursor on the file and press **F4**.\n"
     "2. Edit the text; Find and Replace are in the Edit menu.\n"
     "3. **Ctrl+S** saves; closing the window with unsaved changes asks first.\n"
     "## Encodings and line endings\n"
     "The editor detects UTF-8, UTF-16 and the common single-byte encodings and keeps the file's encoding "
     "and line endings (LF or CRLF) when it saves. Change either in the status bar before saving."},
    {"rename", "Umbenennen und Mehrfach-Umbenennen", "Renaming and batch rename",
     "# Rename and batch rename\n"
     "**F2** renames the item under the cursor in place; **Ctrl+M** opens the batch rename window for the "
     "marked items.\n"
     "## Steps\n"
     "1. Mark the files to rename.\n"
     "2. Open the batch rename window and write a pattern.\n"
     "3. Check the preview column, then press **Rename**.\n"
     "## Examples\n"
     "• \"[N]_[C]\" gives the old name followed by a counter: \"photo_1\", \"photo_2\".\n"
     "• Search and replace changes \"IMG\" to \"Holiday\" in every name.\n"
     "![The batch rename window with its preview](Help-rename-en)\n"
     "## Batch rename\n"
     "All names are checked before the first file is renamed: duplicates and invalid names are shown in red "
     "and stop the rename. The names change in one protected step that the Recovery Center can complete "
     "after an interruption."},
    {"search", "Suche und Filter", "Search and filters",
     "# Find files\n"
     "The search window (**Alt+F7**) finds files by name, content, size and date below a folder.\n"
     "## Steps\n"
     "1. Enter a name pattern such as \"*.pdf\" and, if you like, a text the files must contain.\n"
     "2. Press **Search**; results appear while the search runs.\n"
     "3. Double-click a result to show it in the active panel.\n"
     "## Quick filter vs. search\n"
     "Typing in a panel filters the folder on show at once; the search window looks through all folders "
     "below it.\n"
     "## No results?\n"
     "Check the pattern and the start folder. Hidden folders and folders you may not read are skipped; the "
     "status line counts them."},
    {"duplicates", "Doppelte Dateien", "Duplicate files",
     "# Duplicate files\n"
     "The duplicates window finds files with the same content in a folder tree. Files of equal size are "
     "compared by their SHA-256 digest, so names and dates do not matter. Mark the copies you do not need "
     "and move them to the Trash; one file of each group always stays unmarked."},
    {"compare", "Dateien und Ordner vergleichen", "Compare files and folders",
     "# Compare files and directories\n"
     "**F10** compares the folders of both panels; comparing two files shows their differences line by line.\n"
     "## Procedure\n"
     "1. Open the two folders in the left and the right panel.\n"
     "2. Press **F10**; choose a comparison by date and size or by content.\n"
     "3. Differing files are marked in both panels.\n"
     "## Interpreting results\n"
     "A marked file is newer, different or missing on the other side. Copy the marked files with F5 to bring "
     "the sides together, or use Sync (**F11**) for a full plan."},
    {"archives", "Archive und Packen", "Archives and compression",
     "# Archives\n"
     "Return on a ZIP or tar archive opens it read-only in the panel; **F3** on a ZIP shows its contents in "
     "the inspector. **Alt+F5** packs the marked items into a ZIP or tar archive, and Unpack extracts an "
     "archive into the other panel's folder. Each entry is written and checked before it appears, and "
     "archives with unsafe names or excessive sizes are refused."},
    {"checksums", "Prüfsummen", "Checksums",
     "# SHA-256 checksums\n"
     "A checksum file lists the SHA-256 digest of each file. Use it to see whether files arrived unchanged.\n"
     "## Procedure\n"
     "1. Mark the files and choose **Create Checksums**; the file is saved next to them.\n"
     "2. Later, put the cursor on the checksum file and choose **Verify Checksums**.\n"
     "3. The report lists every file as correct, changed or missing.\n"
     "## Security limitation\n"
     "A checksum shows that a file matches the list, not who made the list. Someone who can change the files "
     "can also change a list stored beside them: keep it elsewhere or compare it with a copy you trust."},
    {"transfers", "Transferwarteschlange", "Transfer queue",
     "# Transfer queue\n"
     "Copies, moves, archives and synchronizations run one after the other in the transfer queue. Open it "
     "from the View menu to see each job's progress, pause it or cancel it.\n"
     "![The transfer queue with a running copy](Help-queue-en)\n"
     "## Automatic cleanup\n"
     "Finished jobs leave the queue after a short while; jobs with errors stay until you remove them.\n"
     "## Checking the result\n"
     "Each job keeps a log of what it did. A job that ended with errors lists every file it could not "
     "handle, with the reason."},
    {"settings", "Einstellungen und Designs", "Settings and themes",
     "# Settings and appearance\n"
     "Open the settings from the application menu. Changes apply at once and are saved in your configuration "
     "folder.\n"
     "## Eleven themes\n"
     "System follows your desktop's light or dark palette; Light, Dark, NC, Glacier Light, Glacier Dark, "
     "Kaleido, Retro 95, Bea, Linux Desktop and Retro 3.1 have colours of their own.\n"
     "## Layout\n"
     "Choose the font and its size, which columns the panels show, the button bar and the function-key bar.\n"
     "## Limits\n"
     "Themes colour the program's own windows; file dialogs of the desktop keep the desktop's look."},
    {"keyboard", "Tastatur und Funktionstasten", "Keyboard and function keys",
     "# Keyboard\n"
     "Every command can be reached from the keyboard. F1 help, F2 rename, F3 view, F4 edit, F5 copy, F6 "
     "move, F7 new folder, F8 delete, F9 menu, F10 compare, F11 sync, F12 terminal. **Insert** or **Space** "
     "marks items, **Tab** changes panels. Shortcuts can be changed in the settings; a shortcut already in "
     "use is shown as a conflict."},
    {"permissions", "Berechtigungen und Zugriff", "Permissions and access",
     "# Permissions and access\n"
     "On Linux there are no privacy permissions to grant: Skerro Duvane can open what your user account may "
     "open. A folder you may not read shows an error in the panel; change its permissions or owner with "
     "your system's tools or in the Properties window.\n"
     "## App Management\n"
     "Programs installed in user or system folders are ordinary files here. The program never asks for "
     "administrator rights and never changes files of other users."},
    {"troubleshooting", "Fehlersuche", "Troubleshooting",
     "# Troubleshooting\n"
     "• A panel stays empty: press **Ctrl+R** to read the folder again and check that you may read it.\n"
     "• A copy stopped: open the transfer queue for the reason; after a crash the Recovery Center lists the "
     "interrupted operation.\n"
     "• A server does not answer: use **Test** in the Connection Center.\n"
     "• Start the program from a terminal to see its messages; they never contain passwords."},
    {"fileShelf", "Skerrokorb – Sammeln, Übertragen und ZIP", "Skerro Basket – collect, transfer and ZIP",
     "# Skerro Basket\n"
     "The basket collects files and folders from several places so you can copy, move or zip them together.\n"
     "![The basket in the sidebar with collected files](Help-basket-en)\n"
     "## Collect\n"
     "Mark items in a panel and press **Add** in the basket. The basket keeps references only; nothing is "
     "copied until you transfer.\n"
     "## Resize and collapse\n"
     "Drag the basket's top edge to make it taller, or collapse it to its title bar.\n"
     "## Choose a destination and transfer\n"
     "Open the destination folder in the active panel, then press **Copy** or **Move**. The transfer runs in "
     "the queue, protected by SafeCopy.\n"
     "• **Copy** preserves source files; **Move** removes a source only after a successful transfer.\n"
     "## Automatic clearing\n"
     "After a successful transfer the basket empties itself; switch this off in the settings to keep the list.\n"
     "## Safety and limitations\n"
     "Only local files can be collected. Items that vanished since you collected them are reported, not "
     "silently skipped."},
    {"directoryTree", "Klassischer Verzeichnisbaum", "Classic directory tree",
     "# Directory tree\n"
     "The tree shows the folders of a disk as an outline next to the panels.\n"
     "## Using the tree\n"
     "Click a folder or move to it with the arrow keys to show it in the active panel; the arrow keys Left "
     "and Right fold and unfold.\n"
     "## Limits\n"
     "The tree reads folders as you open them. Folders you may not read show no children."},
    {"selection", "Markieren und Mehrfachauswahl", "Selection and multi-selection",
     "# Selecting and marking items\n"
     "Marked items are the ones a command works on. Without marks, commands act on the item under the cursor.\n"
     "## Safe workflow\n"
     "1. Activate the left or right file pane.\n"
     "2. Mark items with **Insert** or **Space**, or **Num+** with a name pattern.\n"
     "3. Check the count in the status line before you copy, move or delete.\n"
     "![Marks before and after inversion](Help-selection-en)\n"
     "## Invert Selection (Num*)\n"
     "The key Num* on the number pad marks every unmarked file and unmarks the marked ones; press it again to "
     "go "
     "back.\n"
     "## Directories\n"
     "Folders are marked like files; the status line adds their size only once it has been measured."},
    {"tabs", "Tabs, Favoriten und Arbeitsorte", "Tabs, favorites and locations",
     "# Tabs and favorite locations\n"
     "Each panel can hold several folders in tabs, and favorites take you to places you use often.\n"
     "## Steps\n"
     "1. **Ctrl+T** opens a new tab with the current folder; **Ctrl+W** closes it.\n"
     "2. **Ctrl+D** opens the favorites list; Add to Favorites puts the current folder into it.\n"
     "3. Choose a favorite from the list to open it in the active panel.\n"
     "## Important\n"
     "Tabs and the folder of each tab are restored when the program starts again. A favorite that no longer "
     "exists is shown greyed out."},
    {"status", "Statuszeilen und Fortschritt verstehen", "Status bars and progress",
     "# Understanding status and progress\n"
     "The status line under each panel shows how many items are marked and their size, and the free space "
     "of the disk.\n"
     "## Progress is not success\n"
     "A progress bar that reached its end means that the data was written; a copy counts as done only after "
     "SafeCopy has verified it.\n"
     "## After a transfer\n"
     "The queue shows each job as finished, finished with errors or cancelled. Open the job to read which "
     "files failed and why.\n"
     "## Note\n"
     "Sizes of folders that were not measured count as zero in the status line."},
};

}  // namespace

// The first call builds the list and later calls return the same object, so the reference, and
// pointers into the list, stay good until the program's static objects are destroyed. C++ makes
// the initialization of a local static safe when several threads arrive at once, and the list is
// const afterwards, so reading it needs no lock.
const std::vector<HelpArticle>& helpArticles() {
    // The lambda is called on the spot, which lets the list be filled in a loop and still be const
    // from the moment it exists. Building it inside the function rather than as a global also
    // keeps it independent of the order in which other global objects are set up.
    static const std::vector<HelpArticle> articles = [] {
        std::vector<HelpArticle> built;
        // The values are matched to HelpArticle's members by position, so their order must follow
        // that type. The English text is passed twice, once for each language, which gives
        // "Hexeditor" as a German title over the same text as "Hex editor". A German text would
        // need a field of its own in ArticleSource and would replace one of the two.
        for (const ArticleSource& source : articleSources)
            built.push_back(HelpArticle{source.id, source.deTitle, source.enTitle, source.enText, source.enText});
        // The articles keep the order of the table, which is not the reading order of the
        // categories: the table begins with "legalprivacy", the first category with "overview".
        // Code that wants the order of the topics has to go through helpCategories() and look up
        // each id.
        return built;
    }();
    // Returned by reference, so a caller that only reads does not copy the texts of all the
    // articles.
    return articles;
}

// Gives the topics in their reading order, both for the categories and for the ids inside each
// one. An id that matches no article is not noticed here; it shows up only when findHelpArticle
// returns null for it. An article left out of the lists is not noticed either, although it can
// still be found by its id.
const std::vector<Category>& helpCategories() {
    // Each entry is matched by position: German title, English title, a short name such as
    // "folder", then the article ids. The six lists hold 7, 7, 7, 3, 3 and 5 ids, which makes 32,
    // and the table has 32 articles, so each one appears exactly once. Keep it that way when
    // adding an article: one row in the table and one id here, spelled the same.
    static const std::vector<Category> categories = {
        {"Grundlagen",
         "Getting started",
         "book",
         {"overview", "panels", "smartdrop", "directoryTree", "tabs", "selection", "keyboard"}},
        {"Dateien verwalten",
         "File management",
         "folder",
         {"copy", "safecopy", "rename", "delete", "fileShelf", "archives", "transfers"}},
        {"Suchen und prüfen",
         "Search and inspect",
         "magnifyingglass",
         {"search", "duplicates", "sizes", "viewer", "editor", "hexeditor", "checksums"}},
        {"Vergleich und Synchronisierung",
         "Compare and synchronize",
         "arrow.left.arrow.right",
         {"compare", "synchronization", "sync-delete"}},
        {"Netzwerk", "Network", "network", {"network", "sftp", "ssh-key-check"}},
        {"System und Support",
         "System and support",
         "gearshape",
         {"settings", "legalprivacy", "permissions", "status", "troubleshooting"}},
    };
    // The same object on each call, as with helpArticles(), so callers may keep references to
    // single categories.
    return categories;
}

// Searches the list it is given, not the shared one, so it works on helpArticles() or on any other
// list of articles. The result points into that list: the list must outlive the pointer, must not
// be a temporary, and must not grow or be reordered while the pointer is in use. The id is a view,
// so looking up a literal or a part of a longer text needs no copy.
const HelpArticle* findHelpArticle(const std::vector<HelpArticle>& articles, std::string_view id) {
    // Goes through the list from the front, so an id that occurs twice gives the earlier article.
    // With a few dozen entries no index is needed. The lambda may hold id by reference because it
    // is used only during this search.
    auto found = std::find_if(articles.begin(), articles.end(), [&](const HelpArticle& a) { return a.id == id; });
    // The end position must not be dereferenced, so the comparison comes first; &* then turns the
    // iterator into a plain pointer. An unknown id and an empty list both give null, which the
    // caller has to check before using the result.
    return found == articles.end() ? nullptr : &*found;
}

}  // namespace skerro
